// The SQLite library the host's SQLite storage links (qor_sqlite3,
// cmake/sqlite.cmake): the distribution's in the Linux x86_64 builds, the
// amalgamation compiled by the build in the i686 and Windows builds.
// QOR_SQLITE_MINIMUM_VERSION_NUMBER and QOR_SQLITE_BUNDLED come from
// cmake/sqlite.cmake.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qor::host {
namespace {

// An in-memory database, open for the test's length.
class SqliteLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    ASSERT_NE(db_, nullptr);
  }
  // sqlite3_close answers SQLITE_BUSY while a statement is still unfinalized, so this also checks
  // that the test's Statement objects are gone by now.
  void TearDown() override { EXPECT_EQ(sqlite3_close(db_), SQLITE_OK); }

  void exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    // sqlite3_exec allocates the message, so it has to be released here; when nothing failed it is
    // null, which sqlite3_free accepts.
    sqlite3_free(message);
  }

  // A prepared statement, finalized when it goes.
  class Statement {
   public:
    // A refused statement does not fail the test here, since some tests expect one. The message is
    // copied at once because the text behind sqlite3_errmsg may change with the next call on the
    // connection.
    Statement(sqlite3* db, const char* sql) {
      rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
      if (rc_ != SQLITE_OK) error_ = sqlite3_errmsg(db);
    }
    // After a failed prepare stmt_ is null, and finalizing null does nothing.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int prepareResult() const { return rc_; }
    const std::string& error() const { return error_; }
    sqlite3_stmt* get() const { return stmt_; }

   private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    std::string error_;
  };

  sqlite3* db_ = nullptr;
};

// Compares representations instead of values: == would take 0.0 and -0.0 for the same number.
// memcpy reads the bits without breaking the aliasing rules.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST_F(SqliteLibraryTest, IsTheVersionThisBuildExpectsWithAMatchingHeader) {
  EXPECT_GE(sqlite3_libversion_number(), QOR_SQLITE_MINIMUM_VERSION_NUMBER)
      << "linked SQLite " << sqlite3_libversion();
  // The header the host compiles against is the library's own.
  EXPECT_EQ(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
  EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);

  // Asks the engine through SQL as well, so the version is checked on the path that queries take
  // and not just through the C functions.
  Statement version(db_, "SELECT sqlite_version()");
  ASSERT_EQ(version.prepareResult(), SQLITE_OK) << version.error();
  ASSERT_EQ(sqlite3_step(version.get()), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(version.get(), 0)),
               sqlite3_libversion());
}

TEST_F(SqliteLibraryTest, IsCompiledThreadSafe) {
  // 1: serialized, every connection and statement guarded by its mutex.
  EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST_F(SqliteLibraryTest, RoundTripsRealsBitForBit) {
  const std::vector<double> values = {
      0.1,                                        // not exact in binary
      -2.5,
      1.0 / 3.0,
      12345.0,                                    // integral: SQLite stores it as an integer
      -9007199254740993.0,                        // past 2^53
      1e308,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(),
      std::numeric_limits<double>::min(),         // smallest normal
      std::numeric_limits<double>::denorm_min(),  // smallest subnormal
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  exec("CREATE TABLE t(id INTEGER PRIMARY KEY, r REAL)");
  {
    Statement insert(db_, "INSERT INTO t(id, r) VALUES(?, ?)");
    ASSERT_EQ(insert.prepareResult(), SQLITE_OK) << insert.error();
    for (size_t i = 0; i < values.size(); ++i) {
      // The id is the index into values, so the ordered select below can compare row n with
      // values[n].
      ASSERT_EQ(sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i)), SQLITE_OK);
      ASSERT_EQ(sqlite3_bind_double(insert.get(), 2, values[i]), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db_);
      // A statement that has been stepped takes no new bindings until it is reset.
      ASSERT_EQ(sqlite3_reset(insert.get()), SQLITE_OK);
    }
  }
  Statement select(db_, "SELECT id, r, typeof(r) FROM t ORDER BY id");
  ASSERT_EQ(select.prepareResult(), SQLITE_OK) << select.error();
  size_t rows = 0;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    ASSERT_LT(rows, values.size());
    EXPECT_EQ(sqlite3_column_int64(select.get(), 0), static_cast<sqlite3_int64>(rows));
    // A REAL column may keep 12345.0 as an integer on disk but turns it back into a float when
    // read, so neither the type nor typeof may show the difference.
    EXPECT_EQ(sqlite3_column_type(select.get(), 1), SQLITE_FLOAT) << "row " << rows;
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 2)), "real")
        << "row " << rows;
    double read = sqlite3_column_double(select.get(), 1);
    EXPECT_EQ(bitsOf(read), bitsOf(values[rows])) << "row " << rows << ": wrote " << values[rows]
                                                   << ", read " << read;
    ++rows;
  }
  // The loop ends on an error as well as at the last row, so the count is what catches a select
  // that stopped early.
  EXPECT_EQ(rows, values.size());
}

