/*
 * Wraps the DataSet's client interface in C++ types. A ClientDataSet method packs its arguments
 * into SAFEARRAYs and texts, makes the call through v1m1_, passes the HRESULT to check, which
 * throws on failure, and unpacks what came back. Records that are read land in a RecordBlock,
 * which keeps the returned arrays and reaches their elements through precomputed addresses, so one
 * block can serve many reads. Closing drops v1m1_, and apart from close and the destructor the
 * methods do not test for that, so a closed ClientDataSet must not be used for further calls.
 */
#include "qords/client/client_dataset.h"

#include <cinttypes>
#include <cstring>

#include "4_binding/method_descriptions.h"
#include "harness/client_calls.h"
#include "qords/client/command_error.h"
#include "qords/client/session.h"

namespace qor::qords {

using harness::callClient;
using harness::ClientArray;
using harness::ClientText;

namespace {

// An out array's elements as bytes, or null for none.
const uint8_t* dataOf(const ClientArray& array) {
  return array.get() ? static_cast<const uint8_t*>(array.get()->pvData) : nullptr;
}

// The address of element (r, c) of a matrix, or of element r of a vector.
const uint8_t* elementAddress(SAFEARRAY* array, LONG r, LONG c) {
  // For a vector only the first index counts, so callers may pass any value for c.
  LONG indices[2] = {r, c};
  void* element = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(array, indices, &element))) return nullptr;
  return static_cast<const uint8_t*>(element);
}

}  // namespace

// --- RecordBlock ---

RecordBlock::~RecordBlock() {
  // Forgets the element addresses while the arrays they point into still exist, since members are
  // destroyed only after this body.
  texts_.unmap();
  numbers_.unmap();
  codes_.unmap();
}

// Measures the layout instead of assuming it: the strides are the byte distances from element (0,
// 0) to its neighbours in the next row and the next column. With a single row or column there is
// no neighbour to ask for, and the stride stays 0.
void RecordBlock::Matrix::map(int32_t rows) {
  unmap();
  // Set before the early return, so a matrix without rows still reports how many columns it has.
  columns = array.dimensions() == 2 ? array.extent(2) : 0;
  if (rows == 0 || columns == 0) return;
  const uint8_t* first = elementAddress(array.get(), 0, 0);
  base = first;
  rowStride = rows > 1 ? elementAddress(array.get(), 1, 0) - first : 0;
  columnStride = columns > 1 ? elementAddress(array.get(), 0, 1) - first : 0;
}

void RecordBlock::Matrix::unmap() {
  base = nullptr;
  rowStride = columnStride = 0;
}

// Makes the arrays that read has just swapped in usable. The row count must be settled before the
// matrices are mapped, because map needs it. It comes from the text matrix, or from the numeric
// one when the text matrix is absent or has no rows; codes and bookmarks alone do not make rows.
void RecordBlock::adopt(int32_t status, int32_t bookmarkLength) {
  status_ = status;
  bookmarkLength_ = bookmarkLength;
  rows_ = texts_.array.dimensions() == 2 ? texts_.array.extent(1) : 0;
  if (rows_ == 0 && numbers_.array.dimensions() == 2) rows_ = numbers_.array.extent(1);
  texts_.map(rows_);
  numbers_.map(rows_);
  codes_.map(rows_);
  textColumns_ = texts_.columns;
  numericColumns_ = numbers_.columns;
  // Bookmarks lie end to end, so 3 rows of 8 bytes need an array of at least 24. A shorter one is
  // not used, and bookmark then returns null for every row.
  bookmarkBytes_ = bookmarks_.extent(1) >= rows_ * bookmarkLength ? dataOf(bookmarks_) : nullptr;
}

std::string RecordBlock::text(int32_t r, int32_t c) const {
  BSTR value = *static_cast<const BSTR*>(texts_.at(r, c));
  // The BSTR still belongs to the matrix; the caller gets a string of its own that outlives the
  // next read into this block.
  return harness::narrow(value);
}

double RecordBlock::number(int32_t r, int32_t j) const {
  return *static_cast<const double*>(numbers_.at(r, j));
}

uint8_t RecordBlock::code(int32_t r, int32_t j) const {
  // Without a code matrix, or for a column beyond it, a number counts as present.
  if (codes_.base == nullptr || j >= codes_.columns) return kNotMissing;
  return *static_cast<const uint8_t*>(codes_.at(r, j));
}

