/*
 * Keeps the engine's tables, open handles, definitions and parsed options, and ties them to the
 * storage behind storage_. A table is looked up in the storage first and then matched to one Table
 * object per storage object; handles opened on it are counted there, and that count bars replacing
 * or dropping it. Handles and definitions are keyed by their own addresses, which are the pointers
 * callers pass back. Changes to a record are spread to the other handles standing on it.
 * callBegins and callEnds frame the storage work of one call.
 */
#include "host/engine/engine_state.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

constexpr char kOptionsMarker[4] = {'Q', 'O', 'P', 'T'};
// Ten years with three leap days: 3653 days of 86400 seconds.
constexpr int64_t kSeconds1960To1970 = 315619200;

// The area holds the four marker bytes and then a 32-bit id. *id is written only when the marker
// is there.
bool holdsOptions(const EngineOpenRequest& request, uint32_t* id) {
  if (std::memcmp(request.engineArea76, kOptionsMarker, sizeof kOptionsMarker) != 0) return false;
  std::memcpy(id, request.engineArea76 + sizeof kOptionsMarker, sizeof *id);
  return true;
}

}  // namespace

EngineState::~EngineState() = default;

EngineState& currentEngine() { return TableEngineSlots::state(TableEngine::current()); }

// Null with *failure set means the storage could not answer; null without it means there is no
// such table.
Table* EngineState::findTable(std::string_view library, std::string_view member,
                              Status* failure) {
  std::shared_ptr<TableStorage> storage;
  Status status = storage_->find(std::string(library), std::string(member), &storage);
  if (!status.ok()) {
    if (failure != nullptr) *failure = std::move(status);
    return nullptr;
  }
  if (storage == nullptr) return nullptr;
  // Keyed by storage object, so repeated lookups that yield the same storage share one Table and
  // its count of open handles.
  std::unique_ptr<Table>& table = tables_[storage.get()];
  if (!table) table = std::make_unique<Table>(storage);
  return table.get();
}

// Creates a table, replacing a closed one of the same name. Throws on a faulty spec, an open table
// or a storage refusal; openTable turns these into codes.
Table& EngineState::addTable(TableSpec spec) {
  if (std::string fault = tableFault(spec); !fault.empty()) throw std::invalid_argument(fault);
  if (Table* old = findTable(spec.library, spec.member)) {
    if (old->openHandles() > 0) {
      throw std::logic_error("table " + spec.library + "." + spec.member + " is open");
    }
    // The old Table is destroyed before the storage is asked to create the new one, so pointers to
    // it end here even if the creation fails.
    tables_.erase(&old->storage());
  }
  std::shared_ptr<TableStorage> storage;
  Status status = storage_->create(spec, &storage);
  if (!status.ok()) throw std::invalid_argument(status.reason());
  std::unique_ptr<Table>& table = tables_[storage.get()];
  table = std::make_unique<Table>(storage);
  return *table;
}

// Dropping a table that is not found does nothing; one with open handles throws.
void EngineState::dropTable(std::string_view library, std::string_view member) {
  Table* table = findTable(library, member);
  if (table == nullptr) return;
  if (table->openHandles() > 0) throw std::logic_error("dropping a table that is open");
  tables_.erase(&table->storage());
  Status status = storage_->drop(std::string(library), std::string(member));
  if (!status.ok()) throw std::runtime_error(status.reason());
}

std::vector<Table*> EngineState::tables() {
  std::vector<std::pair<std::string, std::string>> names;
  Status status = storage_->list(&names);
  if (!status.ok()) throw std::runtime_error(status.reason());
  std::vector<Table*> list;
  for (const auto& [library, member] : names) {
    // A name that is listed but no longer found is left out.
    if (Table* table = findTable(library, member)) list.push_back(table);
  }
  return list;
}

OpenHandle* EngineState::findHandle(const EngineTableHandle* handle) {
  // Remembers the last handle found, as runs of calls often use the same one. A null key marks the
  // memory as empty, so a null handle must not match it.
  if (handle == lastKey_ && handle != nullptr) return lastFound_;
  auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  lastKey_ = handle;
  lastFound_ = found->second.get();
  return lastFound_;
}

