#pragma once
// One open of a table: the handle record the module reads, with the engine's
// own state behind it (cursor, record being built, bookmark buffers, and the
// handle's column attributes and descriptions).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "1_host/engine_services.h"
#include "host/engine/engine_cursor.h"
#include "host/engine/table_engine.h"
#include "host/storage/memory/memory_table.h"

namespace qor::host {

constexpr int32_t kModeWriteBit = 0x8;
constexpr int32_t kModeExclusiveBit = 0x08000000;

struct OpenHandle {
  // A handle on the table in the request's open mode, its columns built but
  // not yet published.
  OpenHandle(Table& openedTable, TableStore& openedStore, const EngineOpenRequest& request);
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;

  // Writes need the write bit or a table this handle created.
  bool writable() const { return (handle.modeWord & kModeWriteBit) != 0 || createdTable; }
  // The mode word holds the exclusive bit.
  bool exclusive() const { return (handle.modeWord & kModeExclusiveBit) != 0; }
  // Exclusive mode, or the creating handle while no other handle has the table.
  bool hasExclusiveAccess() const {
    return exclusive() || (createdTable && store->openHandles() == 1);
  }

  // Makes the column attributes and descriptions afresh from the table's columns.
  void buildColumns();
  // Points the module's fields at the column tables.
  void publishColumns();
  // 1-based number of one of this handle's descriptions; 0 when it is not one.
  int32_t columnOf(const ColumnDescription* description) const;
  // The handle's own description of a 1-based column (which must be valid).
  ColumnDescription& description(int32_t column) { return descriptions_[column - 1]; }
  // 1 to the handle's column count.
  bool validColumn(int32_t column) const { return column >= 1 && column <= columnCount(); }
  int32_t columnCount() const { return static_cast<int32_t>(descriptions_.size()); }

  // Points a description at an engine-owned copy of the text.
  void setName(int32_t column, std::string_view name);
  void setLabel(int32_t column, std::string_view label);

  // Fills a description's fields from a column of the table (keeping loaded formats).
  static void describe(const ColumnSpec& column, ColumnDescription& description);

  EngineTableHandle handle{};  // first: the record the module is given
  Table* table;
  TableStore* store;
  int32_t openMode;
  bool createdTable;
  MemoryOwner* owner;
  Cursor cursor;
  // Column values stored since the last write, in record layout: no storage per value.
  struct PendingValues {
    std::vector<uint8_t> bytes;   // one record's bytes; stored columns hold their values
    std::vector<int32_t> columns;  // the 1-based columns stored, each once
    std::vector<uint8_t> stored;   // by column - 1: 1 when in `columns`
    void clear() {
      for (int32_t column : columns) stored[static_cast<size_t>(column - 1)] = 0;
      columns.clear();
    }
  };
  PendingValues pendingValues;
  std::vector<uint8_t> fetchBookmark;  // what word 3 points at after a fetch or add
  std::vector<uint8_t> notedBookmark;  // what word 3 points at after slot 17

 private:
  struct ColumnTexts {
    std::string name;
    std::string label;
  };
  std::vector<ColumnAttributes> attributes_;
  std::vector<ColumnDescription> descriptions_;
  std::vector<ColumnDescription*> descriptionPointers_;
  std::vector<ColumnTexts> texts_;
};

}  // namespace qor::host
