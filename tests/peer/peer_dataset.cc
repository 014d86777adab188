/*
 * Carries out record operations as gate calls that share one pattern: build the input arrays, call
 * the gate, copy what it delivered into plain values, and let a common ending collect the outcome
 * and reset the context. Callers name records by number while the gates take bookmarks, so two
 * helpers convert between them. Both rely on what a successful open stores, the table's name and
 * the bookmark length, so opening has to come first. Arrays are released by a scope object, also
 * on early returns.
 */
#include "tests/peer/peer_dataset.h"

#include <deque>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"

namespace qor::peer {

namespace {

// Rows asked for by each ReadRecords of readAll.
constexpr int32_t kReadBlock = 500;

// Gives back the arrays a call was given and delivered, whatever happens to
// the call. Slots stay where they are as more are added.
class Outputs {
 public:
  explicit Outputs(host::HostContext& ctx) : ctx_(ctx) {}
  // Runs after the return expression has been evaluated, so finish has already ended the call when
  // the arrays are released. Slots the gate left null are skipped.
  ~Outputs() {
    for (ContextArray* array : arrays_)
      if (array != nullptr) ctx_.release(array);
  }
  // Hands out the address of a null entry for the gate to fill. Whatever it stores there is
  // released with the rest.
  ContextArray** slot() { return &arrays_.emplace_back(nullptr); }
  // Registers an input as soon as it is built, so it is released even if building a later one
  // throws.
  ContextArray* input(ContextArray* array) { return arrays_.emplace_back(array); }

