/*
 * Drives a DataSet through its client interface, prints what comes back and returns the number of
 * failures. The reading part goes through a table by position, by projection and with
 * missing-value codes. The writing part works on a copy of the table, which it extends, updates
 * under a lock, thins out, alters, reads back and closes. Input arrays stay with local ClientArray
 * objects and are passed by the address of a plain pointer; outputs arrive in other ClientArray
 * objects. Several reads continue where the one before stopped, so the order of the calls matters.
 */
#include "demo/demo_records.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_descriptions.h"
#include "demo/client_failure.h"
#include "harness/client_values.h"
#include "harness/client_calls.h"
#include "harness/dataset_harness.h"

namespace qor::demo {

using harness::ClientText;
using harness::ClientArray;
using harness::byteVector;
using harness::shortVector;
using harness::textVector;
using harness::byteMatrix;
using harness::doubleMatrix;
using harness::textMatrix;

using harness::callClient;

namespace {

// One read's client outputs, given back when it goes out of scope.
struct Block {
  ClientArray texts;
  ClientArray numbers;
  ClientArray codes;
  ClientArray bookmarks;
  int32_t status = 0;
  HRESULT result = S_OK;

  // Taken from the texts, so it suits reads whose key returns text columns. Dimensions are
  // numbered from 1 here, while rows and columns are indexed from 0.
  int32_t rows() const { return texts.extent(1); }
};

// ReadRecords_2 from the position `flags` names (no position bookmark).
void read(void* dataset, Block& block, int32_t flags, int32_t key, int32_t rows,
          int32_t offset = 0) {
  SAFEARRAY* noPosition = nullptr;
  // With no bookmark and no start flag the read continues from the previous one.
  block.result = callClient<catalog::kReadRecords2>(
      dataset, flags, key, &noPosition, rows, offset, block.texts.out(), block.numbers.out(),
      block.codes.out(), block.bookmarks.out(), &block.status);
}

// Status 0 gives an empty text, so a block that was filled completely prints no remark.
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
    for (int32_t c = 0; c < block.texts.extent(2); ++c)
      std::printf("%-10s ", block.texts.text(r, c).c_str());
    std::printf("\n");
  }
}

// Returns 1 or 0 so that callers can sum the results. A negative row count reads backward.
int readAndPrint(void* dataset, const char* title, int32_t flags, int32_t key, int32_t rows,
                 int32_t offset = 0) {
  Block block;
  read(dataset, block, flags, key, rows, offset);
  if (reportFailure(title, block.result)) return 1;
  std::printf("  %s: %" PRId32 " rows%s\n", title, block.rows(), statusName(block.status));
  printTexts(block);
  return 0;
}

}  // namespace