const uint8_t* RecordBlock::bookmark(int32_t r) const {
  // Points into the block's own array, so the bytes must be copied if they are to be kept past the
  // next read.
  return bookmarkBytes_ ? bookmarkBytes_ + r * bookmarkLength_ : nullptr;
}

int32_t RecordBlock::recordNumber(int32_t r) const {
  const uint8_t* bytes = bookmark(r);
  // 0 stands for no number, which cannot clash with a request to bookmarkOf, as that accepts
  // numbers from 1 up.
  if (bytes == nullptr || bookmarkLength_ < 4) return 0;
  // The first four bytes hold the number with the lowest byte first: 2C 01 00 00 gives 44 + 256 =
  // 300. Widening to uint32_t before shifting keeps a high top byte from overflowing a signed int.
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

// --- ClientDataSet ---

ClientDataSet::ClientDataSet(Session& session, TableName name,
                             std::unique_ptr<harness::DataSetHarness> dataset, void* v1m1)
    : session_(session), name_(std::move(name)), dataset_(std::move(dataset)), v1m1_(v1m1) {}

ClientDataSet::~ClientDataSet() {
  // close has already done the work when the pointer is null, so an explicit close followed by
  // destruction closes once.
  if (v1m1_ == nullptr) return;
  callClient<catalog::kClose>(v1m1_);
  // A destructor has nobody to report to, so the result and its description are dropped; call
  // close to learn of a failure.
  harness::takeErrorDescription();
  harness::clientRelease(v1m1_);
  v1m1_ = nullptr;
  dataset_->close(session_.context());
  session_.afterCall();
}

void ClientDataSet::check(const char* method, HRESULT result) {
  // Runs before the result is looked at, so the session gets its turn after failed calls too.
  session_.afterCall();
  if (SUCCEEDED(result)) return;
  std::string description = harness::takeErrorDescription();
  // With no description to show, the message falls back to the method and code, as in "LabelSet
  // failed (0x80004005)".
  if (description.empty()) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed (0x%08" PRIX32 ")", method,
                  static_cast<uint32_t>(result));
    description = text;
  }
  throw refused(name_.text() + ": " + description);
}

// Gathers the properties through one call each. The first failure throws out of check, so the
// caller gets a full set or none.
TableProperties ClientDataSet::properties() {
  TableProperties p;
  ClientText name, label, type, compression;
  check("NameGet", callClient<catalog::kNameGet>(v1m1_, name.out()));
  check("LabelGet", callClient<catalog::kLabelGet>(v1m1_, label.out()));
  check("TypeGet", callClient<catalog::kTypeGet>(v1m1_, type.out()));
  check("CompressionRoutineGet",
        callClient<catalog::kCompressionRoutineGet>(v1m1_, compression.out()));
  p.name = name.narrow();
  p.label = label.narrow();
  p.type = type.narrow();
  p.compression = compression.narrow();
  check("DateCreatedGet", callClient<catalog::kDateCreatedGet>(v1m1_, &p.created));
  check("DateModifiedGet", callClient<catalog::kDateModifiedGet>(v1m1_, &p.modified));
  check("RecordLengthGet", callClient<catalog::kRecordLengthGet>(v1m1_, &p.recordLength));
  check("BookmarkLengthGet", callClient<catalog::kBookmarkLengthGet>(v1m1_, &p.bookmarkLength));
  VARIANT_BOOL indexed = VARIANT_FALSE, addressable = VARIANT_FALSE;
  check("IsIndexedGet", callClient<catalog::kIsIndexedGet>(v1m1_, &indexed));
  check("IsOffsetAddressableGet", callClient<catalog::kIsOffsetAddressableGet>(v1m1_, &addressable));
  // VARIANT_TRUE is -1, not 1, so the flags are compared with VARIANT_FALSE.
  p.indexed = indexed != VARIANT_FALSE;
  p.offsetAddressable = addressable != VARIANT_FALSE;
  std::tie(p.logicalCount, p.physicalCount) = counts();
  return p;
}

std::pair<int32_t, int32_t> ClientDataSet::counts() {
  int32_t logical = 0, physical = 0;
  check("GetRecordCounts_2", callClient<catalog::kGetRecordCounts2>(v1m1_, &logical, &physical));
  return {logical, physical};
}

