/*
 * Streams an input's records into an open table, block by block: the reader delivers records, the
 * converter turns them into a key and values, and the DataSet adds them. The bookmarks that come
 * back supply the record numbers for the closing report. The table's stored count is noted before
 * the first block, so a failure partway can be reported with the number of records that went in.
 */
#include "qords/commands/record_adding.h"

#include "qords/app/progress.h"
#include "qords/client/command_error.h"
#include "qords/commands/record_status.h"

namespace qor::qords {

namespace {

// The record number a bookmark names: its first four bytes, little-endian.
int32_t recordNumberOf(const uint8_t* bookmark) {
  // Bytes 0A 01 00 00 give 10 + 256 = 266. The caller must make sure that four bytes are there.
  // Widening to unsigned first keeps the shift by 24 out of the sign bit.
  return static_cast<int32_t>(uint32_t{bookmark[0]} | uint32_t{bookmark[1]} << 8 |
                              uint32_t{bookmark[2]} << 16 | uint32_t{bookmark[3]} << 24);
}

}  // namespace

AddedRecords addRecords(ClientDataSet& dataset, RecordReader& reader, RecordConverter& converter,
                        size_t blockSize, int64_t total, CommandContext& context) {
  AddedRecords added;
  auto bookmarkLength = static_cast<size_t>(dataset.bookmarkLength());
  int32_t storedBefore = dataset.counts().second;
  Progress progress(context.err(), context.showProgress(), "added", total);
  // How many records the table took before a failure: the block that failed
  // may have added some of its records, so the count is the table's.
  auto before = [&] {
    // With 19 records stored before and 22 now, the text says that 3 were added.
    int32_t count = dataset.counts().second - storedBefore;
    if (count == 0) return std::string("; no record was added");
    return "; " + recordCount(count) + (count == 1 ? " was" : " were") + " added before it";
  };
  try {
    reader.read(blockSize, [&](std::span<const InputRecord> block) {
      converter.bind(reader.fields());
      converter.beginBlock(static_cast<int32_t>(block.size()));
      for (size_t r = 0; r < block.size(); ++r) converter.convert(block[r], static_cast<int32_t>(r));
      std::vector<uint8_t> bookmarks = dataset.add(converter.key(), converter.values());
      // The length test guards the four bytes read below, and also keeps a length of 0 from
      // looping forever.
      for (size_t at = 0; bookmarkLength >= 4 && at + bookmarkLength <= bookmarks.size();
           at += bookmarkLength) {
        appendRecordNumber(added.numbers, recordNumberOf(bookmarks.data() + at));
        ++added.count;
      }
      progress.advance(static_cast<int64_t>(block.size()));
    });
  } catch (const ValueFault& fault) {
    // Only when the input changed after the checking pass.
    progress.finish();
    throw CommandError(ExitCode::kSystem,
                       inputErrorOf(reader.source(), fault).what() + before());
  } catch (const CommandError& error) {
    progress.finish();
    // Only a refusal gains the status in words and the count; other errors pass through unchanged.
    if (error.code() != ExitCode::kRefused) throw;
    throw refused(withStatusMeaning(error.what()) + before());
  }
  progress.finish();
  return added;
}

std::string addedText(const AddedRecords& added, const std::string& verb,
                      const std::string& preposition, const TableName& name) {
  std::string line = verb + " " + recordCount(added.count) + " " + preposition + " " + name.text();
  if (!added.numbers.empty()) line += " (" + recordRangesText(added.numbers) + ")";
  return line;
}

}  // namespace qor::qords
