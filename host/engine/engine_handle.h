#pragma once
// One open of a table: the handle record the module reads, with the engine's
// own state behind it (cursor, record being built, bookmark buffers, and the
// handle's column attributes and descriptions).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "1_host/engine_services.h"
#include "host/engine/engine_cursor.h"
#include "host/engine/engine_table.h"
#include "host/storage/storage.h"

namespace qor::host {

constexpr int32_t kModeWriteBit = 0x8;
constexpr int32_t kModeExclusiveBit = 0x08000000;
// The open request's control value when updates need the record lock.
constexpr int16_t kControlUpdateNeedsLock = 8;

struct OpenHandle {
  // A handle on the table in the request's open mode, its columns built but
  // not yet published; it takes no locks yet (see EngineState::openHandle).
  OpenHandle(Table& openedTable, const EngineOpenRequest& request);
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;

  // Writes need the write bit or a table this handle created.
  bool writable() const { return (handle.modeWord & kModeWriteBit) != 0 || createdTable; }
  // The mode word holds the exclusive bit.
  bool exclusive() const { return (handle.modeWord & kModeExclusiveBit) != 0; }
  // Exclusive mode, or the creating handle while no other handle has the table.
  bool hasExclusiveAccess() const {
    return exclusive() || (createdTable && table->openHandles() == 1);
  }

  TableStorage& storage() { return table->storage(); }
  const RecordLayout& layout() const { return table->layout(); }
  // The moves' view of this handle's storage; a move reads into `moved`.
  MoveContext moves(Status* failure) { return MoveContext{*cursorStorage, moved.data(), failure}; }
  // Makes the record a move read into `moved` the current one.
  void takeMoved() { current.swap(moved); currentLive = true; }
  // The current record's image when the cursor stands on a live record; null otherwise.
  const uint8_t* currentRecord() const {
    return cursor.atRecord() && currentLive ? current.data() : nullptr;
  }
  // Sizes the image buffers after the table's columns were set.
  void sizeImages();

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
  int32_t openMode;
  bool createdTable;
  // Control value 8: every fetch locks the record it makes current.
  bool locksRecords;
  MemoryOwner* owner;
  Cursor cursor;
  std::unique_ptr<StorageCursor> cursorStorage;
  std::unique_ptr<HandleLocks> locks;
  // The current record's image (valid while currentLive), and where moves read.
  std::vector<uint8_t> current;
  std::vector<uint8_t> moved;
  bool currentLive = false;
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