int32_t ClientDataSet::bookmarkLength() {
  int32_t length = 0;
  check("BookmarkLengthGet", callClient<catalog::kBookmarkLengthGet>(v1m1_, &length));
  return length;
}

std::vector<ColumnDefinition> ClientDataSet::columns() {
  SAFEARRAY* everyColumn = nullptr;  // no inclusion mask: every visible column
  int32_t count = 0;
  // These are parallel arrays: element i of each describes the same column, and count says how
  // many there are.
  ClientArray names, types, lengths, labels, formats, formatWidths, formatDecimals, shown,
      informats, informatWidths, informatDecimals, sortedBy;
  check("GetColumnDefs",
        callClient<catalog::kGetColumnDefs>(
            v1m1_, &everyColumn, &count, names.out(), types.out(), lengths.out(), labels.out(),
            formats.out(), formatWidths.out(), formatDecimals.out(), shown.out(),
            informats.out(), informatWidths.out(), informatDecimals.out(), sortedBy.out()));
  std::vector<ColumnDefinition> columns(count);
  for (int32_t i = 0; i < count; ++i) {
    ColumnDefinition& c = columns[i];
    c.name = names.text(i);
    // Any nonzero type means a character column, zero a numeric one.
    c.character = types.at<int32_t>(i) != 0;
    c.length = lengths.at<int32_t>(i);
    c.label = labels.text(i);
    c.format = formats.text(i);
    c.formatWidth = formatWidths.at<int16_t>(i);
    c.formatDecimals = formatDecimals.at<int16_t>(i);
    c.formattedLength = shown.at<int16_t>(i);
    c.informat = informats.text(i);
    c.informatWidth = informatWidths.at<int16_t>(i);
    c.informatDecimals = informatDecimals.at<int16_t>(i);
    c.sortedBy = sortedBy.at<uint8_t>(i);
  }
  return columns;
}

int32_t ClientDataSet::project(const Projection& projection) {
  // The ClientArrays stay named locals because the call gets only the addresses of the raw
  // pointers taken from them, which must remain valid until it returns.
  ClientArray columns(harness::shortVector(projection.columns));
  ClientArray names(harness::textVector(projection.formatNames));
  ClientArray widths(harness::shortVector(projection.formatWidths));
  ClientArray decimals(harness::shortVector(projection.formatDecimals));
  SAFEARRAY* columnsIn = columns.get();
  SAFEARRAY* namesIn = names.get();
  SAFEARRAY* widthsIn = widths.get();
  SAFEARRAY* decimalsIn = decimals.get();
  SAFEARRAY* none = nullptr;
  int32_t key = 0, status = 0;
  check("ProjectColumns",
        callClient<catalog::kProjectColumns>(
            v1m1_, static_cast<int32_t>(projection.columns.size()), &columnsIn, &namesIn,
            &widthsIn, &decimalsIn, &none, &none, &none, &key, &status));
  // The call can succeed and still refuse the projection through its status, so passing check is
  // not enough to trust the key.
  if (status != 0) {
    throw refused(name_.text() + ": ProjectColumns refused the columns or formats (status " +
                  std::to_string(status) + ")");
  }
  return key;
}

// Fills the block, replacing what it held. The results arrive in locals and are swapped in only
// after check has passed, so a failed call leaves the old arrays where they were.
void ClientDataSet::read(const ReadRequest& request, RecordBlock& block) {
  ClientArray position(request.position.empty() ? nullptr
                                                 : harness::byteVector(request.position));
  SAFEARRAY* positionIn = position.get();
  // The matrices lose their addresses before the call, so after an exception the block must not be
  // read until another read into it succeeds.
  block.texts_.unmap();
  block.numbers_.unmap();
  block.codes_.unmap();
  int32_t status = 0;
  ClientArray texts, numbers, codes, bookmarks;
  check("ReadRecords_2", callClient<catalog::kReadRecords2>(
                             v1m1_, request.flags, request.key, &positionIn, request.rows,
                             request.offset, texts.out(), numbers.out(), codes.out(),
                             bookmarks.out(), &status));
  // The previous arrays move into the locals and go out of scope with them at the end of this
  // read.
  std::swap(*block.texts_.array.out(), *texts.out());
  std::swap(*block.numbers_.array.out(), *numbers.out());
  std::swap(*block.codes_.array.out(), *codes.out());
  std::swap(*block.bookmarks_.out(), *bookmarks.out());
  // The length is needed only if bookmarks were asked for and some came back; otherwise 0 is
  // passed and no call is spent on it.
  int32_t length = (request.flags & kWithBookmarks) != 0 && block.bookmarks_.extent(1) > 0
                       ? knownBookmarkLength()
                       : 0;
  block.adopt(status, length);
}

