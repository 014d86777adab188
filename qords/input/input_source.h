#pragma once
// Where records to write come from: a file, or standard input. Every write
// command reads its input twice, a checking pass before anything is written
// and then the writing pass, so standard input is first copied to a
// temporary file. Input errors name the source and the line.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "qords/client/command_error.h"

namespace qor::qords {

enum class InputForm { kCsv, kTsv, kJson, kJsonLines };

// "csv", "tsv", "json", "jsonl".
const char* inputFormName(InputForm form);
// The form of a name above (any case); nullopt for any other.
std::optional<InputForm> inputFormFromName(const std::string& name);
// The form of a file: `option` (the value of the option named `optionName`)
// when given, else its extension (.csv, .tsv, .tab, .json, .jsonl, .ndjson),
// csv for standard input ("" or "-"). Usage error for a form not known or an
// extension that names none.
InputForm chooseInputForm(const std::string& option, const std::string& path,
                          const std::string& optionName = "--input");
// Whether a path names standard input.
inline bool isStandardInput(const std::string& path) { return path.empty() || path == "-"; }

class InputSource {
 public:
  // Opens `path`, or copies `in` to a temporary file when the path names
  // standard input. System error when it cannot be read; usage error for
  // standard input where there is none (`in` null).
  InputSource(const std::string& path, std::FILE* in);
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  // How messages name the input: its path, or "<stdin>".
  const std::string& name() const { return name_; }
  // The input, at its start after rewind().
  std::FILE* file() const { return file_; }
  // Back to the first byte, for another pass.
  void rewind();
  // A system error when reading the file failed (checked after each pass).
  void checkRead() const;

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
};

// An error in the input: "NAME:LINE: TEXT" (line 0: "NAME: TEXT"), exit 3.
CommandError inputError(const std::string& source, int64_t line, const std::string& text);

}  // namespace qor::qords
