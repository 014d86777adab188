#pragma once
// A table as the engine holds it: the backend's table, the layout of its
// record images, the handles of this process that have it open, and a
// cursor of its own for looking at records outside any handle (tests, table
// files, the command-line client).
#include <cstdint>
#include <memory>
#include <vector>

#include "host/storage/record_image.h"
#include "host/storage/storage.h"

namespace qor::host {

class Table {
 public:
  explicit Table(std::shared_ptr<TableStorage> storage);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const TableSpec& spec() const { return storage_->spec(); }
  int32_t columnCount() const { return static_cast<int32_t>(spec().columns.size()); }
  int32_t physicalCount() const { return storage_->physicalCount(); }
  int32_t logicalCount() const { return storage_->logicalCount(); }
  // Throws std::runtime_error when the storage fails.
  bool isLive(int32_t number) const;
  // Column is the 1-based engine number; texts come without trailing blanks.
  // Throws std::out_of_range outside the table, std::runtime_error when the
  // storage fails.
  Value value(int32_t number, int32_t column) const;
  std::vector<uint8_t> bookmark(int32_t number) const;
  // Handles of this process that have the table open.
  int32_t openHandles() const { return openHandles_; }

  TableStorage& storage() { return *storage_; }
  const TableStorage& storage() const { return *storage_; }
  const RecordLayout& layout() const { return layout_; }
  // After the table got its columns.
  void relayColumns() { layout_ = RecordLayout(spec().columns); }
  void adjustOpenHandles(int32_t delta) { openHandles_ += delta; }

 private:
  // Reads a record's image (live or not) with the table's own cursor.
  std::vector<uint8_t> read(int32_t number, bool* live) const;

  std::shared_ptr<TableStorage> storage_;
  RecordLayout layout_;
  std::unique_ptr<StorageCursor> inspector_;
  int32_t openHandles_ = 0;
};

}  // namespace qor::host
