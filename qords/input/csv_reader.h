#pragma once
// CSV records (RFC 4180, through libcsv): a header row of column names, then
// one record per row; quoted fields may hold commas, quotes ("") and line
// breaks. Blanks around a field are kept (they are part of a text); empty
// lines are skipped. Every row has as many fields as the header.
#include "qords/input/input_record.h"

namespace qor::qords {

class CsvReader : public RecordReader {
 public:
  using RecordReader::RecordReader;

 private:
  void readRecords() override;
};

}  // namespace qor::qords
