#pragma once
// One DataSet as a client program holds it: every call goes through the
// V1M1 function table of the interface the host's dual-interface runtime
// handed out, with client strings, arrays and HRESULTs. A failed call throws
// a refusal (exit code 2) with the DataSet's own error text where it left
// one in the thread's error information.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/client_values.h"
#include "harness/dataset_harness.h"
#include "qords/client/table_name.h"

namespace qor::qords {

class Session;

// A column as GetColumnDefs describes it, and as create defines it.
struct ColumnDefinition {
  std::string name;
  bool character = false;
  int32_t length = 8;
  std::string label;
  std::string format;  // name only; width and decimals apart
  int16_t formatWidth = 0;
  int16_t formatDecimals = 0;
  int16_t formattedLength = 0;  // width of the column's formatted text
  std::string informat;
  int16_t informatWidth = 0;
  int16_t informatDecimals = 0;
  uint8_t sortedBy = 0;
};

struct TableProperties {
  std::string name;
  std::string label;
  std::string type;
  std::string compression;
  double created = 0;   // client DATE: days since 30 December 1899
  double modified = 0;
  int32_t recordLength = 0;
  int32_t bookmarkLength = 0;
  bool indexed = false;
  bool offsetAddressable = false;
  int32_t logicalCount = 0;   // live records
  int32_t physicalCount = 0;  // stored records, deleted ones included
};

// The bits of ReadRecords_2's flags.
constexpr int32_t kWithBookmarks = 1;
constexpr int32_t kWithMissingCodes = 2;
constexpr int32_t kFromFirst = 4;
constexpr int32_t kFromLast = 8;
constexpr int32_t kSkip = 16;
// ReadRecords_2's status: the block ended at the end or the beginning.
constexpr int32_t kEndedAtBeginning = 2;
constexpr int32_t kEndedAtEnd = 3;
// The predefined bind keys: stored values, formatted texts.
constexpr int32_t kStoredKey = 2;
constexpr int32_t kFormattedKey = 3;
// Missing-value code bytes: a value, ".", "_", "A" to "Z".
constexpr uint8_t kNotMissing = 127;
constexpr uint8_t kMissingDot = 32;
constexpr uint8_t kMissingUnderscore = 16;
constexpr uint8_t kMissingA = 33;
// Per-record statuses of UpdateRecords and DeleteRecords: the record is locked.
constexpr int32_t kRecordLockedStatus = 6;

// One ReadRecords_2 call.
struct ReadRequest {
  int32_t flags = 0;
  int32_t key = kFormattedKey;
  std::vector<uint8_t> position;  // a bookmark to start at, or none
  int32_t rows = 1000;            // negative: backward
  int32_t offset = 0;
};

// The client arrays of one block read, with their elements reached directly
// (the strides are asked of the arrays once, not per element).
class RecordBlock {
 public:
  RecordBlock() = default;
  ~RecordBlock();
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  int32_t rows() const { return rows_; }
  int32_t textColumns() const { return textColumns_; }
  int32_t numericColumns() const { return numericColumns_; }
  int32_t status() const { return status_; }
  int32_t bookmarkLength() const { return bookmarkLength_; }

  // Text (r, c) as Latin-1 bytes.
  std::string text(int32_t r, int32_t c) const;
  double number(int32_t r, int32_t j) const;
  // The missing-value code of number (r, j); kNotMissing without codes.
  uint8_t code(int32_t r, int32_t j) const;
  const uint8_t* bookmark(int32_t r) const;
  // The record number the host's bookmark of row r names (its first four
  // bytes, little-endian); 0 without bookmarks.
  int32_t recordNumber(int32_t r) const;

 private:
  friend class ClientDataSet;
  // Takes over the call's arrays; makes the strides.
  void adopt(int32_t status, int32_t bookmarkLength);

