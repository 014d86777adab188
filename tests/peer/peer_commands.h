#pragma once
// The peer program's commands, one line each, each answered with one line:
// "ok ...", "fail rc=0x... status=0x... [text=...]" when the DataSet's call
// failed, or "error ..." for a line the peer cannot take. DataSets live in
// numbered slots; a table is LIB.MEMBER of the peer's layout (peer_table.h),
// records are written as in peer_records.h.
//   create TABLE COUNT                  makes the table with COUNT records
//   open SLOT TABLE read|update|exclusive [lock]
//                                       init (lock: updates need the record lock)
//   close SLOT
//   lock SLOT N                         LockRecord of record N: ok N:NAME:VALUE
//   read SLOT                           every live record: ok N:NAME:VALUE ...
//   add SLOT NAME:VALUE ...             one AddRecords: ok N ...
//   update SLOT N:NAME:VALUE ...        one UpdateRecords: ok STATUS [CODE ...]
//   delete SLOT N ...                   one DeleteRecords: ok STATUS [CODE ...]
//   mode SLOT 0|1                       ChangeMode
//   alter SLOT COLUMN LABEL             AlterColumnDef giving COLUMN a label
//   label SLOT TEXT                     LabelSet
//   addmany SLOT CALLS PERCALL TAG [PAUSE]
//                                       CALLS AddRecords of PERCALL records named
//                                       TAG<call>.<i>, valued call * 100 + i, PAUSE
//                                       microseconds apart: ok N ... (every number)
//   write SLOT SEED FIRSTCALL           the writer of write_loop.h; does not return
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/peer/peer_dataset.h"

namespace qor::peer {

class PeerCommands {
 public:
  using Say = std::function<void(const std::string&)>;
  PeerCommands(host::Host& host, host::HostContext& ctx) : host_(host), ctx_(ctx) {}

  // Runs one command line, saying its answer (the writer says many lines);
  // an exit status when the peer should end (only the writer ends it).
  std::optional<int> run(const std::string& line, const Say& say);

 private:
  std::string create(const std::vector<std::string>& words);
  std::string open(const std::vector<std::string>& words);
  std::string addMany(PeerDataSet& dataset, const std::vector<std::string>& words);
  // The answer of a command on an open slot.
  std::string onSlot(PeerDataSet& dataset, const std::vector<std::string>& words);

  host::Host& host_;
  host::HostContext& ctx_;
  std::map<int64_t, std::unique_ptr<PeerDataSet>> slots_;
};

}  // namespace qor::peer