TEST_F(SqliteLibraryTest, RoundTripsBlobsByteForByte) {
  std::vector<std::vector<unsigned char>> blobs;
  blobs.emplace_back();  // empty: still a BLOB, not NULL
  std::vector<unsigned char> everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<unsigned char>(b));
  blobs.push_back(everyByte);
  blobs.push_back({0, 0, 0});
  // Larger than a page: stored across overflow pages.
  std::vector<unsigned char> large(100000);
  // A generator with a fixed seed gives the same bytes on every run. The top byte is used because
  // the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  for (auto& byte : large) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  blobs.push_back(large);

  exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
  {
    Statement insert(db_, "INSERT INTO t(id, b) VALUES(?, ?)");
    ASSERT_EQ(insert.prepareResult(), SQLITE_OK) << insert.error();
    static const unsigned char kNoBytes[1] = {0};
    for (size_t i = 0; i < blobs.size(); ++i) {
      // A null pointer binds NULL whatever the length, and data() of an empty vector may be null.
      // The empty blob therefore gets a real address with length 0.
      const void* data = blobs[i].empty() ? kNoBytes : blobs[i].data();
      ASSERT_EQ(sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i)), SQLITE_OK);
      // SQLITE_STATIC makes no copy, so the bytes must stay in place until the statement is done
      // with them; blobs is not changed after this point and outlives the insert.
      ASSERT_EQ(sqlite3_bind_blob(insert.get(), 2, data, static_cast<int>(blobs[i].size()),
                                  SQLITE_STATIC),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db_);
      ASSERT_EQ(sqlite3_reset(insert.get()), SQLITE_OK);
    }
  }
  Statement select(db_, "SELECT id, b, length(b) FROM t ORDER BY id");
  ASSERT_EQ(select.prepareResult(), SQLITE_OK) << select.error();
  size_t rows = 0;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    ASSERT_LT(rows, blobs.size());
    const auto& wrote = blobs[rows];
    EXPECT_EQ(sqlite3_column_int64(select.get(), 0), static_cast<sqlite3_int64>(rows));
    EXPECT_EQ(sqlite3_column_type(select.get(), 1), SQLITE_BLOB) << "row " << rows;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(select.get(), 1));
    int size = sqlite3_column_bytes(select.get(), 1);
    ASSERT_EQ(static_cast<size_t>(size), wrote.size()) << "row " << rows;
    EXPECT_EQ(sqlite3_column_int64(select.get(), 2), static_cast<sqlite3_int64>(wrote.size()));
    std::vector<unsigned char> read;
    // sqlite3_column_blob gives null for a blob of no bytes, so the pointer is used only when
    // there is something to copy.
    if (size > 0) read.assign(bytes, bytes + size);
    EXPECT_TRUE(read == wrote) << "row " << rows << " differs";
    ++rows;
  }
  EXPECT_EQ(rows, blobs.size());
}

TEST_F(SqliteLibraryTest, NewConnectionsLeaveForeignKeysOff) {
  // The default can be switched on when SQLite is compiled, so it is read from the linked library
  // and then tried with a row that has no parent.
  Statement pragma(db_, "PRAGMA foreign_keys");
  ASSERT_EQ(pragma.prepareResult(), SQLITE_OK) << pragma.error();
  ASSERT_EQ(sqlite3_step(pragma.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(pragma.get(), 0), 0);

  exec("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE child(parent_id INTEGER REFERENCES parent(id))");
  // No such parent: accepted while foreign keys are off.
  exec("INSERT INTO child VALUES(7)");
}

#if QOR_SQLITE_BUNDLED
TEST_F(SqliteLibraryTest, BundledLibraryLoadsNoExtensionsAndTakesNoDoubleQuotedStrings) {
  // Option names are given without their SQLITE_ prefix, and the answer is 1 or 0.
  EXPECT_EQ(sqlite3_compileoption_used("OMIT_LOAD_EXTENSION"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_LOAD_EXTENSION"), 0);
  EXPECT_EQ(sqlite3_compileoption_used("DQS=0"), 1);

  exec("CREATE TABLE t(a INTEGER)");
  // With SQLITE_DQS=0 a double-quoted word is a name only: no such column.
  Statement select(db_, "SELECT \"no_such_column\" FROM t");
  // With DQS on, the unknown word would fall back to a string literal and the prepare would
  // succeed.
  EXPECT_EQ(select.prepareResult(), SQLITE_ERROR);
  EXPECT_NE(select.error().find("no_such_column"), std::string::npos) << select.error();
  // Nor in DDL.
  Statement index(db_, "CREATE INDEX i ON t(\"no_such_column\")");
  EXPECT_EQ(index.prepareResult(), SQLITE_ERROR) << index.error();
}
#endif

}  // namespace
}  // namespace qor::host
