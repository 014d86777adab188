#pragma once
// Record images in and out of a table's rows. A row holds its number, its
// deleted flag, one SQL column per engine column (numbers as REAL, texts as
// UTF-8 TEXT without trailing blanks) and `exact`: the 8 bytes of every number
// a REAL cannot hold (SQLite keeps every NaN, missing values included, as
// NULL and -0.0 as 0), so that every bit pattern comes back as it went in.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/storage/record_image.h"
#include "host/storage/table_definition.h"

namespace qor::host::sqlite {

// Where statements on a table's rows put things: parameter 1 is the number,
// 2 the exact numbers, 2 + k column k; result 0 the number, 1 the deleted
// flag, 2 the exact numbers, 2 + k column k.
constexpr int kNumberParameter = 1;
constexpr int kExactIndex = 2;
constexpr int kDeletedResult = 1;
inline int columnIndex(int32_t column) { return 2 + column; }

// True when SQLite's REAL gives back exactly these 8 bytes.
bool realKeeps(double value);

class RecordCodec {
 public:
  RecordCodec() = default;
  explicit RecordCodec(const std::vector<ColumnSpec>& columns);

  const RecordLayout& layout() const { return layout_; }

  // Binds a record and its number. The bound bytes live in the codec until
  // its next bind: SQLite reads them only while the statement runs.
  int bind(sqlite3_stmt* statement, int32_t number, const uint8_t* image);
  // Writes the row the statement stands on into the image. False, with the
  // reason, when the row does not hold a record of these columns.
  bool read(sqlite3_stmt* statement, uint8_t* image, std::string* fault) const;

 private:
  RecordLayout layout_;
  std::vector<int32_t> numericColumns_;
  std::vector<int32_t> textColumns_;
  std::string texts_;           // the UTF-8 forms of the bound texts
  std::vector<uint8_t> exact_;  // the bound exact numbers
};

}  // namespace qor::host::sqlite
