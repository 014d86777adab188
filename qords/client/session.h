#pragma once
// A qords session: the host started in this process over the storage the
// user named, the module bound into it, and the dual-interface runtime
// through which the client's calls reach the DataSet. The container's side
// (init, defineVariables) goes through the component-reference gate, as the
// creator of a DataSet calls it; everything else through the client
// interface (client_dataset.h).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/contexts/host_context.h"
#include "host/host.h"
#include "host/runtime/dual_runtime.h"
#include "host/storage_settings.h"
#include "qords/client/client_dataset.h"
#include "qords/client/table_file_root.h"
#include "qords/client/table_name.h"

namespace qor::qords {

struct SessionOptions {
  host::StorageSettings storage;
  bool trace = false;  // the module's trace lines to standard error
};

// How a table is opened.
struct OpenOptions {
  bool update = false;           // open for update (else read only)
  bool updateNeedsLock = false;  // updates only under LockRecord
  bool trim = true;              // texts without trailing blanks
};

class Session {
 public:
  // Starts the host; throws a usage error for settings that name no engine
  // (or the memory engine without a root) and a system error for a root it
  // cannot use. With the memory engine the root's table files are loaded.
  explicit Session(const SessionOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a table; throws a refusal naming the table when it cannot.
  std::unique_ptr<ClientDataSet> open(const TableName& name, const OpenOptions& options);
  // Makes a table with these columns (init with the create bit, then
  // defineVariables) and returns it open for update. Refused when the table
  // exists, unless `replace`.
  std::unique_ptr<ClientDataSet> create(const TableName& name,
                                        const std::vector<ColumnDefinition>& columns,
                                        bool replace = false);
  // Whether the storage has the table.
  bool exists(const TableName& name);
  // The tables of one library (every library when empty), in the order made.
  std::vector<TableName> tables(const std::string& library);
  // Removes a table that no DataSet has open.
  void drop(const TableName& name);

  host::Host& host() { return *host_; }
  host::HostContext& context() { return *ctx_; }
  // Prints the trace lines written since the last call (with --trace) and
  // forgets what the runtime recorded of the calls, so a long command keeps
  // flat memory.
  void afterCall();
  // Keeps what the session changed where its storage needs that done at
  // the end (the memory engine's table files); call once, with every
  // DataSet closed. Throws a system error naming what was not saved.
  void end();

 private:
  std::unique_ptr<ClientDataSet> openWith(const TableName& name, const harness::OpenSpec& spec,
                                          std::unique_ptr<harness::DataSetHarness> dataset);

  SessionOptions options_;
  std::unique_ptr<host::Host> host_;
  host::HostOwner* owner_ = nullptr;
  std::unique_ptr<host::HostContext> ctx_;
  std::unique_ptr<host::DualRuntimeHost> runtime_;
  std::unique_ptr<TableFileRoot> tableFiles_;  // only with the memory engine
};

// What an engine code means to a user ("the table is in use by another
// DataSet"); the code in hex for one it does not know.
std::string engineCodeText(int32_t code);

}  // namespace qor::qords
