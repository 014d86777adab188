/*
 * Passes requests for tables, handles and definitions on to one EngineState, and itself adds and
 * deletes records straight in the storage, without a handle. Constructing the engine makes it the
 * current one; the host's slots are filled separately by install, which also makes the state the
 * listener of call brackets. The destructor undoes the listener and the current pointer.
 */
#include "host/engine/table_engine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "host/engine/engine_slots.h"
#include "host/engine/engine_state.h"
#include "host/kernel/kernel.h"

namespace qor::host {

struct TableEngine::Impl {
  Impl(Kernel& host, std::unique_ptr<Storage> storage) : state(host, std::move(storage)) {}
  EngineState state;
};

EngineState& TableEngineSlots::state(TableEngine& engine) { return engine.impl_->state; }

// Drops trailing blanks and NULs alike: "AB", a NUL and two blanks with length 5 give "AB". The
// view points into the caller's text, so it must not outlive it.
std::string_view trimmedText(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return std::string_view();
  std::string_view view(text, static_cast<size_t>(length));
  // The length 2 is needed: without it the set would end at its NUL and hold the blank alone.
  size_t end = view.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view() : view.substr(0, end + 1);
}

namespace {

// Not owned: set by the constructor, null again once the engine is destroyed.
TableEngine* g_current = nullptr;

}  // namespace

TableEngine::TableEngine(Kernel& host, std::unique_ptr<Storage> storage)
    : impl_(std::make_unique<Impl>(host, std::move(storage))) {
  g_current = this;
}

TableEngine::~TableEngine() {
  // The listener lives inside impl_, which goes after this body, so it is unhooked while still
  // alive. The Kernel must therefore outlive the engine.
  impl_->state.host().callBrackets().setListener(nullptr);
  g_current = nullptr;
}

TableEngine& TableEngine::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "host: no table engine is alive\n");
    std::abort();
  }
  return *g_current;
}

void TableEngine::install() {
  Kernel& host = impl_->state.host();
  host.callBrackets().setListener(&impl_->state);
  installOpenSlots(host);
  installRecordSlots(host);
  installColumnSlots(host);
  installDefinitionSlots(host);
}

Storage& TableEngine::storage() { return impl_->state.storage(); }

Table& TableEngine::createTable(const TableSpec& spec) { return impl_->state.addTable(spec); }

Table* TableEngine::findTable(const std::string& library, const std::string& member) {
  return impl_->state.findTable(library, member);
}

void TableEngine::dropTable(const std::string& library, const std::string& member) {
  impl_->state.dropTable(library, member);
}

std::vector<Table*> TableEngine::tables() { return impl_->state.tables(); }

int32_t TableEngine::appendRecord(Table& table, const std::vector<Value>& values) {
  const RecordLayout& layout = table.layout();
  if (static_cast<int32_t>(values.size()) != layout.columnCount()) {
    throw std::invalid_argument("a record of " + std::to_string(values.size()) +
                                " values for a table of " + std::to_string(layout.columnCount()) +
                                " columns");
  }
  // Defaults first, then each value is encoded over its column. Columns count from 1 and values
  // from 0, so column 1 takes values[0]. A value that does not suit throws before the append,
  // leaving the table unchanged.
  std::vector<uint8_t> image = layout.defaultImage(impl_->state.host().standardMissingValue());
  for (int32_t c = 1; c <= layout.columnCount(); ++c) {
    if (!layout.encode(values[c - 1], c, image.data())) {
      throw std::invalid_argument("value " + std::to_string(c) + " does not suit column " +
                                  table.spec().columns[c - 1].name);
    }
  }
  int32_t number = 0;
  Status status = table.storage().append(image.data(), &number);
  if (!status.ok()) throw std::runtime_error(status.reason());
  return number;
}

void TableEngine::deleteRecord(Table& table, int32_t number) {
  // isLive is false outside the table too, so number 0 and an already deleted record end in the
  // same exception.
  if (!table.isLive(number)) {
    throw std::out_of_range("record " + std::to_string(number) + " is not a live record");
  }
  Status status = table.storage().remove(number);
  if (!status.ok()) throw std::runtime_error(status.reason());
  // Handles are told only after the storage has removed the record; a failed removal throws before
  // this.
  impl_->state.recordRemoved(table, number);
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

// The result points at the handle's own description, not a copy: the format service stores loaded
// formats through it.
ColumnDescription* TableEngine::columnDescription(const EngineTableHandle* handle,
                                                  int32_t column) {
  OpenHandle* open = impl_->state.findHandle(handle);
  if (open == nullptr || !open->validColumn(column)) return nullptr;
  return &open->description(column);
}

}  // namespace qor::host
