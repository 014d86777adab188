#include "host/kernel/unassigned_entries.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qor::host {

namespace {

// One trampoline per slot number, so the message can name the slot even
// though the caller's argument list is unknown here.
template <uint32_t Slot>
[[noreturn]] void unassignedSlot(uint32_t vector, uint32_t) {
  std::fprintf(stderr, "host: vector %u slot %u is not provided\n",
               static_cast<unsigned>(vector), static_cast<unsigned>(Slot));
  std::abort();
}

template <uint32_t... Slots>
std::array<HostEntry, sizeof...(Slots)> slotTrampolines(std::integer_sequence<uint32_t, Slots...>) {
  return {reinterpret_cast<HostEntry>(&unassignedSlot<Slots>)...};
}

const char* tableName(ServiceTable table) {
  switch (table) {
    case ServiceTable::kCall:
      return "call service";
    case ServiceTable::kError:
      return "error service";
    case ServiceTable::kObject:
      return "object service";
  }
  return "service";
}

// Service entries take no vector number, so table and entry are both fixed
// at compile time; the arguments the caller passes are ignored.
template <ServiceTable Table, uint32_t Entry>
[[noreturn]] void unassignedService() {
  std::fprintf(stderr, "host: %s entry %u is not provided\n", tableName(Table),
               static_cast<unsigned>(Entry));
  std::abort();
}

template <ServiceTable Table, uint32_t... Entries>
std::array<HostEntry, sizeof...(Entries)> serviceTrampolines(
    std::integer_sequence<uint32_t, Entries...>) {
  return {reinterpret_cast<HostEntry>(&unassignedService<Table, Entries>)...};
}

}  // namespace

HostEntry unassignedSlotEntry(uint32_t slot) {
  static const auto table =
      slotTrampolines(std::make_integer_sequence<uint32_t, kSlotsPerVector>());
  if (slot >= table.size()) std::abort();
  return table[slot];
}

HostEntry unassignedServiceEntry(ServiceTable table, uint32_t entry) {
  using Entries = std::make_integer_sequence<uint32_t, kServiceTableSize>;
  static const auto call = serviceTrampolines<ServiceTable::kCall>(Entries());
  static const auto error = serviceTrampolines<ServiceTable::kError>(Entries());
  static const auto object = serviceTrampolines<ServiceTable::kObject>(Entries());
  if (entry >= kServiceTableSize) std::abort();
  switch (table) {
    case ServiceTable::kCall:
      return call[entry];
    case ServiceTable::kError:
      return error[entry];
    case ServiceTable::kObject:
      return object[entry];
  }
  std::abort();
}

}  // namespace qor::host
