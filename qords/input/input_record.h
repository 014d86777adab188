#pragma once
// Records as an input file gives them, before they meet a table's columns:
// each value keeps what the file said of its type (a CSV or TSV field could
// be a number or a text; a JSON value is one or the other), and its line, so
// that a value the column cannot take is reported where it stands.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qords/input/input_source.h"

namespace qor::qords {

// One value of a record. Texts are Latin-1 (the host's characters).
struct InputValue {
  enum class Kind {
    kAbsent,  // the record does not name the column
    kNull,    // JSON null
    kField,   // a CSV or TSV field: a number or a text, as the column decides
    kString,  // a JSON string
    kNumber,  // a JSON number: `number`, and `text` as the file wrote it
  };
  Kind kind = Kind::kAbsent;
  std::string text;
  double number = 0;
  int64_t line = 0;
};

// One record: values[i] belongs to fields()[i] of its reader; a field past
// the end of `values` is absent.
struct InputRecord {
  int64_t line = 0;  // where the record starts
  std::vector<InputValue> values;

  const InputValue& value(size_t field) const;
};

// A column the input names: a CSV or TSV header's, or a JSON key.
struct InputField {
  std::string name;  // Latin-1, as the input first spelled it
  int64_t line = 0;  // where it was first named
};

// Reads records from an input source, handing them out a block at a time so
// that memory stays the same for any input size.
class RecordReader {
 public:
  using BlockHandler = std::function<void(std::span<const InputRecord> block)>;

  explicit RecordReader(InputSource& source) : source_(source) {}
  virtual ~RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Reads the whole input from its first byte, handing `take` blocks of at
  // most `blockSize` records (never an empty one). Throws an input error at
  // the first fault; whatever `take` throws passes through. The fields are
  // found afresh on every pass, in the same order.
  void read(size_t blockSize, const BlockHandler& take);
  // The fields named so far, in the order first named.
  const std::vector<InputField>& fields() const { return fields_; }
  const InputSource& source() const { return source_; }

 protected:
  // Reads the records of the source (rewound), calling beginRecord and
  // endRecord for each.
  virtual void readRecords() = 0;
  // A record to fill, starting at `line`; every value absent.
  InputRecord& beginRecord(int64_t line);
  // The record begun last is complete; a full block is handed out.
  void endRecord();
  // The index of the field named `name` (Latin-1), added when new; names
  // compare without regard to case.
  size_t fieldIndex(const std::string& name, int64_t line);
  // Adds a field that must be new (a header's); an input error when the
  // name is empty or repeats one.
  void addHeaderField(const std::string& name, int64_t line, size_t position);
  // The value of `field` in `record`, which must still be absent (a JSON
  // object naming a column twice is an input error).
  InputValue& valueToFill(InputRecord& record, size_t field, int64_t line);
  [[noreturn]] void fail(int64_t line, const std::string& text) const;

  InputSource& source_;

 private:
  void handOut();

  std::vector<InputField> fields_;
  std::unordered_map<std::string, size_t> byName_;  // names in lower case
  size_t nextField_ = 0;                            // the field tried first
  std::vector<InputRecord> pending_;                // reused block after block
  size_t filled_ = 0;
  size_t blockSize_ = 1;
  const BlockHandler* take_ = nullptr;
};

// The reader of a form over a source.
std::unique_ptr<RecordReader> makeRecordReader(InputForm form, InputSource& source);

// The Latin-1 form of a UTF-8 text; nullopt, with `problem` saying why
// ("holds U+0101, which is beyond Latin-1", "is not UTF-8"), when it has none.
std::optional<std::string> latin1FromInput(std::string_view utf8, std::string& problem);
// A Latin-1 text as messages quote it: UTF-8 in quotes, cut after 40
// characters.
std::string quotedValue(std::string_view latin1);
// A Latin-1 name in lower case (ASCII letters), as names are compared.
std::string foldedName(std::string_view latin1);

}  // namespace qor::qords
