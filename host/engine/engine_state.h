#pragma once
// Everything the table engine keeps: its tables, open handles, column
// definitions and parsed open options. The engine's slot files reach it
// through TableEngineSlots.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine/engine_handle.h"
#include "host/engine/engine_options.h"
#include "host/engine/table_engine.h"
#include "host/kernel/call_bracket.h"
#include "host/storage/storage.h"

namespace qor {

// An open column definition (slot 71 to slot 36).
struct EngineDefinition {
  host::OpenHandle* handle;  // null once the handle is closed
  int32_t capacity;             // columns slot 71 was told of
  std::vector<host::ColumnSpec> columns;
  bool completed = false;
};

}  // namespace qor

namespace qor::host {

class Kernel;

class EngineState : public CallListener {
 public:
  EngineState(Kernel& host, std::unique_ptr<Storage> storage)
      : host_(host), storage_(std::move(storage)) {}
  ~EngineState() override;
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  Kernel& host() { return host_; }
  Storage& storage() { return *storage_; }

  // Tables, as the storage has them. findTable answers the storage's failure
  // in *failure (when given) and null. addTable replaces a table of the same
  // name that no handle has open; throws std::logic_error when one does and
  // std::invalid_argument for a definition with a fault or a storage failure.
  Table* findTable(std::string_view library, std::string_view member, Status* failure = nullptr);
  Table& addTable(TableSpec spec);
  void dropTable(std::string_view library, std::string_view member);
  std::vector<Table*> tables();

  // A handle changed or deleted a record: the other handles of this process
  // that stand on it see the change.
  void recordRewritten(const OpenHandle& writer, int32_t number, const uint8_t* image);
  void recordRemoved(const Table& table, int32_t number);

  // The host's bracket of one DataSet call (Kernel::CallBracket); every
  // handle's cursor forgets what it kept.
  void callBegins() override;
  bool callEnds() override;

  // Handles: null for a pointer that is not an open handle.
  OpenHandle* findHandle(const EngineTableHandle* handle);
  // A handle on the table; kRawTableInUse when another handle's open lock
  // refuses this one.
  Status openHandle(Table& table, const EngineOpenRequest& request, OpenHandle** opened);
  void closeHandle(OpenHandle& handle);
  int32_t openHandleCount() const { return static_cast<int32_t>(handles_.size()); }

  // Column definitions: null for a pointer that is not an open definition.
  EngineDefinition* findDefinition(const EngineDefinition* definition);
  EngineDefinition& openDefinition(OpenHandle& handle, int32_t capacity);
  void releaseDefinition(EngineDefinition& definition);
  int64_t liveDefinitions() const { return static_cast<int64_t>(definitions_.size()); }

  // Parsed options travel in the request's engine area as a marker and an id.
  void keepOptions(EngineOpenRequest& request, ParsedOptions options);
  std::optional<ParsedOptions> optionsOf(const EngineOpenRequest& request) const;

  std::optional<EngineOpenRequest> lastOpenRequest;
  bool refuseInPlaceModeChange = false;

  // Seconds since 1 January 1960, for the dates of tables changed through handles.
  static double now();

 private:
  Kernel& host_;
  std::unique_ptr<Storage> storage_;
  // The engine's Table for each of the storage's tables it was asked for.
  std::map<const TableStorage*, std::unique_ptr<Table>> tables_;
  std::map<const EngineTableHandle*, std::unique_ptr<OpenHandle>> handles_;
  // The last handle found: a read asks for the same one cell after cell.
  const EngineTableHandle* lastKey_ = nullptr;
  OpenHandle* lastFound_ = nullptr;
  std::map<const EngineDefinition*, std::unique_ptr<EngineDefinition>> definitions_;
  std::map<uint32_t, ParsedOptions> options_;
  uint32_t nextOptionsId_ = 1;
};

// The engine's own access to its state.
struct TableEngineSlots {
  static EngineState& state(TableEngine& engine);
};

// The engine of the current host.
EngineState& currentEngine();

}  // namespace qor::host
