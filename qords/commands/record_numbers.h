#pragma once
// Record numbers as users write them on a command line ("3", "3-7") and as
// commands report them ("numbers 3 to 7, 9").
#include <cstdint>
#include <string>
#include <vector>

namespace qor::qords {

// A run of record numbers, FIRST to LAST.
struct RecordRange {
  int32_t first = 0;
  int32_t last = 0;
};

// The ranges of arguments "N" and "FIRST-LAST". Usage error for anything
// else (0, a negative number, a range that runs backward).
std::vector<RecordRange> parseRecordRanges(const std::vector<std::string>& arguments);
// The numbers of the ranges in the order given, each once. (Expanded only
// once the table has shown that the ranges lie within it.)
std::vector<int32_t> recordNumbersOf(const std::vector<RecordRange>& ranges);

// Adds a number to runs of numbers, extending the last run when the number
// follows it (so that records added one after the other take one run).
void appendRecordNumber(std::vector<RecordRange>& runs, int32_t number);

// "number 7", "numbers 3 to 7, 9": the runs in the order given; after 10
// runs, the rest as "...".
std::string recordRangesText(const std::vector<RecordRange>& runs);
std::string recordNumbersText(const std::vector<int32_t>& numbers);

// "1 record", "3 records".
std::string recordCount(int64_t count);

}  // namespace qor::qords
