#pragma once
// One table of a library file: its catalog entry as last read, the counts
// (the physical count is the cell the module reads between calls), and the
// prepared statements of its one-row reads and writes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/storage/sqlite/record_codec.h"
#include "host/storage/sqlite/sqlite_catalog.h"
#include "host/storage/sqlite/sqlite_statement.h"
#include "host/storage/storage.h"

namespace qor::host::sqlite {

class SqliteLibrary;

class SqliteTable final : public TableStorage, public std::enable_shared_from_this<SqliteTable> {
 public:
  SqliteTable(std::shared_ptr<SqliteLibrary> library, CatalogEntry entry);
  ~SqliteTable() override;

  const TableSpec& spec() const override { return entry_.spec; }
  uint32_t stamp() const override { return entry_.stamp; }
  int32_t physicalCount() const override { return entry_.physicalCount; }
  int32_t logicalCount() const override { return entry_.logicalCount; }
  const int32_t* physicalCountCell() const override { return &entry_.physicalCount; }

  std::unique_ptr<StorageCursor> openCursor() override;
  std::unique_ptr<HandleLocks> openLocks() override;

  Status append(const uint8_t* image, int32_t* number) override;
  Status rewrite(int32_t number, const uint8_t* image) override;
  Status remove(int32_t number) override;

  Status setLabel(const std::string& label) override;
  Status setType(const std::string& type) override;
  Status setDateModified(double seconds) override;
  Status setColumn(int32_t column, const ColumnSpec& spec) override;
  Status setColumns(const std::vector<ColumnSpec>& columns) override;

  // For the library and the cursors.
  SqliteLibrary& library() const { return *library_; }
  int64_t id() const { return entry_.id; }
  int64_t revision() const { return entry_.revision; }
  // Moves on whenever the columns change: statements prepared before must be
  // prepared again.
  uint64_t layout() const { return layout_; }
  const RecordCodec& codec() const { return codec_; }
  // Another connection dropped the table, or this one replaced it.
  bool dropped() const { return dropped_; }
  Status droppedFailure() const;
  void markDropped();
  // The catalog as another connection left it.
  void takeCounts(int32_t physicalCount, int32_t logicalCount);
  void takeEntry(CatalogEntry entry);

  // Record `number` whether live or not, for cursors' read().
  Status readRecord(int32_t number, bool* live, uint8_t* image);
  // The row a statement stands on, into the image.
  Status decode(sqlite3_stmt* statement, uint8_t* image) const;
  // A statement over the table's rows ("SELECT ... FROM rows " + tail).
  Status prepareSelect(std::string_view tail, Statement* statement) const;

 private:
  // Prepares `statement` unless it is prepared already; only then is its SQL
  // made: making it for every record cost about what the record's step does.
  Status prepared(Statement& statement, std::string (*makeSql)(const SqliteTable& table));
  void columnsChanged();

  // Declared first, destroyed last: the statements below go before it.
  std::shared_ptr<SqliteLibrary> library_;
  CatalogEntry entry_;
  RecordCodec codec_;
  uint64_t layout_ = 0;
  bool dropped_ = false;
  Statement insert_;
  Statement update_;
  Statement remove_;
  Statement read_;
};

}  // namespace qor::host::sqlite