int32_t ClientDataSet::knownBookmarkLength() {
  // A negative length means not asked yet. The answer is kept, so reading block after block asks
  // the module once.
  if (bookmarkLength_ < 0) bookmarkLength_ = bookmarkLength();
  return bookmarkLength_;
}

// Finds the bookmark of a record by its number, or nothing when no live record has it. This takes
// one read when the number is the first live record's own and two when it lies further on.
std::optional<std::vector<uint8_t>> ClientDataSet::bookmarkOf(int32_t number) {
  if (number < 1) return std::nullopt;
  // An offset from the first record names a record number: the first live
  // record's number plus the offset. So the first read finds that number.
  ReadRequest first;
  first.flags = kFromFirst | kWithBookmarks;
  first.key = kStoredKey;
  first.rows = 1;
  RecordBlock block;
  read(first, block);
  if (block.rows() != 1) return std::nullopt;
  int32_t firstNumber = block.recordNumber(0);
  // No live record comes before the first one, so a smaller number needs no second read.
  if (number < firstNumber) return std::nullopt;
  if (number > firstNumber) {
    ReadRequest at = first;
    // If the first live record is number 3 and number 10 is wanted, the offset is 7.
    at.offset = number - firstNumber;
    read(at, block);
    // The record that comes back may be a different one or none at all, so its own number decides.
    if (block.rows() != 1 || block.recordNumber(0) != number) return std::nullopt;
  }
  const uint8_t* bytes = block.bookmark(0);
  return std::vector<uint8_t>(bytes, bytes + block.bookmarkLength());
}

// Adds the rows in values and returns their bookmarks end to end in one vector, which is empty
// when the call handed none back. A kind of column the rows do not have is passed as a null array,
// not as a matrix without columns.
std::vector<uint8_t> ClientDataSet::add(int32_t key, const RecordValues& values) {
  ClientArray texts(harness::textMatrix(values.rows, values.textColumns, values.texts));
  ClientArray numbers(values.numericColumns == 0
                          ? nullptr
                          : harness::doubleMatrix(values.rows, values.numericColumns,
                                                  values.numbers));
  ClientArray codes(values.numericColumns == 0
                        ? nullptr
                        : harness::byteMatrix(values.rows, values.numericColumns, values.codes));
  SAFEARRAY* textsIn = values.textColumns == 0 ? nullptr : texts.get();
  SAFEARRAY* numbersIn = numbers.get();
  SAFEARRAY* codesIn = codes.get();
  ClientArray bookmarks;
  int32_t status = 0;
  // Numbers and codes go before texts here, while ReadRecords_2 and LockRecord return texts first;
  // keep to each method's own order.
  check("AddRecords", callClient<catalog::kAddRecords>(v1m1_, key, &numbersIn, &codesIn,
                                                       &textsIn, bookmarks.out(), &status));
  std::vector<uint8_t> bytes;
  const uint8_t* data = dataOf(bookmarks);
  if (data != nullptr) bytes.assign(data, data + bookmarks.extent(1));
  return bytes;
}

// Locks the record the bookmark names. The call also returns the record's values, which are
// dropped with the local arrays, so a caller that wants them must read the record itself.
void ClientDataSet::lock(const std::vector<uint8_t>& bookmark) {
  ClientArray position(harness::byteVector(bookmark));
  SAFEARRAY* positionIn = position.get();
  ClientArray texts, numbers, codes;
  check("LockRecord", callClient<catalog::kLockRecord>(v1m1_, int32_t{0}, kStoredKey, &positionIn,
                                                       texts.out(), numbers.out(), codes.out()));
}

