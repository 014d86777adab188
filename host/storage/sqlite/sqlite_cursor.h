#pragma once
// A handle's position in a table. Sequential moves share one stepping
// statement: a next() whose `after` is the number the cursor last gave (or a
// previous() whose `before` is) takes the statement's next row, with no new
// seek. The statement is reset at any other move, at every write of the
// library and at the end of a call (outside a call, at the end of each
// move), so it never holds a read transaction across calls.
#include <cstdint>
#include <memory>

#include "host/storage/sqlite/sqlite_statement.h"
#include "host/storage/storage.h"

namespace qor::host::sqlite {

class SqliteTable;

class SqliteCursor final : public StorageCursor {
 public:
  explicit SqliteCursor(std::shared_ptr<SqliteTable> table);
  ~SqliteCursor() override;

  Status next(int32_t after, int32_t* number, uint8_t* image) override;
  Status previous(int32_t before, int32_t* number, uint8_t* image) override;
  Status read(int32_t number, bool* live, uint8_t* image) override;
  void reset() override;

 private:
  enum class Direction : uint8_t { kNone, kForward, kBackward };
  Status move(Direction direction, int32_t from, int32_t* number, uint8_t* image);

  std::shared_ptr<SqliteTable> table_;
  Statement forward_;
  Statement backward_;
  uint64_t layout_ = 0;  // the table's layout the statements were prepared for
  Direction stepping_ = Direction::kNone;
  int32_t last_ = 0;
};

}  // namespace qor::host::sqlite
