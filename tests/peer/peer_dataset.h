#pragma once
// One DataSet of the peer program over a table of the peer's own layout
// (peer_table.h), called through its gates as the host calls them: every
// call is bracketed, so its writes are one transaction of the library file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/dataset_harness.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "tests/peer/peer_table.h"

namespace qor::peer {

// What a call answered: the gate's result and the status it raised.
struct CallOutcome {
  int32_t result = 0;
  int32_t status = 0;
  std::string errorText;
  bool ok() const { return result == 0; }
};

// The per-record outcome of an update or delete: the method status and one
// code per record (none when every record was done).
struct ChangeOutcome {
  int32_t methodStatus = 0;
  std::vector<int32_t> codes;
};

class PeerDataSet {
 public:
  // A DataSet component of `host`, not yet open.
  PeerDataSet(host::Host& host, host::HostContext& ctx);
  ~PeerDataSet();
  PeerDataSet(const PeerDataSet&) = delete;
  PeerDataSet& operator=(const PeerDataSet&) = delete;

  // init on LIB.MEMBER with an open mode word (kModeRead, kModeUpdate, kModeExclusive).
  CallOutcome open(const TableName& table, int32_t openMode, bool updateNeedsLock);
  CallOutcome close();
  // LockRecord of record `number`, found by its bookmark.
  CallOutcome lock(int32_t number, Record* record);
  // Every live record, in record order, in blocks of ReadRecords (each its
  // own call: not one snapshot while another process writes).
  CallOutcome readAll(std::vector<Record>* records);
  // AddRecords of the records' names and values in one call; the numbers
  // the table gave them.
  CallOutcome add(const std::vector<Record>& records, std::vector<int32_t>* numbers);
  // UpdateRecords of every cell of the records named by their numbers.
  CallOutcome update(const std::vector<Record>& records, ChangeOutcome* change);
  CallOutcome remove(const std::vector<int32_t>& numbers, ChangeOutcome* change);
  // ChangeMode: 0 reading, 1 updating.
  CallOutcome changeMode(int32_t mode);
  // AlterColumnDef giving a column a new label (exclusive access).
  CallOutcome relabelColumn(const std::string& column, const std::string& label);
  // The table's label through LabelSet (exclusive access).
  CallOutcome setLabel(const std::string& label);

 private:
  // The outcome of the call just made; the context is ready for the next.
  CallOutcome finish(int32_t result);
  // The bookmarks of the records one after another.
  ContextArray* bookmarksOf(const std::vector<int32_t>& numbers);
  int32_t numberOf(const ContextArray* bookmarks, int32_t row) const;

  host::Host& host_;
  host::HostContext& ctx_;
  harness::DataSetHarness dataset_;
  std::optional<TableName> table_;
  int32_t bookmarkLength_ = 0;
};

}  // namespace qor::peer
