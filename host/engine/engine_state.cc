#include "host/engine/engine_state.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

constexpr char kOptionsMarker[4] = {'Q', 'O', 'P', 'T'};
constexpr int64_t kSeconds1960To1970 = 315619200;

bool holdsOptions(const EngineOpenRequest& request, uint32_t* id) {
  if (std::memcmp(request.engineArea76, kOptionsMarker, sizeof kOptionsMarker) != 0) return false;
  std::memcpy(id, request.engineArea76 + sizeof kOptionsMarker, sizeof *id);
  return true;
}

}  // namespace

EngineState::~EngineState() = default;

EngineState& currentEngine() { return TableEngineSlots::state(TableEngine::current()); }

Table* EngineState::findTable(std::string_view library, std::string_view member) {
  for (const auto& table : tables_) {
    const TableSpec& spec = TableEngineSlots::store(*table).spec();
    if (sameName(spec.library, library) && sameName(spec.member, member)) return table.get();
  }
  return nullptr;
}

Table& EngineState::addTable(TableSpec spec) {
  if (std::string fault = tableFault(spec); !fault.empty()) throw std::invalid_argument(fault);
  auto old = std::find_if(tables_.begin(), tables_.end(), [&](const auto& table) {
    const TableSpec& oldSpec = TableEngineSlots::store(*table).spec();
    return sameName(oldSpec.library, spec.library) && sameName(oldSpec.member, spec.member);
  });
  if (old != tables_.end()) {
    if (TableEngineSlots::store(**old).openHandles() > 0) {
      throw std::logic_error("table " + spec.library + "." + spec.member + " is open");
    }
    tables_.erase(old);
  }
  tables_.push_back(TableEngineSlots::makeTable(std::move(spec), nextStamp_++));
  return *tables_.back();
}

void EngineState::dropTable(std::string_view library, std::string_view member) {
  Table* table = findTable(library, member);
  if (table == nullptr) return;
  if (TableEngineSlots::store(*table).openHandles() > 0) {
    throw std::logic_error("dropping a table that is open");
  }
  std::erase_if(tables_, [&](const auto& kept) { return kept.get() == table; });
}

std::vector<Table*> EngineState::tables() {
  std::vector<Table*> list;
  for (const auto& table : tables_) list.push_back(table.get());
  return list;
}

OpenHandle* EngineState::findHandle(const EngineTableHandle* handle) {
  if (handle == lastKey_ && handle != nullptr) return lastFound_;
  auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  lastKey_ = handle;
  lastFound_ = found->second.get();
  return lastFound_;
}

OpenHandle& EngineState::openHandle(Table& table, const EngineOpenRequest& request) {
  TableStore& store = TableEngineSlots::store(table);
  auto opened = std::make_unique<OpenHandle>(table, store, request);
  store.adjustOpenHandles(1);
  OpenHandle& handle = *opened;
  handles_.emplace(&handle.handle, std::move(opened));
  return handle;
}

void EngineState::closeHandle(OpenHandle& handle) {
  for (auto& [key, definition] : definitions_) {
    if (definition->handle == &handle) definition->handle = nullptr;
  }
  handle.store->adjustOpenHandles(-1);
  if (lastFound_ == &handle) lastKey_ = nullptr, lastFound_ = nullptr;
  handles_.erase(&handle.handle);
}

bool EngineState::heldExclusivelyByOther(const TableStore& store, const OpenHandle* self) const {
  for (const auto& [key, handle] : handles_) {
    if (handle.get() != self && handle->store == &store && handle->exclusive()) return true;
  }
  return false;
}

EngineDefinition* EngineState::findDefinition(const EngineDefinition* definition) {
  auto found = definitions_.find(definition);
  return found == definitions_.end() ? nullptr : found->second.get();
}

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
  if (holdsOptions(request, &id)) options_.erase(id);
  id = nextOptionsId_++;
  options_[id] = std::move(options);
  std::memcpy(request.engineArea76, kOptionsMarker, sizeof kOptionsMarker);
  std::memcpy(request.engineArea76 + sizeof kOptionsMarker, &id, sizeof id);
}

std::optional<ParsedOptions> EngineState::optionsOf(const EngineOpenRequest& request) const {
  uint32_t id = 0;
  if (!holdsOptions(request, &id)) return std::nullopt;
  auto found = options_.find(id);
  if (found == options_.end()) return std::nullopt;
  return found->second;
}

double EngineState::now() {
  return static_cast<double>(static_cast<int64_t>(std::time(nullptr)) + kSeconds1960To1970);
}

}  // namespace qor::host