int showReads(void* dataset) {
  int failures = 0;
  std::printf("\nReading (ReadRecords_2, bind key 3: every visible column as formatted text)\n");
  failures += readAndPrint(dataset, "forward from the first record", kReadFromFirst,
                           kKeyFormatted, 3);
  // This read and the next pass no start flag and depend on the read before them: after records 1
  // to 3 this one begins with record 4.
  failures += readAndPrint(dataset, "forward, the next block", 0, kKeyFormatted, 3);
  failures += readAndPrint(dataset, "forward, the last block", 0, kKeyFormatted, 3);
  failures += readAndPrint(dataset, "backward from the last record", kReadFromLast,
                           kKeyFormatted, -3);
  failures += readAndPrint(dataset, "from record number 1 + 4", kReadFromFirst, kKeyFormatted,
                           2, 4);

  std::printf("\nA projection: Name, Height as E10., Born as F6.\n");
  // The four arrays run in parallel: the second entries give column 4 the format E with width 10
  // and 0 decimals. Column 1 has no format name and a width of 0.
  ClientArray columns(shortVector({1, 4, 6}));
  ClientArray names(textVector({std::nullopt, "E", "F"}));
  ClientArray widths(shortVector({0, 10, 6}));
  ClientArray decimals(shortVector({0, 0, 0}));
  // The call takes the address of each array pointer, so the pointers need variables of their own.
  SAFEARRAY* columnsIn = columns.get();
  SAFEARRAY* namesIn = names.get();
  SAFEARRAY* widthsIn = widths.get();
  SAFEARRAY* decimalsIn = decimals.get();
  SAFEARRAY* none = nullptr;
  int32_t key = 0, status = 0;
  HRESULT hr = callClient<catalog::kProjectColumns>(dataset, int32_t{3}, &columnsIn, &namesIn,
                                                    &widthsIn, &decimalsIn, &none, &none, &none,
                                                    &key, &status);
  // The key is meaningful only if the call succeeded, so the reads through it depend on that.
  if (reportFailure("ProjectColumns", hr) == 0) {
    std::printf("  bind key %" PRId32 "\n", key);
    failures += readAndPrint(dataset, "through the projection", kReadFromFirst, key, 4);
    // Shows that the projection's formats do not stay behind: the read routine restores the
    // columns' own formats after each projected read.
    failures += readAndPrint(dataset, "key 3 again: own formats", kReadFromFirst, kKeyFormatted,
                             1);
  } else {
    ++failures;
  }

  std::printf("\nStored values with missing-value codes (bind key 2, flag 2)\n");
  Block block;
  read(dataset, block, kReadFromFirst | kReadMissingCodes, kKeyStored, 8);
  if (reportFailure("ReadRecords_2", block.result)) return failures + 1;
  std::printf("    %-10s %10s %4s %10s %4s %10s %4s\n", "Name", "Age", "", "Height", "", "Weight",
              "");
  for (int32_t r = 0; r < block.rows(); ++r) {
    std::printf("    %-10s", block.texts.text(r, 0).c_str());
    // Born is the fourth numeric column and is left out of this listing.
    for (int32_t j = 0; j < 3; ++j) {
      double value = block.numbers.at<double>(r, j);
      uint8_t code = block.codes.at<uint8_t>(r, j);
      // For any other code the number is not printed; the code itself takes its place.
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
void copyTable(host::Host& host, const host::Table& original,
               const std::string& member) {
  // The copy takes over the whole specification except the member name.
  host::TableSpec spec = original.spec();
  spec.member = member;
  host::Table& copy = host.engine().createTable(spec);
  // Deleted records still have numbers, so the loop runs over the physical count and skips them.
  // Numbers can therefore shift: if record 2 is deleted, record 3 becomes number 2 in the copy.
  for (int32_t number = 1; number <= original.physicalCount(); ++number) {
    if (!original.isLive(number)) continue;
    std::vector<host::Value> values;
    for (int32_t column = 1; column <= original.columnCount(); ++column)
      values.push_back(original.value(number, column));
    host.engine().appendRecord(copy, values);
  }
}

// Bookmarks of the first `rows` records, read with flag 1.
std::vector<uint8_t> firstBookmarks(void* dataset, int32_t rows) {
  // Returns the bookmarks as one run of bytes. After a failure it is empty, which the size check
  // in changeCopy catches.
  Block block;
  read(dataset, block, kReadFromFirst | kReadBookmarks, kKeyStored, rows);
  if (reportFailure("ReadRecords_2 (bookmarks)", block.result)) return {};
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < block.bookmarks.extent(1); ++i)
    bytes.push_back(block.bookmarks.at<uint8_t>(i));
  return bytes;
}

int addRecords(void* dataset) {
  int failures = 0;
  // Key 2: stored values; the second pupil's weight is missing (code 32).
  ClientArray texts(textMatrix(2, 2, {"Quentin", "M", "Rosa", "F"}));
  // The values run row by row: the first four belong to Quentin. The 0 in Rosa's row just fills
  // the place of the missing weight.
  ClientArray numbers(doubleMatrix(2, 4, {12, 152.4, 41.0, 19500, 13, 149.9, 0, 19300}));
  ClientArray codes(byteMatrix(2, 4, {127, 127, 127, 127, 127, 127, 32, 127}));
  SAFEARRAY* textsIn = texts.get();
  SAFEARRAY* numbersIn = numbers.get();
  SAFEARRAY* codesIn = codes.get();
  ClientArray bookmarks;
  int32_t status = 0;
  HRESULT hr = callClient<catalog::kAddRecords>(dataset, int32_t{kKeyStored}, &numbersIn,
                                                &codesIn, &textsIn, bookmarks.out(), &status);
  failures += reportFailure("AddRecords (key 2)", hr);
  if (SUCCEEDED(hr))
    std::printf("  added 2 records from stored values (bind key 2), %" PRId32 " bookmark bytes\n",
                bookmarks.extent(1));

  // Key 3: texts through the input formats (Born reads DATE9.); no numbers.
  ClientArray formatted(textMatrix(1, 6, {"Zoe", "F", "11", "140.5", ".", "05MAR2015"}));
  // A single text matrix covers all six columns, numeric ones included, so both number arrays are
  // passed as none.
  SAFEARRAY* formattedIn = formatted.get();
  SAFEARRAY* none = nullptr;
  ClientArray moreBookmarks;
  hr = callClient<catalog::kAddRecords>(dataset, int32_t{kKeyFormatted}, &none, &none,
                                        &formattedIn, moreBookmarks.out(), &status);
  failures += reportFailure("AddRecords (key 3)", hr);
  if (SUCCEEDED(hr)) std::printf("  added 1 record from texts through input formats (bind key 3)\n");
  return failures;
}

// Locks the first record and rewrites its height only.
int updateLocked(void* dataset, const std::vector<uint8_t>& bookmark) {
  ClientArray start(byteVector(bookmark));
  SAFEARRAY* startIn = start.get();
  ClientArray lockedTexts, lockedNumbers, lockedCodes;
  // No start flag is set, because a first or last flag would take precedence over the bookmark.
  HRESULT hr = callClient<catalog::kLockRecord>(dataset, int32_t{0}, int32_t{kKeyStored},
                                                &startIn, lockedTexts.out(), lockedNumbers.out(),
                                                lockedCodes.out());
  int failures = reportFailure("LockRecord", hr);
  if (SUCCEEDED(hr)) std::printf("  locked %s's record\n", lockedTexts.text(0).c_str());

  // A 1 marks a cell to be written. Only the second number is marked, so Height becomes 176.0 and
  // the zeros around it in the numbers matrix are not stored.
  ClientArray changedNumbers(byteMatrix(1, 4, {0, 1, 0, 0}));
  ClientArray numbers(doubleMatrix(1, 4, {0, 176.0, 0, 0}));
  ClientArray changedTexts(byteMatrix(1, 2, {0, 0}));
  ClientArray texts(textMatrix(1, 2, {std::nullopt, std::nullopt}));
  SAFEARRAY* changedNumbersIn = changedNumbers.get();
  SAFEARRAY* numbersIn = numbers.get();
  SAFEARRAY* changedTextsIn = changedTexts.get();
  SAFEARRAY* textsIn = texts.get();
  SAFEARRAY* none = nullptr;
  ClientArray recordStatus;
  int32_t methodStatus = 0;
  // Uses the same bookmark as the lock; the table was opened so that an update needs its record
  // locked.
  hr = callClient<catalog::kUpdateRecords>(dataset, &startIn, int32_t{kKeyStored},
                                           &changedNumbersIn, &numbersIn, &none, &changedTextsIn,
                                           &textsIn, &methodStatus, recordStatus.out());
  failures += reportFailure("UpdateRecords", hr);
  if (SUCCEEDED(hr))
    std::printf("  rewrote its height only (method status %" PRId32 "); the lock is released\n",
                methodStatus);
  return failures;
}

int deleteRecords(void* dataset, const std::vector<uint8_t>& bookmarks) {
  // Holds the bookmarks of both records end to end.
  ClientArray named(byteVector(bookmarks));
  SAFEARRAY* namedIn = named.get();
  ClientArray recordStatus;
  int32_t status = 0;
  HRESULT hr = callClient<catalog::kDeleteRecords>(dataset, &namedIn, &status, recordStatus.out());
  int failures = reportFailure("DeleteRecords", hr);
  if (SUCCEEDED(hr))
    std::printf("  deleted the second and third records (status %" PRId32 ")\n", status);
  return failures;
}

int alterWeight(void* dataset) {
  ClientText column("Weight"), label("Weight in kilograms"), format("F");
  ClientText unchanged;  // a none string: the empty text
  // The empty texts leave their settings as they are; F, 7 and 2 together give the format F7.2.
  HRESULT hr = callClient<catalog::kAlterColumnDef2>(dataset, column.get(), unchanged.get(),
                                                     label.get(), format.get(), int32_t{7},
                                                     int32_t{2}, unchanged.get(), int32_t{0},
                                                     int32_t{0});
  int failures = reportFailure("AlterColumnDef_2", hr);
  if (SUCCEEDED(hr)) std::printf("  Weight relabelled and shown as F7.2\n");
  return failures;
}

// The bookmarks are read after the records were added and before any are deleted, so they name the
// first three records of the copy.
int changeCopy(void* dataset) {
  int failures = addRecords(dataset);
  int32_t length = 0;
  failures += reportFailure("BookmarkLengthGet",
                            callClient<catalog::kBookmarkLengthGet>(dataset, &length));
  std::vector<uint8_t> bookmarks = firstBookmarks(dataset, 3);
  // The split below needs exactly three bookmarks. With a length of 8 that is 24 bytes: 0 to 7 are
  // locked and updated, 8 to 23 deleted. Testing the length first keeps a negative one out of the
  // conversion.
  if (length <= 0 || bookmarks.size() != static_cast<size_t>(3 * length)) return failures + 1;
  failures += updateLocked(dataset, {bookmarks.begin(), bookmarks.begin() + length});
  failures += deleteRecords(dataset, {bookmarks.begin() + length, bookmarks.end()});
  failures += alterWeight(dataset);

  // Asks for up to 20 rows; a smaller table returns what it has, with the end status.
  failures += readAndPrint(dataset, "read back (bind key 3)", kReadFromFirst, kKeyFormatted, 20);
  // If the steps above succeeded, the live count is one higher than the copy started with: three
  // added, two deleted.
  int32_t logical = 0, physical = 0;
  HRESULT hr = callClient<catalog::kGetRecordCounts2>(dataset, &logical, &physical);
  failures += reportFailure("GetRecordCounts_2", hr);
  if (SUCCEEDED(hr))
    std::printf("  records: %" PRId32 " live of %" PRId32 " stored\n", logical, physical);
  return failures;
}

}  // namespace

int showWrites(host::Host& host, host::HostOwner& owner, host::HostContext& ctx,
               host::DualRuntimeHost& runtime, const host::Table& original) {
  std::printf("\nChanging a copy of the table, %s.%s (open for update, updates need the lock)\n",
              original.spec().library.c_str(), kCopyMember);
  // The copy has to exist before the DataSet can open it.
  copyTable(host, original, kCopyMember);
  harness::DataSetHarness dataset(owner);
  harness::OpenSpec open;
  open.library = original.spec().library;
  open.member = kCopyMember;
  open.openMode = kModeUpdate;
  // This is why updateLocked calls LockRecord before UpdateRecords.
  open.updateNeedsLock = true;
  open.trimCharacterValues = true;
  int32_t rc = dataset.open(ctx, open);
  if (rc != 0) {
    std::printf("  init failed: 0x%08" PRIx32 " %s\n", static_cast<uint32_t>(rc),
                ctx.errorText().c_str());
    // The text has been printed, so the context does not carry the error on.
    ctx.clearError();
    return 1;
  }
  void* copy = nullptr;
  // The interface is a second way into the same DataSet: the harness holds the component, and the
  // client pointer has its own reference to give back.
  rc = runtime.offerInterface(ctx.get(), dataset.reference(), &copy);
  if (rc != 0 || copy == nullptr) {
    std::printf("  offering the V1M1 interface failed: %" PRId32 "\n", rc);
    return 1;
  }
  std::printf("  its own V1M1 interface from the dual-interface runtime\n");

  int failures = changeCopy(copy);
  failures += reportFailure("Close", callClient<catalog::kClose>(copy));
  // Close shuts the DataSet but does not give back the client's reference, so the release follows
  // separately. A count other than zero is treated as a failure below.
  ULONG left = harness::clientRelease(copy);
  std::printf("  closed through the Close slot; interface released (%u references left)\n",
              static_cast<unsigned>(left));
  if (left != 0) ++failures;
  // The DataSet is closed already: the harness only gives back its count.
  if (dataset.close(ctx) != 0 || !dataset.closed()) ++failures;
  return failures;
}

}  // namespace qor::demo
