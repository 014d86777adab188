#pragma once
// The storage of one engine table: its attributes and columns, fixed-length
// records kept as bytes (numeric columns as 8-byte doubles, character columns
// blank-padded), which records are live, and the table's bookmarks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/storage/table_spec.h"

namespace qor::host {


class TableStore {
 public:
  // `spec` must have no fault (see tableFault).
  TableStore(TableSpec spec, uint32_t stamp);

  const TableSpec& spec() const { return spec_; }
  // Attributes and column texts change in place; lengths and types must not.
  TableSpec& spec() { return spec_; }

  int32_t columnCount() const { return static_cast<int32_t>(spec_.columns.size()); }
  // 1-based column number.
  const ColumnSpec& column(int32_t number) const { return spec_.columns[number - 1]; }
  // Where a column starts in a record, and how long records are.
  int32_t columnOffset(int32_t number) const { return offsets_[number - 1]; }
  int32_t recordLength() const { return recordLength_; }
  // Gives a table with no records its columns (each without fault).
  void setColumns(std::vector<ColumnSpec> columns);

  // Records ever appended, deleted ones included.
  int32_t physicalCount() const { return physicalCount_; }
  // The cell a handle points at; it follows every append.
  const int32_t* physicalCountCell() const { return &physicalCount_; }
  // Records not deleted; isLive: `number` is one of them.
  int32_t logicalCount() const { return logicalCount_; }
  bool isLive(int32_t number) const;

  // A record of blanks and `missing` in every numeric column.
  std::vector<uint8_t> defaultRecord(double missing) const;
  // Appends a record of recordLength() bytes; its number.
  int32_t append(std::vector<uint8_t> bytes);
  // Marks a live record deleted.
  void remove(int32_t number);
  // The bytes of a record (1..physicalCount()).
  uint8_t* record(int32_t number) { return records_[number - 1].bytes.data(); }
  const uint8_t* record(int32_t number) const { return records_[number - 1].bytes.data(); }

  // The value of a column of a record (character values without trailing blanks).
  Value value(int32_t number, int32_t column) const;
  // Writes a value into a column of record bytes; false when its type or
  // length does not suit the column.
  bool encode(const Value& value, int32_t column, uint8_t* bytes) const;

  // The bookmark of a record number (or kBookmarkBeforeFirst / kBookmarkAfterLast).
  std::vector<uint8_t> bookmark(uint32_t number) const;
  // The same into `bytes` (spec().bookmarkLength of them).
  void writeBookmark(uint32_t number, uint8_t* bytes) const;
  // The record number a bookmark names; nullopt when it is not one of this table's.
  std::optional<uint32_t> bookmarkNumber(const uint8_t* bytes) const;

  // Handles that have the table open; kept by the engine.
  int32_t openHandles() const { return openHandles_; }
  void adjustOpenHandles(int32_t delta) { openHandles_ += delta; }

 private:
  struct Record {
    std::vector<uint8_t> bytes;
    bool live;
  };
  void layColumns();

  TableSpec spec_;
  uint32_t stamp_;
  std::vector<int32_t> offsets_;
  int32_t recordLength_ = 0;
  std::vector<Record> records_;
  int32_t physicalCount_ = 0;
  int32_t logicalCount_ = 0;
  int32_t openHandles_ = 0;
};

}  // namespace qor::host
