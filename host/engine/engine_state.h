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
#include "host/storage/memory/memory_table.h"
#include "host/engine/table_engine.h"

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

class EngineState {
 public:
  explicit EngineState(Kernel& host) : host_(host) {}
  ~EngineState();
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  Kernel& host() { return host_; }

  // Tables. addTable replaces a table of the same name that no handle has
  // open; throws std::logic_error when one does.
  Table* findTable(std::string_view library, std::string_view member);
  Table& addTable(TableSpec spec);
  void dropTable(std::string_view library, std::string_view member);
  std::vector<Table*> tables();

  // Handles: null for a pointer that is not an open handle.
  OpenHandle* findHandle(const EngineTableHandle* handle);
  OpenHandle& openHandle(Table& table, const EngineOpenRequest& request);
  void closeHandle(OpenHandle& handle);
  int32_t openHandleCount() const { return static_cast<int32_t>(handles_.size()); }
  // Another open handle of the same table holds it exclusively.
  bool heldExclusivelyByOther(const TableStore& store, const OpenHandle* self) const;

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
  std::vector<std::unique_ptr<Table>> tables_;
  std::map<const EngineTableHandle*, std::unique_ptr<OpenHandle>> handles_;
  // The last handle found: a read asks for the same one cell after cell.
  const EngineTableHandle* lastKey_ = nullptr;
  OpenHandle* lastFound_ = nullptr;
  std::map<const EngineDefinition*, std::unique_ptr<EngineDefinition>> definitions_;
  std::map<uint32_t, ParsedOptions> options_;
  uint32_t nextOptionsId_ = 1;
  uint32_t nextStamp_ = 0x51A70001;
};

// The engine's own access to its state and to the storage behind a Table.
struct TableEngineSlots {
  static EngineState& state(TableEngine& engine);
  static TableStore& store(Table& table);
  static const TableStore& store(const Table& table);
  // A table over storage made from a TableSpec that has no fault.
  static std::unique_ptr<Table> makeTable(TableSpec spec, uint32_t stamp);
};

// The engine of the current host.
EngineState& currentEngine();

}  // namespace qor::host
