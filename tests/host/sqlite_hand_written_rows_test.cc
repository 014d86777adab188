// Rows that did not come through the storage: values written into a
// library's records with the sqlite3 shell or any other SQLite program. They
// read as the storage would have kept them, through a cursor's moves and by
// number alike; a text its column cannot hold is damage with a reason.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/storage/engine_codes.h"
#include "host/storage/record_image.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "tests/support/storage_backends.h"
#include "tests/support/storage_checks.h"

namespace qor::test {
namespace {

using host::RecordLayout;
using host::Status;
using host::TableStorage;

void execute(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// LIB1.TOWN (AGE, NAME $12, HEIGHT, NOTE $4) with `count` records made by a
// storage that is gone again, then `sql` run on its file by hand, then a new
// storage over the file.
class HandWrittenRows : public ::testing::Test {
 protected:
  void make(int32_t count, const std::string& sql) {
    {
      host::SqliteStorage maker(root_.path());
      std::shared_ptr<TableStorage> table;
      ASSERT_TRUE(isOk(maker.create(townSpec(), &table)));
      for (int32_t n = 1; n <= count; ++n) appendOk(*table, townImage(table->spec(), n));
    }
    execute((std::filesystem::path(root_.path()) / "lib1.sqlite").string(), sql);
    storage_ = std::make_unique<host::SqliteStorage>(root_.path());
    ASSERT_TRUE(isOk(storage_->find("LIB1", "TOWN", &table_)));
    ASSERT_NE(table_, nullptr);
  }

  // Every record in order through next(), each checked against what read() gives.
  std::vector<std::vector<uint8_t>> walk() {
    std::vector<std::vector<uint8_t>> images;
    std::unique_ptr<host::StorageCursor> cursor = table_->openCursor();
    std::vector<uint8_t> image(static_cast<size_t>(layout().recordLength()));
    int32_t number = 0;
    while (true) {
      Status status = cursor->next(number, &number, image.data());
      EXPECT_TRUE(isOk(status));
      if (!status.ok() || number == 0) break;
      images.push_back(image);
      EXPECT_EQ(readImage(*table_, number), image) << "record " << number;
    }
    return images;
  }

  RecordLayout layout() const { return RecordLayout(table_->spec().columns); }
  std::string text(const std::vector<uint8_t>& image, int32_t column) const {
    RecordLayout l = layout();
    return std::string(reinterpret_cast<const char*>(image.data()) + l.offset(column),
                       static_cast<size_t>(l.length(column)));
  }

  TemporaryDirectory root_;
  std::unique_ptr<host::SqliteStorage> storage_;
  std::shared_ptr<TableStorage> table_;
};

TEST_F(HandWrittenRows, NumbersReadAsTheirValuesAndNullAsMissing) {
  make(4,
       "UPDATE qor_records_1 SET c1 = NULL, c3 = 0 WHERE number = 1;"
       "UPDATE qor_records_1 SET c1 = 0.0, c3 = NULL WHERE number = 2;"
       "UPDATE qor_records_1 SET c1 = 7, c3 = '12.5' WHERE number = 3;"
       "UPDATE qor_records_1 SET c1 = -2.5, c3 = 1e300 WHERE number = 4;");
  std::vector<std::vector<uint8_t>> images = walk();
  ASSERT_EQ(images.size(), 4u);
  RecordLayout l = layout();
  EXPECT_TRUE(std::isnan(l.number(images[0].data(), 1)));
  EXPECT_EQ(bitsOf(l.number(images[0].data(), 3)), bitsOf(0.0));
  EXPECT_EQ(bitsOf(l.number(images[1].data(), 1)), bitsOf(0.0));
  EXPECT_TRUE(std::isnan(l.number(images[1].data(), 3)));
  EXPECT_EQ(l.number(images[2].data(), 1), 7.0);
  EXPECT_EQ(l.number(images[2].data(), 3), 12.5);
  EXPECT_EQ(l.number(images[3].data(), 1), -2.5);
  EXPECT_EQ(l.number(images[3].data(), 3), 1e300);
}

TEST_F(HandWrittenRows, TextsArePaddedWithBlanksAndDecodedFromUtf8) {
  // Texts of every length up to the column's, ASCII throughout or not, with
  // the first character above U+007F before, at and after the eighth byte.
  make(7,
       "UPDATE qor_records_1 SET c2 = '', c4 = 'abcd' WHERE number = 1;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGHIJKL', c4 = 'a' WHERE number = 2;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGH', c4 = 'x y' WHERE number = 3;"
       "UPDATE qor_records_1 SET c2 = 'J\xC3\xBCrgen' WHERE number = 4;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFG\xC3\xA9' WHERE number = 5;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGHIJ\xC3\xA9', c4 = CAST(X'410042' AS TEXT) WHERE number = 6;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGHIJK\xC3\xA9' WHERE number = 7;");
  std::vector<std::vector<uint8_t>> images = walk();
  ASSERT_EQ(images.size(), 7u);
  EXPECT_EQ(text(images[0], 2), std::string(12, ' '));
  EXPECT_EQ(text(images[0], 4), "abcd");
  EXPECT_EQ(text(images[1], 2), "ABCDEFGHIJKL");
  EXPECT_EQ(text(images[1], 4), "a   ");
  EXPECT_EQ(text(images[2], 2), "ABCDEFGH    ");
  EXPECT_EQ(text(images[2], 4), "x y ");
  EXPECT_EQ(text(images[3], 2), "J\xFCrgen      ");
  EXPECT_EQ(text(images[4], 2), "ABCDEFG\xE9    ");
  EXPECT_EQ(text(images[5], 2), "ABCDEFGHIJ\xE9 ");
  EXPECT_EQ(text(images[5], 4), std::string("A\0B ", 4));
  // Thirteen bytes, twelve characters: the whole column.
  EXPECT_EQ(text(images[6], 2), "ABCDEFGHIJK\xE9");
}

TEST_F(HandWrittenRows, ATextLongerThanItsColumnIsDamageWithAReason) {
  // Thirteen characters in a column of twelve: ASCII throughout, and twelve
  // ASCII characters before a two-byte one.
  make(3,
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGHIJKLM' WHERE number = 2;"
       "UPDATE qor_records_1 SET c2 = 'ABCDEFGHIJKL\xC3\xA9' WHERE number = 3;");
  std::vector<uint8_t> image(static_cast<size_t>(layout().recordLength()));
  bool live = false;
  std::unique_ptr<host::StorageCursor> cursor = table_->openCursor();
  ASSERT_TRUE(isOk(cursor->read(1, &live, image.data())));
  for (int32_t number : {2, 3}) {
    Status status = cursor->read(number, &live, image.data());
    EXPECT_TRUE(hasCode(status, host::kRawStorageFailed)) << "record " << number;
    EXPECT_NE(status.reason().find("longer than its column"), std::string::npos) << status.reason();
    EXPECT_NE(status.reason().find("record " + std::to_string(number)), std::string::npos)
        << status.reason();
  }
  int32_t number = 0;
  ASSERT_TRUE(isOk(cursor->next(0, &number, image.data())));
  EXPECT_EQ(number, 1);
  EXPECT_TRUE(hasCode(cursor->next(1, &number, image.data()), host::kRawStorageFailed));
}

}  // namespace
}  // namespace qor::test
