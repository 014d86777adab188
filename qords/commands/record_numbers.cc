/*
 * Converts record numbers between arguments, ranges, single numbers and report text. Parsing lets
 * through only 1 to the largest int32_t, and ranges that do not run backward. Runs keep the order
 * in which numbers arrive, without sorting.
 */
#include "qords/commands/record_numbers.h"

#include <charconv>
#include <limits>
#include <unordered_set>

#include "qords/client/command_error.h"

namespace qor::qords {

namespace {

int32_t recordNumber(const std::string& argument, std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, as in "3x". Parsing into 64 bits lets 2147483648 be
  // read and then refused by the range test.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > std::numeric_limits<int32_t>::max()) {
    throw usageError("'" + argument + "' is not a record number or a range FIRST-LAST");
  }
  return static_cast<int32_t>(value);
}

}  // namespace

std::vector<RecordRange> parseRecordRanges(const std::vector<std::string>& arguments) {
  std::vector<RecordRange> ranges;
  for (const std::string& argument : arguments) {
    std::string_view text(argument);
    // The search skips the first character, so "-5" is parsed whole and refused as below 1. "3-"
    // leaves an empty second part, which is refused too.
    size_t dash = text.find('-', 1);
    RecordRange range;
    range.first = recordNumber(argument, text.substr(0, dash));
    range.last = dash == std::string_view::npos ? range.first
                                                : recordNumber(argument, text.substr(dash + 1));
    if (range.last < range.first) throw usageError("the range '" + argument + "' runs backward");
    ranges.push_back(range);
  }
  return ranges;
}

std::vector<int32_t> recordNumbersOf(const std::vector<RecordRange>& ranges) {
  std::vector<int32_t> numbers;
  std::unordered_set<int32_t> seen;
  for (const RecordRange& range : ranges) {
    // The counter has 64 bits because a range may end at the largest int32_t, which a 32-bit
    // counter could not step past.
    for (int64_t n = range.first; n <= range.last; ++n) {
      // Ranges 3-5 and 4-6 give 3, 4, 5, 6: a repeated number keeps its first place.
      if (seen.insert(static_cast<int32_t>(n)).second) numbers.push_back(static_cast<int32_t>(n));
    }
  }
  return numbers;
}

void appendRecordNumber(std::vector<RecordRange>& runs, int32_t number) {
  // Added in 64 bits so that a run ending at the largest int32_t does not overflow. Numbers 3, 4,
  // 5, 9 make two runs; 9, 8 also make two, as only a step up by one extends a run.
  if (!runs.empty() && runs.back().last + int64_t{1} == number) {
    runs.back().last = number;
  } else {
    runs.push_back({number, number});
  }
}

std::string recordRangesText(const std::vector<RecordRange>& runs) {
  if (runs.empty()) return "";
  bool one = runs.size() == 1 && runs[0].first == runs[0].last;
  std::string text = one ? "number " : "numbers ";
  constexpr size_t kRunsShown = 10;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == kRunsShown) {
      text += ", ...";
      break;
    }
    if (i > 0) text += ", ";
    text += std::to_string(runs[i].first);
    if (runs[i].last > runs[i].first) text += " to " + std::to_string(runs[i].last);
  }
  return text;
}

std::string recordNumbersText(const std::vector<int32_t>& numbers) {
  std::vector<RecordRange> runs;
  for (int32_t number : numbers) appendRecordNumber(runs, number);
  return recordRangesText(runs);
}

std::string recordCount(int64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace qor::qords
