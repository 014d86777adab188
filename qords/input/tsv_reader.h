#pragma once
// TSV records: a header line of column names, then one record per line,
// fields split at tabs. Inside a field \t, \n, \r and \\ stand for a tab, a
// line feed, a carriage return and a backslash; any other backslash is an
// error. A carriage return before a line's end is dropped (CRLF files).
// Every line has as many fields as the header. An empty line is a record
// with one empty field when there is one column, and is skipped otherwise.
#include "qords/input/input_record.h"

namespace qor::qords {

class TsvReader : public RecordReader {
 public:
  using RecordReader::RecordReader;

 private:
  void readRecords() override;
  // Splits `line` into fields_, unescaped and made Latin-1.
  void split(std::string_view line, int64_t number, bool header);
  // How messages name the field being split: its column, when known.
  std::string place(bool header) const;

  std::vector<std::string> fieldTexts_;
  size_t count_ = 0;
};

}  // namespace qor::qords
