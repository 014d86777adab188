#pragma once
// The rows of an open table as output cells, read block by block through
// ReadRecords_2: which columns, stored values or formatted texts, where to
// start, which way, how many, and how missing values show. `read` and
// `export` both write what this hands out. While the caller writes one
// block, the next is read on a thread of its own (one DataSet call at a
// time, as ever): the DataSet's work and qords's writing overlap, and two
// blocks at most are in memory.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qords/client/client_dataset.h"
#include "qords/client/session.h"
#include "qords/output/record_writer.h"
#include "qords/values/format_text.h"

namespace qor::qords {

struct RowsRequest {
  // Formatted texts (else stored values).
  bool formatted = false;
  // Columns by name, without regard to case; empty: every visible column.
  std::vector<std::string> columns;
  // Display formats to use instead of the columns' own: column name, format.
  std::vector<std::pair<std::string, FormatText>> formats;
  enum class Start { kDefault, kFirst, kLast, kRecord };
  // kDefault: the first record reading forward, the last reading backward.
  Start start = Start::kDefault;
  int32_t record = 0;  // with kRecord
  bool backward = false;
  std::optional<int64_t> limit;
  // Missing values as their codes (else empty, JSON null).
  bool missingCodes = false;
  enum class Extra { kNone, kBookmarks, kRecordNumbers };
  // An extra first column: each record's bookmark in hex, or its number.
  Extra with = Extra::kNone;
  int32_t block = 1000;
  // The engine number of each visible column, which ProjectColumns takes
  // (engineColumnNumbers); empty: the visible positions, right for a table
  // without hidden columns.
  std::vector<int16_t> columnNumbers;
  // Formatted numbers keep the blanks that align them right (the aligned
  // table); otherwise they are stripped.
  bool keepAlignment = false;
};

// The engine numbers of a table's visible columns, in order. The DataSet
// describes its visible columns only, while ProjectColumns takes engine
// numbers, which differ after a hidden column: the host's definition of the
// table has them. Empty when the host has no such table.
std::vector<int16_t> engineColumnNumbers(Session& session, const TableName& name);

class TableRows {
 public:
  // Resolves the request against the table's columns; throws a usage error
  // for an unknown column, a column named twice, or a format override of a
  // column that is not read; a refusal for a projection the DataSet refuses.
  TableRows(ClientDataSet& dataset, RowsRequest request);
  // Waits for a block still being read.
  ~TableRows();
  TableRows(const TableRows&) = delete;
  TableRows& operator=(const TableRows&) = delete;

  const std::vector<OutputColumn>& columns() const { return outputColumns_; }

  // Makes the next block current; false when the rows have ended. A read
  // the DataSet refused throws here.
  bool nextBlock();
  // The rows of the current block.
  int32_t blockRows() const { return blocks_[current_].rows(); }
  // Fills `cells` with row r of that block.
  void fillRow(int32_t r, std::vector<Cell>& cells) const;

 private:
  // Where a column's value is in a block.
  struct Source {
    bool numeric = false;     // the column is numeric
    bool fromNumbers = false;  // the value is in the numbers (else the texts)
    int32_t index = 0;        // its column there
    int32_t code = -1;        // its missing-value column; -1: none
  };

  void plan(const std::vector<ColumnDefinition>& definitions);
  // Whether rows may follow the last block read.
  bool wantsMore() const;
  // Reads the block after the last one read into `block` (on the reading
  // thread after the first).
  void readInto(RecordBlock& block);
  // Fills `cell` with a missing value of code `code`.
  void missingCell(uint8_t code, Cell& cell) const;

  ClientDataSet& dataset_;
  RowsRequest request_;
  std::vector<OutputColumn> outputColumns_;
  std::vector<Source> sources_;
  int32_t key_ = kStoredKey;
  RecordBlock blocks_[2];
  int current_ = 0;
  bool started_ = false;
  // Touched by the reading thread only while a read is pending.
  bool first_ = true;
  bool ended_ = false;
  int64_t read_ = 0;
  // The read of the block after the current one; after blocks_, so that it
  // is waited for before they go.
  std::future<void> pending_;
};

}  // namespace qor::qords