// Rewrites the records named by the bookmarks, taking row r of each matrix for one record. The
// changed matrices have the same shape as the values they go with, one byte per value. An
// exception means that the call itself failed; outcomes of single records come back in the result,
// so callers must look at its status and recordStatus.
BlockWriteResult ClientDataSet::update(const std::vector<uint8_t>& bookmarks, int32_t key,
                                       const RecordValues& values) {
  ClientArray named(harness::byteVector(bookmarks));
  ClientArray numberChanged(
      harness::byteMatrix(values.rows, values.numericColumns, values.numberChanged));
  ClientArray numbers(harness::doubleMatrix(values.rows, values.numericColumns, values.numbers));
  ClientArray codes(harness::byteMatrix(values.rows, values.numericColumns, values.codes));
  ClientArray textChanged(harness::byteMatrix(values.rows, values.textColumns, values.textChanged));
  ClientArray texts(harness::textMatrix(values.rows, values.textColumns, values.texts));
  SAFEARRAY* namedIn = named.get();
  SAFEARRAY* numberChangedIn = numberChanged.get();
  SAFEARRAY* numbersIn = numbers.get();
  SAFEARRAY* codesIn = codes.get();
  SAFEARRAY* textChangedIn = textChanged.get();
  SAFEARRAY* textsIn = texts.get();
  ClientArray recordStatus;
  BlockWriteResult result;
  check("UpdateRecords",
        callClient<catalog::kUpdateRecords>(v1m1_, &namedIn, key, &numberChangedIn, &numbersIn,
                                            &codesIn, &textChangedIn, &textsIn, &result.status,
                                            recordStatus.out()));
  for (int32_t i = 0; i < recordStatus.extent(1); ++i)
    result.recordStatus.push_back(recordStatus.at<int32_t>(i));
  return result;
}

// Reports as update does: check throws for a failed call, and the per-record outcomes are left for
// the caller to inspect.
BlockWriteResult ClientDataSet::remove(const std::vector<uint8_t>& bookmarks) {
  ClientArray named(harness::byteVector(bookmarks));
  SAFEARRAY* namedIn = named.get();
  ClientArray recordStatus;
  BlockWriteResult result;
  check("DeleteRecords", callClient<catalog::kDeleteRecords>(v1m1_, &namedIn, &result.status,
                                                             recordStatus.out()));
  for (int32_t i = 0; i < recordStatus.extent(1); ++i)
    result.recordStatus.push_back(recordStatus.at<int32_t>(i));
  return result;
}

void ClientDataSet::alter(const std::string& column, const ColumnChange& change) {
  ClientText name(column), newName(change.newName), label(change.label), format(change.format),
      informat(change.informat);
  // Every field of the change is sent, the untouched ones included. The braces around the widths
  // and decimals allow only conversions that lose nothing, so a field given a wider type would
  // stop compiling here instead of being cut short.
  check("AlterColumnDef_2",
        callClient<catalog::kAlterColumnDef2>(
            v1m1_, name.get(), newName.get(), label.get(), format.get(),
            int32_t{change.formatWidth}, int32_t{change.formatDecimals}, informat.get(),
            int32_t{change.informatWidth}, int32_t{change.informatDecimals}));
}

void ClientDataSet::setLabel(const std::string& label) {
  ClientText text(label);
  check("LabelSet", callClient<catalog::kLabelSet>(v1m1_, text.get()));
}

void ClientDataSet::setType(const std::string& type) {
  ClientText text(type);
  check("TypeSet", callClient<catalog::kTypeSet>(v1m1_, text.get()));
}

void ClientDataSet::changeMode(int32_t mode) {
  // The mode goes through unchecked; an unsuitable one shows up only as a failed call.
  check("ChangeMode", callClient<catalog::kChangeMode>(v1m1_, mode));
}

// Closes like the destructor but reports a failure. Calling it again does nothing.
void ClientDataSet::close() {
  if (v1m1_ == nullptr) return;
  HRESULT result = callClient<catalog::kClose>(v1m1_);
  // Taken straight after the failed call, before the release and the closing steps below can make
  // calls of their own.
  std::string description = FAILED(result) ? harness::takeErrorDescription() : std::string();
  harness::clientRelease(v1m1_);
  v1m1_ = nullptr;
  dataset_->close(session_.context());
  session_.afterCall();
  // Thrown last, when everything is released and v1m1_ is null, so the destructor will not close a
  // second time.
  if (FAILED(result)) {
    throw refused(name_.text() + ": " +
                  (description.empty() ? std::string("Close failed") : description));
  }
}

}  // namespace qor::qords
