/*
 * Decides the form of an input and gives the readers a file they can rewind. A named file is
 * opened directly, while standard input is copied whole into a temporary file, so both can be read
 * again from the first byte. Each pass starts with rewind(), and checkRead() afterwards tells a
 * read failure from a normal end.
 */
#include "qords/input/input_source.h"

#include <cerrno>
#include <cstring>

namespace qor::qords {

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

const char* inputFormName(InputForm form) {
  switch (form) {
    case InputForm::kCsv: return "csv";
    case InputForm::kTsv: return "tsv";
    case InputForm::kJson: return "json";
    case InputForm::kJsonLines: return "jsonl";
  }
  return "csv";
}

std::optional<InputForm> inputFormFromName(const std::string& name) {
  std::string lower = lowerCase(name);
  for (InputForm form : {InputForm::kCsv, InputForm::kTsv, InputForm::kJson, InputForm::kJsonLines}) {
    // Only `name` is lowered, so inputFormName has to return lower-case names.
    if (lower == inputFormName(form)) return form;
  }
  return std::nullopt;
}

InputForm chooseInputForm(const std::string& option, const std::string& path,
                          const std::string& optionName) {
  if (!option.empty()) {
    std::optional<InputForm> form = inputFormFromName(option);
    if (!form) throw usageError(optionName + ": '" + option + "' is not csv, tsv, json or jsonl");
    return *form;
  }
  if (isStandardInput(path)) return InputForm::kCsv;
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: "data.d/input" has no extension, while
  // "data.d/input.CSV" gives "csv".
  std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? std::string()
          : lowerCase(path.substr(dot + 1));
  if (extension == "csv") return InputForm::kCsv;
  if (extension == "tsv" || extension == "tab") return InputForm::kTsv;
  if (extension == "json") return InputForm::kJson;
  if (extension == "jsonl" || extension == "ndjson") return InputForm::kJsonLines;
  throw usageError("cannot tell the form of " + path + " from its name: say " + optionName +
                   " csv, tsv, json or jsonl");
}

InputSource::InputSource(const std::string& path, std::FILE* in) {
  if (!isStandardInput(path)) {
    name_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw systemError("cannot read " + path + ": " + std::strerror(errno));
    return;
  }
  name_ = "<stdin>";
  if (in == nullptr) throw usageError("standard input cannot be read here: name a file");
  file_ = std::tmpfile();
  if (file_ == nullptr) {
    throw systemError(std::string("cannot make a temporary file for standard input: ") +
                      std::strerror(errno));
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (std::fwrite(buffer, 1, n, file_) != n) {
      // Saved first, because fclose may change errno. The file is closed by hand here since the
      // destructor does not run when a constructor throws.
      int error = errno;
      std::fclose(file_);
      file_ = nullptr;
      throw systemError(std::string("cannot copy standard input to a temporary file: ") +
                        std::strerror(error));
    }
  }
  // The loop above ends in the same way at the end of the input and on an error; without this test
  // a truncated copy would pass for the whole input.
  if (std::ferror(in)) {
    std::fclose(file_);
    file_ = nullptr;
    throw systemError("cannot read standard input");
  }
  // The copy leaves the position at the end of the file, and C requires a repositioning between
  // writing a stream and reading it.
  rewind();
}

InputSource::~InputSource() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputSource::rewind() {
  // This also drops the error flag, so a pass has to be checked with checkRead() before the next
  // rewind.
  std::clearerr(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    throw systemError("cannot read " + name_ + " again: " + std::strerror(errno));
  }
}

void InputSource::checkRead() const {
  if (std::ferror(file_)) throw systemError("cannot read " + name_);
}

CommandError inputError(const std::string& source, int64_t line, const std::string& text) {
  std::string where = line > 0 ? source + ":" + std::to_string(line) : source;
  return CommandError(ExitCode::kSystem, where + ": " + text);
}

}  // namespace qor::qords
