/*
 * Drives one pass over an input and gathers its records into blocks for a handler. The pass state
 * is reset first, then the form's own readRecords brackets each record with beginRecord and
 * endRecord, turning names into column indexes with fieldIndex and filling slots got from
 * valueToFill. Record storage is reused from block to block, so a handler must copy whatever it
 * wants to keep after it returns. The free functions at the end pick the reader for a form and
 * convert, quote and fold texts.
 */
#include "qords/input/input_record.h"

#include <cstdio>

#include "qords/input/csv_reader.h"
#include "qords/input/json_reader.h"
#include "qords/input/tsv_reader.h"
#include "qords/values/latin1.h"

namespace qor::qords {

const InputValue& InputRecord::value(size_t field) const {
  // Static, because the reference returned for a field past the end must outlive the call.
  static const InputValue kAbsent;
  return field < values.size() ? values[field] : kAbsent;
}

void RecordReader::read(size_t blockSize, const BlockHandler& take) {
  blockSize_ = blockSize == 0 ? 1 : blockSize;
  take_ = &take;
  filled_ = 0;
  fields_.clear();
  byName_.clear();
  nextField_ = 0;
  source_.rewind();
  readRecords();
  // To a reader, a failed read looks like the end of the input, so this check comes before the
  // last, partly filled block is handed out.
  source_.checkRead();
  if (filled_ > 0) handOut();
  take_ = nullptr;
}

InputRecord& RecordReader::beginRecord(int64_t line) {
  nextField_ = 0;
  if (filled_ == pending_.size()) pending_.emplace_back();
  InputRecord& record = pending_[filled_];
  record.line = line;
  // Only the kinds are reset: a reused slot can still hold the text and number of an earlier
  // record, so they mean nothing until the kind is set.
  for (InputValue& value : record.values) value.kind = InputValue::Kind::kAbsent;
  return record;
}

void RecordReader::endRecord() {
  if (++filled_ >= blockSize_) handOut();
}

void RecordReader::handOut() {
  size_t count = filled_;
  filled_ = 0;
  (*take_)(std::span<const InputRecord>(pending_.data(), count));
}

size_t RecordReader::fieldIndex(const std::string& name, int64_t line) {
  // Records mostly name their columns in the same order and spelling: the
  // field after the one found last is tried first.
  if (nextField_ < fields_.size() && fields_[nextField_].name == name) return nextField_++;
  // With fields A, B, C and a record that starts at B, B is found through the map and sets
  // nextField_ to 2, so C then matches at once.
  std::string folded = foldedName(name);
  auto found = byName_.find(folded);
  if (found != byName_.end()) {
    nextField_ = found->second + 1;
    return found->second;
  }
  fields_.push_back({name, line});
  byName_.emplace(std::move(folded), fields_.size() - 1);
  nextField_ = fields_.size();
  return fields_.size() - 1;
}

void RecordReader::addHeaderField(const std::string& name, int64_t line, size_t position) {
  if (name.empty()) fail(line, "column " + std::to_string(position + 1) + " of the header has no name");
  size_t before = fields_.size();
  size_t index = fieldIndex(name, line);
  // A new name gets the index `before`; a repeat gets a lower one. For the header A,b,a the third
  // name folds to "a" and yields 0 instead of 2.
  if (index != before) fail(line, "the header names column " + utf8FromLatin1(name) + " twice");
}

InputValue& RecordReader::valueToFill(InputRecord& record, size_t field, int64_t line) {
  // Growing can move the values, so a reference to another value of this record must not be held
  // across this call.
  if (record.values.size() <= field) record.values.resize(field + 1);
  InputValue& value = record.values[field];
  if (value.kind != InputValue::Kind::kAbsent) {
    fail(line, "the record names column " + utf8FromLatin1(fields_[field].name) + " twice");
  }
  // The kind is still absent here; the caller sets it, and the check for a repeated column relies
  // on that.
  value.line = line;
  return value;
}

void RecordReader::fail(int64_t line, const std::string& text) const {
  throw inputError(source_.name(), line, text);
}

std::unique_ptr<RecordReader> makeRecordReader(InputForm form, InputSource& source) {
  switch (form) {
    case InputForm::kCsv: return std::make_unique<CsvReader>(source);
    case InputForm::kTsv: return std::make_unique<TsvReader>(source);
    case InputForm::kJson: return std::make_unique<JsonReader>(source, false);
    case InputForm::kJsonLines: return std::make_unique<JsonReader>(source, true);
  }
  return nullptr;
}

std::optional<std::string> latin1FromInput(std::string_view utf8, std::string& problem) {
  if (std::optional<std::string> latin1 = latin1FromUtf8(utf8)) return latin1;
  // Find what stands in the way, to name it.
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > utf8.size()) break;
    // Keeps the payload bits of the lead byte. For C4 81 the length is 2, C4 & 1F gives 4, and 4
    // << 6 | 1 is 0x101, beyond Latin-1.
    uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    bool continued = true;
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      continued = continued && (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    if (!continued) break;
    if (code > 0xFF) {
      char text[64];
      std::snprintf(text, sizeof text, "holds U+%04X, which is beyond Latin-1", code);
      problem = text;
      return std::nullopt;
    }
    i += length;
  }
  problem = "is not UTF-8";
  return std::nullopt;
}

std::string quotedValue(std::string_view latin1) {
  constexpr size_t kShown = 40;
  // The cut is made in Latin-1, one byte per character, so it cannot split a UTF-8 sequence.
  if (latin1.size() <= kShown) return "'" + utf8FromLatin1(latin1) + "'";
  return "'" + utf8FromLatin1(latin1.substr(0, kShown)) + "...'";
}

std::string foldedName(std::string_view latin1) {
  std::string folded(latin1);
  for (char& c : folded) {
    // Letters outside ASCII stay as they are, so names that differ in the case of an accented
    // letter are different columns.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace qor::qords
