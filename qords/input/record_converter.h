#pragma once
// Input records made the value arrays of AddRecords or UpdateRecords: the
// input's fields are bound to the table's columns by name (without regard
// to case), and each record fills one row in the layout of the bind key.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qords/client/client_dataset.h"
#include "qords/input/input_record.h"
#include "qords/input/value_conversion.h"

namespace qor::qords {

// The field of `update` input that names the record each row rewrites.
inline constexpr const char* kRecordField = "_record";

class RecordConverter {
 public:
  // For the visible columns of table `table`. For an update, only the
  // values a record gives change, and the _record field names the record
  // (else every column gets a value, missing or blank where none is given).
  RecordConverter(std::string table, std::vector<ColumnDefinition> columns, ValueMode mode,
                  bool update);

  int32_t key() const { return mode_ == ValueMode::kStored ? kStoredKey : kFormattedKey; }
  const std::vector<ColumnDefinition>& columns() const { return columns_; }

  // Binds the fields named since the last call; a ValueFault (on the line
  // that names it) for a field that names no column.
  void bind(const std::vector<InputField>& fields);
  // Starts a block of `rows` records.
  void beginBlock(int32_t rows);
  // Fills row `row` from `record`; throws ValueFault. For an update whose
  // input has a _record field, the record number it names (else 0).
  int32_t convert(const InputRecord& record, int32_t row);
  const RecordValues& values() const { return values_; }

 private:
  static constexpr int32_t kRecordNumber = -1;  // the binding of the _record field

  std::string table_;
  std::vector<ColumnDefinition> columns_;
  ValueMode mode_;
  bool update_;
  std::vector<int32_t> slots_;     // per column: its column in the texts or the numbers
  std::vector<int32_t> bindings_;  // per field: its column, or kRecordNumber
  int32_t recordField_ = -2;       // the field of _record, if bound
  RecordValues values_;
  ColumnValue scratch_;
};

// Reads every record of `reader` through `converter` and writes nothing:
// the pass that finds bad input before the first write. Calls `named` with
// each record number a _record names (update), and `checked` with the size
// of each block checked. Throws the input error of the first fault; returns
// the number of records.
int64_t checkRecords(RecordReader& reader, RecordConverter& converter, size_t blockSize,
                     const std::function<void(int32_t number, int64_t line)>& named = {},
                     const std::function<void(int64_t records)>& checked = {});

// The input error ("FILE:LINE: ...", exit 3) of a fault in `source`.
CommandError inputErrorOf(const InputSource& source, const ValueFault& fault);

}  // namespace qor::qords