  struct Matrix {
    harness::ClientArray array;
    const uint8_t* base = nullptr;
    ptrdiff_t rowStride = 0;
    ptrdiff_t columnStride = 0;
    int32_t columns = 0;
    void map(int32_t rows);
    void unmap();
    const void* at(int32_t r, int32_t c) const { return base + r * rowStride + c * columnStride; }
  };
  Matrix texts_;
  Matrix numbers_;
  Matrix codes_;
  harness::ClientArray bookmarks_;
  const uint8_t* bookmarkBytes_ = nullptr;
  int32_t rows_ = 0;
  int32_t textColumns_ = 0;
  int32_t numericColumns_ = 0;
  int32_t status_ = 0;
  int32_t bookmarkLength_ = 0;
};

// The columns and formats of a user bind key (ProjectColumns): 1-based
// visible column numbers, and per column a display format to use instead of
// its own (no name: its own).
struct Projection {
  std::vector<int16_t> columns;
  std::vector<std::optional<std::string>> formatNames;
  std::vector<int16_t> formatWidths;
  std::vector<int16_t> formatDecimals;
};

// Values of records to add or rewrite, row by row in the layout of the bind
// key: key 2 has the character columns in `texts` and the numeric ones in
// `numbers` and `codes`; key 3 has every column in `texts`.
struct RecordValues {
  int32_t rows = 0;
  int32_t textColumns = 0;
  int32_t numericColumns = 0;
  std::vector<std::optional<std::string>> texts;
  std::vector<double> numbers;
  std::vector<uint8_t> codes;
  // UpdateRecords only: 1 for a value that changes, 0 for one left alone.
  std::vector<uint8_t> textChanged;
  std::vector<uint8_t> numberChanged;
};

// What a block write did to each record (UpdateRecords, DeleteRecords).
struct BlockWriteResult {
  int32_t status = 0;
  std::vector<int32_t> recordStatus;
};

class ClientDataSet {
 public:
  // Takes the DataSet the creator opened and its client interface.
  ClientDataSet(Session& session, TableName name,
                std::unique_ptr<harness::DataSetHarness> dataset, void* v1m1);
  // Closes the DataSet if it is still open (errors are not reported then).
  ~ClientDataSet();
  ClientDataSet(const ClientDataSet&) = delete;
  ClientDataSet& operator=(const ClientDataSet&) = delete;

  const TableName& name() const { return name_; }

  TableProperties properties();
  std::vector<ColumnDefinition> columns();
  // Live and stored records (GetRecordCounts_2).
  std::pair<int32_t, int32_t> counts();
  int32_t bookmarkLength();

  // A new bind key for the projection.
  int32_t project(const Projection& projection);
  // Reads one block into `block` (its previous arrays are given back).
  void read(const ReadRequest& request, RecordBlock& block);
  // The bookmark of record `number`, or none when it is not a live record.
  std::optional<std::vector<uint8_t>> bookmarkOf(int32_t number);

  // AddRecords: the new records' bookmarks, one after the other.
  std::vector<uint8_t> add(int32_t key, const RecordValues& values);
  // LockRecord on one record (stored values); throws when it is refused.
  void lock(const std::vector<uint8_t>& bookmark);
  BlockWriteResult update(const std::vector<uint8_t>& bookmarks, int32_t key,
                          const RecordValues& values);
  BlockWriteResult remove(const std::vector<uint8_t>& bookmarks);

  // AlterColumnDef_2; an empty text or a negative number leaves that part.
  struct ColumnChange {
    std::string newName;
    std::string label;
    std::string format;
    int16_t formatWidth = 0;
    int16_t formatDecimals = 0;
    std::string informat;
    int16_t informatWidth = 0;
    int16_t informatDecimals = 0;
  };
  void alter(const std::string& column, const ColumnChange& change);
  void setLabel(const std::string& label);
  void setType(const std::string& type);
  void changeMode(int32_t mode);

  // Close through its slot, then the interface is released; a failure throws.
  void close();

 private:
  // Throws a refusal for a failed call.
  void check(const char* method, HRESULT result);
  // The bookmark length, asked once.
  int32_t knownBookmarkLength();

  Session& session_;
  TableName name_;
  std::unique_ptr<harness::DataSetHarness> dataset_;
  void* v1m1_;
  int32_t bookmarkLength_ = -1;
};

}  // namespace qor::qords
