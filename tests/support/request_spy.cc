/*
 * Replaces chosen host slots with recording functions that pass each call on to the entry they
 * replaced. The constructor saves every original in watched and installs the matching function
 * from Entries; a call then adds a record to the active spy, and forward() finds the original by
 * vector and slot and returns its answer. The active pointer and the watched list are shared by
 * the whole program, so they serve a single spy, and its destructor resets both.
 */
#include "tests/support/request_spy.h"

#include <cstdlib>

namespace qor::test {

namespace {

// The slot functions are static and receive no spy argument, so they reach the spy through this
// pointer.
RequestSpy* active = nullptr;

struct Watched {
  uint32_t vector;
  uint32_t slot;
  HostEntry original;
};
std::vector<Watched> watched;

HostEntry originalOf(uint32_t vector, uint32_t slot) {
  for (const Watched& w : watched)
    if (w.vector == vector && w.slot == slot) return w.original;
  // Slot functions are installed only through watch, which saves the original first, so a lookup
  // that fails means broken bookkeeping.
  std::abort();
}

template <typename Result, typename... Args>
Result forward(uint32_t vector, uint32_t slot, Args... args) {
  using Entry = Result (*)(uint32_t, uint32_t, Args...);
  // The function type is deduced from the arguments given, so callers must pass exactly the types
  // the slot's entry takes.
  return reinterpret_cast<Entry>(originalOf(vector, slot))(vector, slot, args...);
}

}  // namespace

struct RequestSpy::Entries {
  static int32_t cursor(uint32_t vector, uint32_t slot, CursorRequest* request) {
    // Recording comes before forwarding, so changes the host makes to the request do not show in
    // the copy; a null request is recorded as a default one.
    active->cursors.push_back({vector, slot, request ? *request : CursorRequest{}});
    return forward<int32_t>(vector, slot, request);
  }
  static int32_t store(uint32_t vector, uint32_t slot, EngineTableHandle* table, int32_t column,
                       const void* value, int32_t length) {
    // A null value stays nullopt, while a non-null value of length 0 becomes an empty string.
    std::optional<std::string> bytes;
    if (value != nullptr)
      bytes = std::string(static_cast<const char*>(value), static_cast<size_t>(length));
    active->stores.push_back({column, bytes, length});
    return forward<int32_t>(vector, slot, table, column, value, length);
  }
  static int32_t convert(uint32_t vector, uint32_t slot, InformatRequest* request,
                         LoadedFormat* format) {
    std::string text;
    if (request != nullptr && request->text != nullptr && request->textLength > 0)
      text.assign(request->text, static_cast<size_t>(request->textLength));
    active->conversions.push_back({request ? *request : InformatRequest{}, text, format});
    return forward<int32_t>(vector, slot, request, format);
  }
  static int32_t load(uint32_t vector, uint32_t slot, MemoryOwner* owner,
                      EngineTableHandle* table, int32_t kind, const int16_t* columns,
                      int32_t count) {
    std::vector<int16_t> listed;
    if (columns != nullptr && count > 0) listed.assign(columns, columns + count);
    active->loads.push_back({owner, table, kind, listed});
    return forward<int32_t>(vector, slot, owner, table, kind, columns, count);
  }
  static int32_t definition(uint32_t vector, uint32_t slot, EngineTableHandle* table,
                            int32_t column, ColumnDescription* description) {
    active->definitions.push_back({column, description ? *description : ColumnDescription{}});
    return forward<int32_t>(vector, slot, table, column, description);
  }
  static int32_t mode(uint32_t vector, uint32_t slot, EngineTableHandle* table, int32_t word) {
    active->modes.push_back(word);
    return forward<int32_t>(vector, slot, table, word);
  }
};

RequestSpy::RequestSpy(host::Host& host) : host_(host) {
  // A second spy would save the first one's functions as the originals.
  if (active != nullptr) std::abort();
  active = this;
  auto watch = [&](uint32_t vector, uint32_t slot, HostEntry spy) {
    // The original must be read before the slot is overwritten, or forward() would call the spy
    // function again without end.
    watched.push_back({vector, slot, host_.slot(vector, slot)});
    host_.setSlot(vector, slot, spy);
  };
  // One function serves five slots; the vector and slot in each record tell them apart.
  auto cursor = reinterpret_cast<HostEntry>(&Entries::cursor);
  watch(kEngineVector, kEngineAddRecord, cursor);
  watch(kEngineVector, kEnginePosition, cursor);
  watch(kEngineVector, kEngineNotePosition, cursor);
  watch(kRecordServiceVector, kRecordReleaseLock, cursor);
  watch(kRecordServiceVector, kRecordRewrite, cursor);
  watch(kEngineVector, kEngineStoreValue, reinterpret_cast<HostEntry>(&Entries::store));
  watch(kEngineVector, kEngineSetAccessMode, reinterpret_cast<HostEntry>(&Entries::mode));
  watch(kEngineVector, kEngineWriteColumnDefinition,
        reinterpret_cast<HostEntry>(&Entries::definition));
  watch(kFormatServiceVector, kFormatConvertInput,
        reinterpret_cast<HostEntry>(&Entries::convert));
  watch(kFormatServiceVector, kFormatLoad, reinterpret_cast<HostEntry>(&Entries::load));
}

RequestSpy::~RequestSpy() {
  for (const Watched& w : watched) host_.setSlot(w.vector, w.slot, w.original);
  // originalOf() takes the first match, so entries left here would answer for a later spy.
  watched.clear();
  active = nullptr;
}

// Only the records are dropped; the slots stay watched, so a test can clear after its preparation
// and look at what follows.
void RequestSpy::clear() {
  cursors.clear();
  stores.clear();
  conversions.clear();
  loads.clear();
  modes.clear();
  definitions.clear();
}

}  // namespace qor::test
