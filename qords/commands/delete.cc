// qords delete LIB.TABLE N...: deletes records by number (N or FIRST-LAST)
// through DeleteRecords, in blocks. Every number must name a live record
// before anything is deleted; a record the DataSet does not delete (one
// another DataSet holds) is reported with its status.
#include <memory>

#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/commands/record_bookmarks.h"
#include "qords/commands/record_numbers.h"
#include "qords/commands/record_status.h"

namespace qor::qords {

namespace {

struct DeleteOptions {
  std::string table;
  std::vector<std::string> records;
  int32_t block = 1000;
};

// Works in two passes: the first turns every number into a bookmark and changes nothing, the
// second sends those bookmarks to the DataSet block by block.
void runDelete(const DeleteOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  std::vector<RecordRange> ranges = parseRecordRanges(options.records);
  OpenOptions open;
  open.update = true;
  auto dataset = context.session().open(name, open);
  int32_t stored = dataset->counts().second;
  // Checked before the ranges are expanded, so a huge range cannot build a huge list. The message
  // names the first number past the end: with 10 stored records, 5-12 reports 11 and 15-20 reports
  // 15.
  for (const RecordRange& range : ranges) {
    if (range.last > stored) {
      throw refused(name.text() + " has no live record " +
                    std::to_string(std::max(range.first, stored + 1)));
    }
  }
  std::vector<int32_t> numbers = recordNumbersOf(ranges);
  RecordBookmarks live(*dataset);
  std::vector<uint8_t> bookmarks;
  size_t length = 0;
  for (int32_t number : numbers) {
    // A number within the stored count can still have no bookmark, and one such number ends the
    // command before any delete.
    std::optional<std::vector<uint8_t>> bookmark = live.of(number);
    if (!bookmark) throw refused(name.text() + " has no live record " + std::to_string(number));
    // The bookmarks lie end to end in the order of numbers, so the slicing below relies on all of
    // them having this one length.
    length = bookmark->size();
    bookmarks.insert(bookmarks.end(), bookmark->begin(), bookmark->end());
  }

  std::vector<RecordRange> deleted;
  std::vector<std::string> failures;
  auto block = static_cast<size_t>(options.block);
  // With 2500 numbers and a block of 1000, the calls carry 1000, 1000 and 500 bookmarks.
  for (size_t first = 0; first < numbers.size(); first += block) {
    size_t count = std::min(block, numbers.size() - first);
    std::vector<uint8_t> part(bookmarks.begin() + static_cast<ptrdiff_t>(first * length),
                              bookmarks.begin() + static_cast<ptrdiff_t>((first + count) * length));
    BlockWriteResult result;
    try {
      result = dataset->remove(part);
    } catch (const CommandError& error) {
      // Nothing of this block was deleted.
      std::string before = deleted.empty() ? "; no record was deleted"
                                           : "; deleted before it: " + recordRangesText(deleted);
      // Blocks before this one stay deleted, so the message lists their records.
      throw refused(withStatusMeaning(error.what()) + before);
    }
    for (size_t i = 0; i < count; ++i) {
      // Per-record statuses count only when the call's own status is nonzero; a record without an
      // entry is taken as deleted.
      int32_t status = result.status == 0 || i >= result.recordStatus.size()
                           ? 0
                           : result.recordStatus[i];
      if (status == 0) {
        appendRecordNumber(deleted, numbers[first + i]);
      } else {
        failures.push_back("record " + std::to_string(numbers[first + i]) + " " +
                           recordStatusText(status));
      }
    }
  }
  dataset->close();
  int64_t count = static_cast<int64_t>(numbers.size() - failures.size());
  std::string line = "deleted " + recordCount(count) + " of " + name.text();
  if (!deleted.empty()) line += " (" + recordRangesText(deleted) + ")";
  std::fprintf(context.out(), "%s\n", line.c_str());
  // The summary line is already printed, so a partial delete reports what went and still ends as a
  // refusal, with at most ten failures spelled out.
  if (!failures.empty()) {
    constexpr size_t kShown = 10;
    std::string text = name.text() + ": " + recordCount(static_cast<int64_t>(failures.size())) +
                       " not deleted: ";
    for (size_t i = 0; i < failures.size() && i < kShown; ++i) {
      text += (i > 0 ? "; " : "") + failures[i];
    }
    if (failures.size() > kShown) text += "; ...";
    throw refused(text);
  }
}

}  // namespace

void addDeleteCommand(CLI::App& app, CommandContext& context) {
  // The callback runs after this function has returned, so its copy of the shared pointer keeps
  // alive the fields that the parser fills.
  auto options = std::make_shared<DeleteOptions>();
  CLI::App* command = app.add_subcommand("delete", "deletes records by number");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("records", options->records,
                      "the numbers of the records to delete (N or FIRST-LAST)")
      ->required();
  // The lower bound matters: a block of 0 would never advance the loop in runDelete.
  command->add_option("--block", options->block, "records per DeleteRecords call (default 1000)")
      ->check(CLI::Range(1, 1000000))
      ->type_name("N");
  command->callback([options, &context] { runDelete(*options, context); });
}

}  // namespace qor::qords
