#pragma once
// Tables kept in memory for the life of the host: nothing reaches a disk.
// The failure-injection tests run over it, and the text table files load
// into it.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/storage/storage.h"

namespace qor::host {

class MemoryStorage : public Storage {
 public:
  MemoryStorage() = default;

  const char* kind() const override { return "memory"; }
  Status find(const std::string& library, const std::string& member,
              std::shared_ptr<TableStorage>* table) override;
  Status create(const TableSpec& spec, std::shared_ptr<TableStorage>* table) override;
  Status drop(const std::string& library, const std::string& member) override;
  Status list(std::vector<std::pair<std::string, std::string>>* names) override;
  // Memory keeps every write at once.
  Status beginCall() override { return Status(); }
  Status endCall() override { return Status(); }

 private:
  std::vector<std::shared_ptr<TableStorage>> tables_;
  uint32_t nextStamp_ = 0x51A70001;
};

}  // namespace qor::host