 private:
  host::HostContext& ctx_;
  // Growing a deque at its end keeps references to its elements valid. A vector could reallocate
  // and leave addresses from slot() pointing at freed memory.
  std::deque<ContextArray*> arrays_;
};

}  // namespace

PeerDataSet::PeerDataSet(host::Host& host, host::HostContext& ctx)
    : host_(host), ctx_(ctx), dataset_(host.callOwner()) {}

// The outcome is dropped here. A data set that was closed explicitly passes through without a
// second gate call.
PeerDataSet::~PeerDataSet() { close(); }

// Copies the status and error text before ending the call and clearing the status. Leaving the
// status at 0 matters to methods such as lock and add, which do not clear it themselves before
// their gate call.
CallOutcome PeerDataSet::finish(int32_t result) {
  CallOutcome outcome{result, ctx_->status, ctx_.errorText()};
  ctx_.endCall();
  ctx_->status = 0;
  return outcome;
}

CallOutcome PeerDataSet::open(const TableName& table, int32_t openMode, bool updateNeedsLock) {
  ctx_->status = 0;
  int32_t rc = dataset_.open(ctx_, harness::OpenSpec{.library = table.library,
                                                     .member = table.member,
                                                     .openMode = openMode,
                                                     .updateNeedsLock = updateNeedsLock,
                                                     .trimCharacterValues = true});
  CallOutcome opened = finish(rc);
  if (!opened.ok()) return opened;
  table_ = table;
  // The length is the distance in bytes between bookmarks in an array, which numberOf needs. It is
  // a gate call of its own, so the opening call is finished first and this one's outcome is
  // reported separately.
  rc = dataset_.callGate<BookmarkLengthGetMethod>(ctx_, &bookmarkLength_);
  return finish(rc);
}

CallOutcome PeerDataSet::close() {
  // Closing twice is allowed: the default outcome has result 0 and counts as ok.
  if (dataset_.closed()) return CallOutcome{};
  ctx_->status = 0;
  int32_t rc = dataset_.close(ctx_);
  // Forgotten even when the close fails, so bookmarksOf finds no table afterwards.
  table_.reset();
  return finish(rc);
}

// Lays the bookmarks end to end in the order of the numbers, without separators: if each had 8
// bytes, the second would start at byte 8. With no open table or one the engine cannot find, the
// array is built from no bytes. The caller has to release the result, which the methods here do
// through Outputs.
ContextArray* PeerDataSet::bookmarksOf(const std::vector<int32_t>& numbers) {
  std::vector<uint8_t> bytes;
  host::Table* table =
      table_ ? host_.engine().findTable(table_->library, table_->member) : nullptr;
  for (int32_t number : numbers) {
    if (table == nullptr) break;
    std::vector<uint8_t> one = table->bookmark(number);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return ctx_.bytes(bytes);
}

// The row is widened before multiplying so that the offset cannot overflow 32 bits. Joining single
// bytes works for any alignment and byte order of the machine: 2C 01 00 00 gives 0x12C, which is
// 300.
int32_t PeerDataSet::numberOf(const ContextArray* bookmarks, int32_t row) const {
  // A bookmark starts with the record's number, a little-endian word.
  const uint8_t* at = elements<uint8_t>(bookmarks) + static_cast<size_t>(row) * bookmarkLength_;
  return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                              uint32_t{at[3]} << 24);
}

CallOutcome PeerDataSet::lock(int32_t number, Record* record) {
  Outputs outputs(ctx_);
  ContextArray* start = outputs.input(bookmarksOf({number}));
  ContextArray** characters = outputs.slot();
  ContextArray** numbers = outputs.slot();
  ContextArray** codes = outputs.slot();
  int32_t rc = dataset_.callGate<LockRecordMethod>(ctx_, 0, kKeyStored, start, characters,
                                                   numbers, codes);
  // The record is written only when the call succeeded and delivered both arrays. Otherwise the
  // caller's record stays as it was.
  if (rc == 0 && *characters != nullptr && *numbers != nullptr) {
    // The text pointer may be null, and building a std::string from null is undefined, so null
    // becomes an empty name.
    const char* name = elements<char*>(*characters)[0];
    *record = Record{number, name != nullptr ? name : "", elements<double>(*numbers)[0]};
  }
  return finish(rc);
}

CallOutcome PeerDataSet::readAll(std::vector<Record>* records) {
  records->clear();
  // Only the first pass asks to start from the first record. With 1200 live records and no writer
  // in between, full blocks of 500 would be followed by one of 200, which ends the loop.
  for (int32_t flags = kReadFromFirst | kReadBookmarks;; flags = kReadBookmarks) {
    // Declared inside the loop so that each block's arrays are released before the next block is
    // read.
    Outputs outputs(ctx_);
    ContextArray** characters = outputs.slot();
    ContextArray** numbers = outputs.slot();
    ContextArray** codes = outputs.slot();
    ContextArray** bookmarks = outputs.slot();
    int32_t status = 0;
    // No start bookmark: the first block from the first record, the
    // others from where the one before ended.
    int32_t rc = dataset_.callGate<ReadRecordsMethod>(ctx_, flags, kKeyStored, nullptr, kReadBlock,
                                                      0, characters, numbers, codes, bookmarks,
                                                      &status);
    // Ends the call before the rows are copied. The arrays stay usable because outputs holds them
    // until the end of this pass.
    CallOutcome outcome = finish(rc);
    // Records from earlier blocks remain in the caller's vector when a later block fails.
    if (!outcome.ok()) return outcome;
    // No character array counts as zero rows, which also ends the loop below.
    int32_t rows = *characters != nullptr ? (*characters)->firstExtent : 0;
    for (int32_t row = 0; row < rows; ++row) {
      const char* name = elements<char*>(*characters)[elementIndex(*characters, row, 0)];
      double value = elements<double>(*numbers)[elementIndex(*numbers, row, 0)];
      records->push_back(Record{numberOf(*bookmarks, row), name != nullptr ? name : "", value});
    }
    // Either sign of the end is enough. A last block of exactly 500 rows that does not report the
    // end leads to one more read.
    if (status == kReadEndedAtEnd || rows < kReadBlock) return outcome;
  }
}

CallOutcome PeerDataSet::add(const std::vector<Record>& records, std::vector<int32_t>* numbers) {
  numbers->clear();
  std::vector<std::optional<std::string>> names;
  std::vector<double> values;
  // Both columns are filled in the same order, so row i of each matrix belongs to records[i]. The
  // record's own number is not used.
  for (const Record& record : records) {
    names.push_back(record.name);
    values.push_back(record.value);
  }
  auto rows = static_cast<int32_t>(records.size());
  Outputs outputs(ctx_);
  ContextArray* numeric = outputs.input(ctx_.doubleMatrix(rows, 1, values));
  ContextArray* character = outputs.input(ctx_.textMatrix(rows, 1, names));
  ContextArray** bookmarks = outputs.slot();
  int32_t status = 0;
  int32_t rc = dataset_.callGate<AddRecordsMethod>(ctx_, kKeyStored, numeric, nullptr, character,
                                                   bookmarks, &status);
  // The array's extent is in bytes, so 24 bytes with a length of 8 mean three records. The length
  // test prevents a division by zero when no length has been stored.
  if (*bookmarks != nullptr && bookmarkLength_ > 0) {
    for (int32_t row = 0; row < (*bookmarks)->firstExtent / bookmarkLength_; ++row)
      numbers->push_back(numberOf(*bookmarks, row));
  }
  return finish(rc);
}

CallOutcome PeerDataSet::update(const std::vector<Record>& records, ChangeOutcome* change) {
  std::vector<int32_t> targets;
  std::vector<std::optional<std::string>> names;
  std::vector<double> values;
  // The three lists stay parallel: row i of the bookmarks, values and names describes the same
  // record, and the codes are handed back in the order the gate delivers them.
  for (const Record& record : records) {
    targets.push_back(record.number);
    names.push_back(record.name);
    values.push_back(record.value);
  }
  auto rows = static_cast<int32_t>(records.size());
  Outputs outputs(ctx_);
  ContextArray* marks = outputs.input(bookmarksOf(targets));
  ContextArray* numeric = outputs.input(ctx_.doubleMatrix(rows, 1, values));
  ContextArray* character = outputs.input(ctx_.textMatrix(rows, 1, names));
  ContextArray** recordStatus = outputs.slot();
  *change = ChangeOutcome{};
  // No change flags: every cell is written; no missing-value codes.
  int32_t rc = dataset_.callGate<UpdateRecordsMethod>(ctx_, marks, kKeyStored, nullptr, numeric,
                                                      nullptr, nullptr, character,
                                                      &change->methodStatus, recordStatus);
  // Codes are copied out because the array is released on return. Without an array the list stays
  // empty.
  if (*recordStatus != nullptr) {
    const int32_t* codes = elements<int32_t>(*recordStatus);
    change->codes.assign(codes, codes + (*recordStatus)->firstExtent);
  }
  return finish(rc);
}

// Works like update but sends bookmarks alone, as a deletion needs no cell values.
CallOutcome PeerDataSet::remove(const std::vector<int32_t>& numbers, ChangeOutcome* change) {
  Outputs outputs(ctx_);
  ContextArray* marks = outputs.input(bookmarksOf(numbers));
  ContextArray** recordStatus = outputs.slot();
  *change = ChangeOutcome{};
  int32_t rc = dataset_.callGate<DeleteRecordsMethod>(ctx_, marks, &change->methodStatus,
                                                      recordStatus);
  if (*recordStatus != nullptr) {
    const int32_t* codes = elements<int32_t>(*recordStatus);
    change->codes.assign(codes, codes + (*recordStatus)->firstExtent);
  }
  return finish(rc);
}

// The gate call is the argument of finish, so it has returned before the status and error text are
// collected. The two label methods below do the same.
CallOutcome PeerDataSet::changeMode(int32_t mode) {
  return finish(dataset_.callGate<ChangeModeMethod>(ctx_, mode));
}

CallOutcome PeerDataSet::relabelColumn(const std::string& column, const std::string& label) {
  // Empty texts change nothing: only the label.
  return finish(dataset_.callGate<AlterColumnDefMethod>(ctx_, column.c_str(), "", label.c_str(),
                                                        "", 0, 0, "", 0, 0));
}

CallOutcome PeerDataSet::setLabel(const std::string& label) {
  return finish(dataset_.callGate<LabelSetMethod>(ctx_, label.c_str()));
}

}  // namespace qor::peer
