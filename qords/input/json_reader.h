#pragma once
// JSON records: a JSON array of objects (`[{"Name": "Alfred", "Age": 14},
// ...]`), or JSON Lines, one object per line (blank lines skipped). Keys
// name columns; a value is a number, a string or null. The array is parsed
// through nlohmann's SAX interface as it is read, never whole, so memory
// stays the same for any number of records.
#include "qords/input/input_record.h"

namespace qor::qords {

class JsonReader : public RecordReader {
 public:
  // `lines`: JSON Lines (else one array).
  JsonReader(InputSource& source, bool lines) : RecordReader(source), lines_(lines) {}

 private:
  void readRecords() override;
  friend class JsonRecordHandler;

  bool lines_;
};

}  // namespace qor::qords
