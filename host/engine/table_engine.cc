#include "host/engine/table_engine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "host/engine/engine_slots.h"
#include "host/engine/engine_state.h"
#include "host/kernel/kernel.h"

namespace qor::host {

struct TableEngine::Impl {
  explicit Impl(Kernel& host) : state(host) {}
  EngineState state;
};

struct Table::Data {
  Data(TableSpec spec, uint32_t stamp) : store(std::move(spec), stamp) {}
  TableStore store;
};

EngineState& TableEngineSlots::state(TableEngine& engine) { return engine.impl_->state; }
TableStore& TableEngineSlots::store(Table& table) { return table.data_->store; }
const TableStore& TableEngineSlots::store(const Table& table) { return table.data_->store; }

std::unique_ptr<Table> TableEngineSlots::makeTable(TableSpec spec, uint32_t stamp) {
  std::unique_ptr<Table> table(new Table());
  table->data_ = std::make_unique<Table::Data>(std::move(spec), stamp);
  return table;
}

std::string_view trimmedText(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return std::string_view();
  std::string_view view(text, static_cast<size_t>(length));
  size_t end = view.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view() : view.substr(0, end + 1);
}

namespace {

TableEngine* g_current = nullptr;

}  // namespace

TableEngine::TableEngine(Kernel& host) : impl_(std::make_unique<Impl>(host)) { g_current = this; }

TableEngine::~TableEngine() { g_current = nullptr; }

TableEngine& TableEngine::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: no table engine is alive\n");
    std::abort();
  }
  return *g_current;
}

void TableEngine::install() {
  Kernel& host = impl_->state.host();
  installOpenSlots(host);
  installRecordSlots(host);
  installColumnSlots(host);
  installDefinitionSlots(host);
}

Table& TableEngine::createTable(const TableSpec& spec) { return impl_->state.addTable(spec); }

Table* TableEngine::findTable(const std::string& library, const std::string& member) {
  return impl_->state.findTable(library, member);
}

void TableEngine::dropTable(const std::string& library, const std::string& member) {
  impl_->state.dropTable(library, member);
}

std::vector<Table*> TableEngine::tables() { return impl_->state.tables(); }

int32_t TableEngine::appendRecord(Table& table, const std::vector<Value>& values) {
  TableStore& store = TableEngineSlots::store(table);
  if (static_cast<int32_t>(values.size()) != store.columnCount()) {
    throw std::invalid_argument("a record of " + std::to_string(values.size()) +
                                " values for a table of " + std::to_string(store.columnCount()) +
                                " columns");
  }
  std::vector<uint8_t> bytes = store.defaultRecord(impl_->state.host().standardMissingValue());
  for (int32_t c = 1; c <= store.columnCount(); ++c) {
    if (!store.encode(values[c - 1], c, bytes.data())) {
      throw std::invalid_argument("value " + std::to_string(c) + " does not suit column " +
                                  store.column(c).name);
    }
  }
  return store.append(std::move(bytes));
}

void TableEngine::deleteRecord(Table& table, int32_t number) {
  TableStore& store = TableEngineSlots::store(table);
  if (!store.isLive(number)) {
    throw std::out_of_range("record " + std::to_string(number) + " is not a live record");
  }
  store.remove(number);
}

void TableEngine::setRefuseInPlaceModeChange(bool refuse) {
  impl_->state.refuseInPlaceModeChange = refuse;
}

int32_t TableEngine::openHandles() const { return impl_->state.openHandleCount(); }

int64_t TableEngine::liveDefinitions() const { return impl_->state.liveDefinitions(); }

std::optional<EngineOpenRequest> TableEngine::lastOpenRequest() const {
  return impl_->state.lastOpenRequest;
}

Table* TableEngine::tableOf(const EngineTableHandle* handle) {
  OpenHandle* open = impl_->state.findHandle(handle);
  return open ? open->table : nullptr;
}

ColumnDescription* TableEngine::columnDescription(const EngineTableHandle* handle,
                                                  int32_t column) {
  OpenHandle* open = impl_->state.findHandle(handle);
  if (open == nullptr || !open->validColumn(column)) return nullptr;
  return &open->description(column);
}

Table::~Table() = default;

const TableSpec& Table::spec() const { return data_->store.spec(); }
int32_t Table::columnCount() const { return data_->store.columnCount(); }
int32_t Table::physicalCount() const { return data_->store.physicalCount(); }
int32_t Table::logicalCount() const { return data_->store.logicalCount(); }
bool Table::isLive(int32_t number) const { return data_->store.isLive(number); }

Value Table::value(int32_t number, int32_t column) const {
  const TableStore& store = data_->store;
  if (number < 1 || number > store.physicalCount() || column < 1 ||
      column > store.columnCount()) {
    throw std::out_of_range("no value at record " + std::to_string(number) + ", column " +
                            std::to_string(column));
  }
  return store.value(number, column);
}

std::vector<uint8_t> Table::bookmark(int32_t number) const {
  return data_->store.bookmark(static_cast<uint32_t>(number));
}

int32_t Table::openHandles() const { return data_->store.openHandles(); }

}  // namespace qor::host
