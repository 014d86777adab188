/*
 * Holds the in-memory tables in a list searched by library and member name. Tables are handed out
 * as shared pointers, so one that is dropped or replaced here lives on for whoever still holds it.
 */
#include "host/storage/memory/memory_storage.h"

#include <algorithm>

#include "host/storage/memory/memory_table.h"

namespace qor::host {

namespace {

bool named(const TableStorage& table, const std::string& library, const std::string& member) {
  return sameName(table.spec().library, library) && sameName(table.spec().member, member);
}

}  // namespace

Status MemoryStorage::find(const std::string& library, const std::string& member,
                           std::shared_ptr<TableStorage>* table) {
  // A missing table is not an error: *table becomes null and the status is still success.
  auto found = std::find_if(tables_.begin(), tables_.end(),
                            [&](const auto& kept) { return named(*kept, library, member); });
  *table = found == tables_.end() ? nullptr : *found;
  return Status();
}

Status MemoryStorage::create(const TableSpec& spec, std::shared_ptr<TableStorage>* table) {
  // Checked before anything is erased, so a refused definition leaves the existing table of that
  // name in place.
  if (std::string fault = tableFault(spec); !fault.empty()) {
    return Status::error(kRawBadArgument, fault);
  }
  std::erase_if(tables_, [&](const auto& kept) { return named(*kept, spec.library, spec.member); });
  // Each table created takes the next stamp, 0x51A70001 first and then 0x51A70002, so a
  // replacement differs from the table it replaces.
  tables_.push_back(std::make_shared<MemoryTable>(spec, nextStamp_++));
  *table = tables_.back();
  return Status();
}

Status MemoryStorage::drop(const std::string& library, const std::string& member) {
  std::erase_if(tables_, [&](const auto& kept) { return named(*kept, library, member); });
  return Status();
}

Status MemoryStorage::list(std::vector<std::pair<std::string, std::string>>* names) {
  names->clear();
  for (const auto& table : tables_) names->emplace_back(table->spec().library, table->spec().member);
  return Status();
}

}  // namespace qor::host
