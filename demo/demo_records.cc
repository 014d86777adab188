#include "demo/demo_records.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"

namespace qor::demo {

namespace {

// One read's outputs, given back when it goes out of scope.
struct Block {
  standin::HostContext& ctx;
  ContextArray* text = nullptr;
  ContextArray* numbers = nullptr;
  ContextArray* codes = nullptr;
  ContextArray* bookmarks = nullptr;
  int32_t status = 0;
  int32_t result = 0;

  explicit Block(standin::HostContext& context) : ctx(context) {}
  ~Block() {
    for (ContextArray* array : {text, numbers, codes, bookmarks})
      if (array != nullptr) ctx.release(array);
  }
  int32_t rows() const { return text ? text->firstExtent : 0; }
};

int report(standin::HostContext& ctx, const char* what, int32_t rc) {
  if (rc == 0) return 0;
  std::string text = ctx.errorText();
  std::printf("  %s failed: 0x%08" PRIx32 "%s%s\n", what, static_cast<uint32_t>(rc),
              text.empty() ? "" : " ", text.c_str());
  ctx.clearError();
  return 1;
}

void read(harness::DataSetHarness& dataset, Block& block, int32_t flags, int32_t key,
          int32_t rows, int32_t offset = 0) {
  block.result = dataset.callGate<ReadRecordsMethod>(
      block.ctx, flags, key, static_cast<const ContextArray*>(nullptr), rows, offset, &block.text,
      &block.numbers, &block.codes, &block.bookmarks, &block.status);
}

const char* statusName(int32_t status) {
  switch (status) {
    case kReadEndedAtEnd: return "  (end of table)";
    case kReadEndedAtBeginning: return "  (beginning of table)";
    default: return "";
  }
}

// The text columns of a block, one row a line.
void printTexts(const Block& block) {
  for (int32_t r = 0; r < block.rows(); ++r) {
    std::printf("    ");
    for (int32_t c = 0; c < block.text->secondExtent; ++c) {
      const char* value = elements<char*>(block.text)[elementIndex(block.text, r, c)];
      std::printf("%-10s ", value ? value : "");
    }
    std::printf("\n");
  }
}

int readAndPrint(harness::DataSetHarness& dataset, standin::HostContext& ctx, const char* title,
                 int32_t flags, int32_t key, int32_t rows, int32_t offset = 0) {
  Block block(ctx);
  read(dataset, block, flags, key, rows, offset);
  if (report(ctx, title, block.result)) return 1;
  std::printf("  %s: %" PRId32 " rows%s\n", title, block.rows(), statusName(block.status));
  printTexts(block);
  return 0;
}

}  // namespace

int showReads(harness::DataSetHarness& dataset, standin::HostContext& ctx) {
  int failures = 0;
  std::printf("\nReading (bind key 3: every visible column as formatted text)\n");
  failures += readAndPrint(dataset, ctx, "forward from the first record", kReadFromFirst,
                           kKeyFormatted, 3);
  failures += readAndPrint(dataset, ctx, "forward, the next block", 0, kKeyFormatted, 3);
  failures += readAndPrint(dataset, ctx, "forward, the last block", 0, kKeyFormatted, 3);
  failures += readAndPrint(dataset, ctx, "backward from the last record", kReadFromLast,
                           kKeyFormatted, -3);
  failures += readAndPrint(dataset, ctx, "from record number 1 + 4", kReadFromFirst,
                           kKeyFormatted, 2, 4);

  std::printf("\nA projection: Name, Height as E10., Born as F6.\n");
  ContextArray* columns = ctx.shorts({1, 4, 6});
  ContextArray* names = ctx.texts({std::nullopt, "E", "F"});
  ContextArray* widths = ctx.shorts({0, 10, 6});
  ContextArray* decimals = ctx.shorts({0, 0, 0});
  int32_t key = 0, status = 0;
  int32_t rc = dataset.callGate<ProjectColumnsMethod>(
      ctx, int32_t{3}, static_cast<const ContextArray*>(columns),
      static_cast<const ContextArray*>(names), static_cast<const ContextArray*>(widths),
      static_cast<const ContextArray*>(decimals), static_cast<const ContextArray*>(nullptr),
      static_cast<const ContextArray*>(nullptr), static_cast<const ContextArray*>(nullptr), &key,
      &status);
  for (ContextArray* array : {columns, names, widths, decimals}) ctx.release(array);
  if (report(ctx, "ProjectColumns", rc) == 0) {
    std::printf("  bind key %" PRId32 "\n", key);
    failures += readAndPrint(dataset, ctx, "through the projection", kReadFromFirst, key, 4);
    failures += readAndPrint(dataset, ctx, "key 3 again: own formats", kReadFromFirst,
                             kKeyFormatted, 1);
  } else {
    ++failures;
  }

  std::printf("\nStored values with missing-value codes (bind key 2, flag 2)\n");
  Block block(ctx);
  read(dataset, block, kReadFromFirst | kReadMissingCodes, kKeyStored, 8);
  if (report(ctx, "ReadRecords", block.result)) return failures + 1;
  std::printf("    %-10s %10s %4s %10s %4s %10s %4s\n", "Name", "Age", "", "Height", "", "Weight",
              "");
  for (int32_t r = 0; r < block.rows(); ++r) {
    std::printf("    %-10s", elements<char*>(block.text)[elementIndex(block.text, r, 0)]);
    for (int32_t j = 0; j < 3; ++j) {
      double value = elements<double>(block.numbers)[elementIndex(block.numbers, r, j)];
      uint8_t code = elements<uint8_t>(block.codes)[elementIndex(block.codes, r, j)];
      if (code == 127) std::printf(" %10.1f %4s", value, "");
      else std::printf(" %10s %4u", "(missing)", code);
    }
    std::printf("\n");
  }
  std::printf("  codes: 127 a value, 32 \".\", 16 \"_\", 33 to 58 \"A\" to \"Z\"\n");
  return failures;
}

namespace {

// The live records of the original in a new table of the same columns.
void copyTable(standin::StandInHost& host, const standin::Table& original,
               const std::string& member) {
  standin::TableSpec spec = original.spec();
  spec.member = member;
  standin::Table& copy = host.engine().createTable(spec);
  for (int32_t number = 1; number <= original.physicalCount(); ++number) {
    if (!original.isLive(number)) continue;
    std::vector<standin::Value> values;
    for (int32_t column = 1; column <= original.columnCount(); ++column)
      values.push_back(original.value(number, column));
    host.engine().appendRecord(copy, values);
  }
}

// Bookmarks of the first `rows` records, read with flag 1.
std::vector<uint8_t> firstBookmarks(harness::DataSetHarness& dataset, standin::HostContext& ctx,
                                    int32_t rows) {
  Block block(ctx);
  read(dataset, block, kReadFromFirst | kReadBookmarks, kKeyStored, rows);
  if (block.result != 0) return {};
  const uint8_t* bytes = elements<uint8_t>(block.bookmarks);
  return std::vector<uint8_t>(bytes, bytes + block.bookmarks->firstExtent);
}

int addRecords(harness::DataSetHarness& dataset, standin::HostContext& ctx) {
  int failures = 0;
  // Key 2: stored values; the second pupil's weight is missing (code 32).
  ContextArray* texts = ctx.textMatrix(2, 2, {"Quentin", "M", "Rosa", "F"});
  ContextArray* numbers = ctx.doubleMatrix(2, 4, {12, 152.4, 41.0, 19500, 13, 149.9, 0, 19300});
  ContextArray* codes = ctx.byteMatrix(2, 4, {127, 127, 127, 127, 127, 127, 32, 127});
  ContextArray* bookmarks = nullptr;
  int32_t status = 0;
  int32_t rc = dataset.callGate<AddRecordsMethod>(
      ctx, int32_t{kKeyStored}, static_cast<const ContextArray*>(numbers),
      static_cast<const ContextArray*>(codes), static_cast<const ContextArray*>(texts),
      &bookmarks, &status);
  failures += report(ctx, "AddRecords (key 2)", rc);
  if (rc == 0)
    std::printf("  added 2 records from stored values (bind key 2), %" PRId32 " bookmark bytes\n",
                bookmarks->firstExtent);
  for (ContextArray* array : {texts, numbers, codes, bookmarks})
    if (array != nullptr) ctx.release(array);

  // Key 3: texts through the input formats (Born reads DATE9.).
  texts = ctx.textMatrix(1, 6, {"Zoe", "F", "11", "140.5", ".", "05MAR2015"});
  numbers = ctx.doubleMatrix(0, 0, {});
  bookmarks = nullptr;
  rc = dataset.callGate<AddRecordsMethod>(
      ctx, int32_t{kKeyFormatted}, static_cast<const ContextArray*>(numbers),
      static_cast<const ContextArray*>(nullptr), static_cast<const ContextArray*>(texts),
      &bookmarks, &status);
  failures += report(ctx, "AddRecords (key 3)", rc);
  if (rc == 0) std::printf("  added 1 record from texts through input formats (bind key 3)\n");
  for (ContextArray* array : {texts, numbers, bookmarks})
    if (array != nullptr) ctx.release(array);
  return failures;
}

// Locks the first record and rewrites its height only.
int updateLocked(harness::DataSetHarness& dataset, standin::HostContext& ctx,
                 const std::vector<uint8_t>& bookmark) {
  ContextArray* start = ctx.bytes(bookmark);
  ContextArray *lockedTexts = nullptr, *lockedNumbers = nullptr, *lockedCodes = nullptr;
  int32_t rc = dataset.callGate<LockRecordMethod>(ctx, int32_t{0}, int32_t{kKeyStored},
                                                  static_cast<const ContextArray*>(start),
                                                  &lockedTexts, &lockedNumbers, &lockedCodes);
  int failures = report(ctx, "LockRecord", rc);
  if (rc == 0)
    std::printf("  locked %s's record\n", elements<char*>(lockedTexts)[0]);
  for (ContextArray* array : {lockedTexts, lockedNumbers, lockedCodes})
    if (array != nullptr) ctx.release(array);

  ContextArray* changedNumbers = ctx.byteMatrix(1, 4, {0, 1, 0, 0});
  ContextArray* numbers = ctx.doubleMatrix(1, 4, {0, 176.0, 0, 0});
  ContextArray* changedTexts = ctx.byteMatrix(1, 2, {0, 0});
  ContextArray* texts = ctx.textMatrix(1, 2, {std::nullopt, std::nullopt});
  ContextArray* recordStatus = nullptr;
  int32_t methodStatus = 0;
  rc = dataset.callGate<UpdateRecordsMethod>(
      ctx, static_cast<const ContextArray*>(start), int32_t{kKeyStored},
      static_cast<const ContextArray*>(changedNumbers), static_cast<const ContextArray*>(numbers),
      static_cast<const ContextArray*>(nullptr), static_cast<const ContextArray*>(changedTexts),
      static_cast<const ContextArray*>(texts), &methodStatus, &recordStatus);
  failures += report(ctx, "UpdateRecords", rc);
  if (rc == 0)
    std::printf("  rewrote its height only (method status %" PRId32 "); the lock is released\n",
                methodStatus);
  for (ContextArray* array : {start, changedNumbers, numbers, changedTexts, texts, recordStatus})
    if (array != nullptr) ctx.release(array);
  return failures;
}

int deleteRecords(harness::DataSetHarness& dataset, standin::HostContext& ctx,
                  const std::vector<uint8_t>& bookmarks) {
  ContextArray* named = ctx.bytes(bookmarks);
  ContextArray* recordStatus = nullptr;
  int32_t status = 0;
  int32_t rc = dataset.callGate<DeleteRecordsMethod>(
      ctx, static_cast<const ContextArray*>(named), &status, &recordStatus);
  int failures = report(ctx, "DeleteRecords", rc);
  if (rc == 0) std::printf("  deleted the second and third records (status %" PRId32 ")\n", status);
  for (ContextArray* array : {named, recordStatus})
    if (array != nullptr) ctx.release(array);
  return failures;
}

int alterWeight(harness::DataSetHarness& dataset, standin::HostContext& ctx) {
  int32_t rc = dataset.callGate<AlterColumnDefMethod>(
      ctx, "Weight", "", "Weight in kilograms", "F", int32_t{7}, int32_t{2}, "", int32_t{0},
      int32_t{0});
  int failures = report(ctx, "AlterColumnDef", rc);
  if (rc == 0) std::printf("  Weight relabelled and shown as F7.2\n");
  return failures;
}

}  // namespace

int showWrites(standin::StandInHost& host, standin::HostOwner& owner, standin::HostContext& ctx,
               const standin::Table& original) {
  std::printf("\nChanging a copy of the table, WORK.CLASSNEW (open for update, updates need the lock)\n");
  copyTable(host, original, "CLASSNEW");
  harness::DataSetHarness dataset(owner);
  harness::OpenSpec open;
  open.member = "CLASSNEW";
  open.openMode = kModeUpdate;
  open.updateNeedsLock = true;
  open.trimCharacterValues = true;
  int failures = report(ctx, "init", dataset.open(ctx, open));
  if (failures != 0) return failures;

  failures += addRecords(dataset, ctx);
  std::vector<uint8_t> bookmarks = firstBookmarks(dataset, ctx, 3);
  int32_t length = dataset.state()->bookmarkLength;
  if (bookmarks.size() != static_cast<size_t>(3 * length)) return failures + 1;
  failures += updateLocked(dataset, ctx, {bookmarks.begin(), bookmarks.begin() + length});
  failures += deleteRecords(dataset, ctx, {bookmarks.begin() + length, bookmarks.end()});
  failures += alterWeight(dataset, ctx);

  failures += readAndPrint(dataset, ctx, "read back (bind key 3)", kReadFromFirst,
                           kKeyFormatted, 20);
  int32_t logical = 0, physical = 0;
  int32_t rc = dataset.callGate<GetRecordCountsMethod>(ctx, &logical, &physical);
  failures += report(ctx, "GetRecordCounts", rc);
  if (rc == 0)
    std::printf("  records: %" PRId32 " live of %" PRId32 " stored\n", logical, physical);
  failures += report(ctx, "Close", dataset.close(ctx));
  return failures;
}

}  // namespace qor::demo