Status EngineState::openHandle(Table& table, const EngineOpenRequest& request,
                               OpenHandle** opened) {
  auto handle = std::make_unique<OpenHandle>(table, request);
  bool exclusive = (request.openMode & kModeExclusiveBit) != 0;
  // The lock comes before the count and the map, so a refusal just destroys the new handle and
  // leaves nothing to undo.
  if (Status status = handle->locks->holdOpen(exclusive); !status.ok()) return status;
  table.adjustOpenHandles(1);
  *opened = handle.get();
  // The key is the address inside the OpenHandle, which stays the same when ownership moves into
  // the map.
  handles_.emplace(&handle->handle, std::move(handle));
  return Status();
}

void EngineState::closeHandle(OpenHandle& handle) {
  for (auto& [key, definition] : definitions_) {
    // Definitions outlive the handle they were opened on, so their pointer is cleared rather than
    // left dangling.
    if (definition->handle == &handle) definition->handle = nullptr;
  }
  handle.table->adjustOpenHandles(-1);
  // Without this, findHandle would go on returning the destroyed handle for its old address.
  if (lastFound_ == &handle) lastKey_ = nullptr, lastFound_ = nullptr;
  handles_.erase(&handle.handle);
}

// Copies the new image into the other handles on the same table and record. The writer is skipped
// because rewriteCurrent has already made the image its own.
void EngineState::recordRewritten(const OpenHandle& writer, int32_t number,
                                  const uint8_t* image) {
  for (auto& [key, handle] : handles_) {
    if (handle.get() == &writer || handle->table != writer.table) continue;
    if (handle->currentRecord() != nullptr && handle->cursor.number == number) {
      std::memcpy(handle->current.data(), image, handle->current.size());
    }
  }
}

// The cursor keeps its number, so a later move still starts from the removed record's place; only
// the image is marked as not live.
void EngineState::recordRemoved(const Table& table, int32_t number) {
  for (auto& [key, handle] : handles_) {
    if (handle->table != &table) continue;
    if (handle->cursor.atRecord() && handle->cursor.number == number) handle->currentLive = false;
  }
}

void EngineState::callBegins() {
  if (Status status = storage_->beginCall(); !status.ok()) {
    std::fprintf(stderr, "host: %s storage: %s\n", storage_->kind(), status.reason().c_str());
  }
}

// Resets each handle's cursor storage before the storage ends the call. A failure is printed and
// returned as false for the caller to act on.
bool EngineState::callEnds() {
  for (auto& [key, handle] : handles_) handle->cursorStorage->reset();
  Status status = storage_->endCall();
  if (status.ok()) return true;
  std::fprintf(stderr, "host: %s storage: %s\n", storage_->kind(), status.reason().c_str());
  return false;
}

EngineDefinition* EngineState::findDefinition(const EngineDefinition* definition) {
  auto found = definitions_.find(definition);
  return found == definitions_.end() ? nullptr : found->second.get();
}

// The definition's address is its key and stays fixed for as long as the map owns it, until
// releaseDefinition.
EngineDefinition& EngineState::openDefinition(OpenHandle& handle, int32_t capacity) {
  auto definition = std::make_unique<EngineDefinition>(EngineDefinition{&handle, capacity, {}});
  EngineDefinition& kept = *definition;
  definitions_.emplace(&kept, std::move(definition));
  return kept;
}

void EngineState::releaseDefinition(EngineDefinition& definition) {
  definitions_.erase(&definition);
}

void EngineState::keepOptions(EngineOpenRequest& request, ParsedOptions options) {
  uint32_t id = 0;
  // A request parsed again gives up its earlier options, so they do not pile up under an id
  // nothing refers to.
  if (holdsOptions(request, &id)) options_.erase(id);
  id = nextOptionsId_++;
  options_[id] = std::move(options);
  std::memcpy(request.engineArea76, kOptionsMarker, sizeof kOptionsMarker);
  std::memcpy(request.engineArea76 + sizeof kOptionsMarker, &id, sizeof id);
}

// Returns a copy and leaves the entry in place, so the same request can be used for another open.
std::optional<ParsedOptions> EngineState::optionsOf(const EngineOpenRequest& request) const {
  uint32_t id = 0;
  if (!holdsOptions(request, &id)) return std::nullopt;
  auto found = options_.find(id);
  if (found == options_.end()) return std::nullopt;
  return found->second;
}

// Seconds since the start of 1960 instead of 1970: a system time of 0 gives 315619200.
double EngineState::now() {
  return static_cast<double>(static_cast<int64_t>(std::time(nullptr)) + kSeconds1960To1970);
}

}  // namespace qor::host
