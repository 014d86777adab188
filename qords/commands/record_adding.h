#pragma once
// The writing pass of add and import: the input's records, already checked,
// go to the table in blocks of AddRecords calls.
#include <cstdint>
#include <vector>

#include "qords/app/command_context.h"
#include "qords/client/client_dataset.h"
#include "qords/commands/record_numbers.h"
#include "qords/input/record_converter.h"

namespace qor::qords {

struct AddedRecords {
  int64_t count = 0;
  std::vector<RecordRange> numbers;  // from the bookmarks AddRecords returned
};

// Adds every record of `reader` (`total` of them) through `converter`,
// `blockSize` at a time, with a progress line. When a call is refused, throws the refusal with the
// number of records the table took before it.
AddedRecords addRecords(ClientDataSet& dataset, RecordReader& reader, RecordConverter& converter,
                        size_t blockSize, int64_t total, CommandContext& context);

// "added 3 records to DEMO.CLASS (numbers 10 to 12)".
std::string addedText(const AddedRecords& added, const std::string& verb,
                      const std::string& preposition, const TableName& name);

}  // namespace qor::qords
