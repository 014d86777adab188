// What every storage backend does the same way, run over each backend of
// tests/support/storage_backends.h: the catalog of tables, records and their
// numbers, the moves over live records, values kept bit for bit, catalog
// changes, handle locks and call brackets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/formats/formats.h"
#include "host/storage/engine_codes.h"
#include "host/storage/record_image.h"
#include "host/storage/storage.h"
#include "tests/support/storage_backends.h"
#include "tests/support/storage_checks.h"

namespace qor::test {
namespace {

using host::ColumnSpec;
using host::HandleLocks;
using host::Status;
using host::StorageCursor;
using host::TableSpec;
using host::TableStorage;
using Names = std::vector<std::pair<std::string, std::string>>;

// The largest record number the type can hold, used as a number far past any record these tests
// make and as the place to start a backward walk from the very end.
constexpr int32_t kLast = std::numeric_limits<int32_t>::max();

// Runs each test once for every backend the parameter list supplies. The helpers record a failure
// but do not end the test, so a test checks the returned table with ASSERT_NE before it goes
// through the pointer.
class StorageConformance : public ::testing::TestWithParam<StorageBackend> {
 protected:
  // GTEST_SKIP returns from here and also keeps the test body from running. An unavailable backend
  // therefore never reaches storage() with under_ still null.
  void SetUp() override {
    if (!GetParam().unavailable.empty()) GTEST_SKIP() << GetParam().unavailable;
    under_ = std::make_unique<StorageUnderTest>(GetParam());
  }

  // Taken afresh from under_ at each use, so no test keeps a reference to the storage across
  // restart().
  host::Storage& storage() { return under_->storage(); }

  // A failed create is reported here and usually leaves the caller with null. EXPECT is used
  // because ASSERT needs a function returning void.
  std::shared_ptr<TableStorage> create(const TableSpec& spec) {
    std::shared_ptr<TableStorage> table;
    EXPECT_TRUE(isOk(storage().create(spec, &table))) << spec.library << "." << spec.member;
    EXPECT_NE(table, nullptr);
    return table;
  }
  // Finding nothing is not an error: the status must still be ok and the result is null. That is
  // why tests can compare the result with nullptr to show that a table is absent, without a
  // failure being reported here.
  std::shared_ptr<TableStorage> find(const std::string& library, const std::string& member) {
    std::shared_ptr<TableStorage> table;
    EXPECT_TRUE(isOk(storage().find(library, member, &table))) << library << "." << member;
    return table;
  }
  Names list() {
    Names names;
    EXPECT_TRUE(isOk(storage().list(&names)));
    return names;
  }
  // LIB1.TOWN with records 1..count.
  std::shared_ptr<TableStorage> town(int32_t count) {
    // The images are numbered from 1 like the records themselves, so record n holds
    // townImage(spec, n) and a test can work out what any record should contain. When the create
    // failed the loop does not run and null is returned.
    TableSpec spec = townSpec();
    std::shared_ptr<TableStorage> table = create(spec);
    for (int32_t n = 1; table != nullptr && n <= count; ++n) appendOk(*table, townImage(spec, n));
    return table;
  }
  // Restarts a backend that keeps its tables; false for one that does not.
  bool restart() {
    // Tests let go of their table pointers before calling this and look the tables up again
    // afterwards. With false they simply end, having checked all that holds for a backend that
    // forgets its tables.
    if (!GetParam().persists) return false;
    under_->reopen();
    return true;
  }

  // GoogleTest builds a new fixture object for every test, so each test starts with its own
  // storage under test and no tables left by another.
  std::unique_ptr<StorageUnderTest> under_;
};

// Names of libraries and members as list() gives them, compared without case.
bool sameNames(const Names& a, const Names& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!host::sameName(a[i].first, b[i].first) || !host::sameName(a[i].second, b[i].second)) {
      return false;
    }
  }
  return true;
}

// Used only in failure messages. GoogleTest evaluates what is streamed after an assertion only
// when it fails, so the extra list() call there costs nothing in a passing run.
std::string describe(const Names& names) {
  std::string text;
  for (const auto& [library, member] : names) text += library + "." + member + " ";
  return text;
}

// ---- The catalog of tables ----

TEST_P(StorageConformance, TablesAreFoundListedInTheOrderMadeAndDropped) {
  // The names are made in an order that sorting by library or by member would change, so a backend
  // that lists alphabetically fails. LIB2 comes both first and last, which also catches grouping
  // by library.
  create(townSpec("LIB2", "ZEBRA"));
  create(townSpec("LIB1", "APPLE"));
  create(townSpec("WORK", "MIDDLE"));
  create(townSpec("LIB2", "BANANA"));
  Names expected = {{"LIB2", "ZEBRA"}, {"LIB1", "APPLE"}, {"WORK", "MIDDLE"}, {"LIB2", "BANANA"}};
  EXPECT_TRUE(sameNames(list(), expected)) << describe(list());

  std::shared_ptr<TableStorage> apple = find("LIB1", "APPLE");
  ASSERT_NE(apple, nullptr);
  EXPECT_TRUE(host::sameName(apple->spec().member, "APPLE"));
  EXPECT_TRUE(host::sameName(apple->spec().library, "LIB1"));
  // ZEBRA exists, but in LIB2. A lookup by member alone would find it here.
  EXPECT_EQ(find("LIB1", "ZEBRA"), nullptr) << "a member of another library";
  EXPECT_EQ(find("LIB3", "APPLE"), nullptr) << "a library with no tables";

  // The test's own pointer goes first, so the drop is made with no table held by the test.
  apple.reset();
  EXPECT_TRUE(isOk(storage().drop("LIB1", "APPLE")));
  EXPECT_EQ(find("LIB1", "APPLE"), nullptr);
  // Index 1 is LIB1.APPLE, the second table made. The others must keep their order: ZEBRA, MIDDLE,
  // BANANA.
  expected.erase(expected.begin() + 1);
  EXPECT_TRUE(sameNames(list(), expected)) << describe(list());
  // Dropping an absent table succeeds and leaves the list alone, both for a member just dropped
  // and for a library that never had any.
  EXPECT_TRUE(isOk(storage().drop("LIB1", "APPLE"))) << "dropping what is not there";
  EXPECT_TRUE(isOk(storage().drop("LIB9", "NONE")));
  EXPECT_TRUE(sameNames(list(), expected)) << describe(list());
}

TEST_P(StorageConformance, NamesCompareWithoutCase) {
  std::shared_ptr<TableStorage> made = create(townSpec("Lib1", "Town"));
  ASSERT_NE(made, nullptr);
  appendOk(*made, townImage(made->spec(), 1));
  const std::pair<const char*, const char*> spellings[] = {{"LIB1", "TOWN"}, {"lib1", "town"}, {"lIb1", "tOwN"}};
  for (auto [library, member] : spellings) {
    std::shared_ptr<TableStorage> found = find(library, member);
    ASSERT_NE(found, nullptr) << library << "." << member;
    // Equal stamps show that each spelling reaches the one table made above and not a second one.
    // The count of 1 shows that it carries the same record.
    EXPECT_EQ(found->stamp(), made->stamp());
    EXPECT_EQ(found->physicalCount(), 1);
    // This comparison is exact, unlike the sameName checks elsewhere: lookup ignores case, but the
    // stored name must not be folded to upper or lower case.
    EXPECT_EQ(found->spec().member, "Town") << "the member keeps the case it was made with";
  }
  // Made again in other case: the same table, replaced.
  made.reset();
  // Were case part of the key, this would add a second table. Instead the list stays at one entry
  // and the record appended before is gone.
  create(townSpec("LIB1", "TOWN"));
  EXPECT_EQ(list().size(), 1u) << describe(list());
  std::shared_ptr<TableStorage> replaced = find("lib1", "town");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->physicalCount(), 0);
  EXPECT_TRUE(isOk(storage().drop("lib1", "TOWN")));
  EXPECT_TRUE(list().empty()) << describe(list());
}

TEST_P(StorageConformance, ATableMadeAgainReplacesTheOldOneWithANewStamp) {
  std::shared_ptr<TableStorage> old = town(3);
  ASSERT_NE(old, nullptr);
  uint32_t oldStamp = old->stamp();
  old.reset();
  TableSpec spec = townSpec();
  // The new definition has a single column, so columns or records left over from the old table
  // would show in the checks below.
  spec.columns = {textColumn("ONLY", 3)};
  std::shared_ptr<TableStorage> made = create(spec);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->stamp(), oldStamp);
  EXPECT_EQ(made->physicalCount(), 0);
  EXPECT_EQ(made->logicalCount(), 0);
  EXPECT_TRUE(forwardNumbers(*made).empty());
  // ASSERT rather than EXPECT, because the next line indexes the first column.
  ASSERT_EQ(made->spec().columns.size(), 1u);
  EXPECT_EQ(made->spec().columns[0].name, "ONLY");
  EXPECT_EQ(list().size(), 1u);
}

TEST_P(StorageConformance, StampsDifferBetweenTablesAndWhenANameIsMadeAgain) {
  // Seven stamps are gathered and every pair is compared, 21 in all. Among them are one member
  // name in three libraries and one full name made three times, so a stamp derived from the name
  // alone would collide.
  std::vector<uint32_t> stamps;
  // The returned pointer lives only until the end of the statement, so the later drop and
  // replacement of LIB1.A happen with no table held here.
  for (const char* member : {"A", "B", "C"}) stamps.push_back(create(townSpec("LIB1", member))->stamp());
  stamps.push_back(create(townSpec("LIB2", "A"))->stamp());
  stamps.push_back(create(townSpec("WORK", "A"))->stamp());
  ASSERT_TRUE(isOk(storage().drop("LIB1", "A")));
  stamps.push_back(create(townSpec("LIB1", "A"))->stamp());  // dropped, then made again
  stamps.push_back(create(townSpec("LIB1", "A"))->stamp());  // replaced
  for (size_t i = 0; i < stamps.size(); ++i) {
    for (size_t j = i + 1; j < stamps.size(); ++j) EXPECT_NE(stamps[i], stamps[j]) << i << " and " << j;
  }
}

// A table definition with one fault each; every backend refuses it and makes nothing.
struct BadSpec {
  const char* what;
  // Changes a valid definition in one place. The lambdas in the table capture nothing, so they
  // convert to plain function pointers.
  void (*spoil)(TableSpec&);
};

// Each entry is applied to a fresh townSpec, whose first column is the numeric one and whose
// second is text. The length and type faults depend on that order, so changing the columns of
// townSpec means changing these entries too.
const BadSpec kBadSpecs[] = {
    {"empty member", [](TableSpec& s) { s.member = ""; }},
    {"member of 33 characters", [](TableSpec& s) { s.member = std::string(33, 'M'); }},
    {"member with a leading blank", [](TableSpec& s) { s.member = " TOWN"; }},
    {"empty library", [](TableSpec& s) { s.library = ""; }},
    {"library of 9 characters", [](TableSpec& s) { s.library = "LIBRARY10"; }},
    {"two columns of one name without case", [](TableSpec& s) { s.columns[1].name = "age"; }},
    {"empty column name", [](TableSpec& s) { s.columns[0].name = ""; }},
    {"numeric column of length 4", [](TableSpec& s) { s.columns[0].length = 4; }},
    {"character column of length 0", [](TableSpec& s) { s.columns[1].length = 0; }},
    {"character column of 32768", [](TableSpec& s) { s.columns[1].length = 32768; }},
    {"column type 3", [](TableSpec& s) { s.columns[0].type = 3; }},
    {"bookmark length 3", [](TableSpec& s) { s.bookmarkLength = 3; }},
    {"bookmark length 65", [](TableSpec& s) { s.bookmarkLength = 65; }},
    {"table label of 261", [](TableSpec& s) { s.label = std::string(261, 'L'); }},
    {"column label of 257", [](TableSpec& s) { s.columns[0].label = std::string(257, 'L'); }},
    {"format name of 9", [](TableSpec& s) { s.columns[0].format = "FORMATNINE"; }},
    {"negative format width", [](TableSpec& s) { s.columns[0].formatWidth = -1; }},
};

TEST_P(StorageConformance, ASpecWithAFaultIsRefusedAndMakesNothing) {
  std::shared_ptr<TableStorage> kept = town(2);
  ASSERT_NE(kept, nullptr);
  Names before = list();
  for (const BadSpec& bad : kBadSpecs) {
    // Most entries keep the name LIB1.TOWN, so a backend that removes the old table before it has
    // checked the new definition would lose the kept one.
    TableSpec spec = townSpec("LIB1", "TOWN");  // would replace the kept table
    bad.spoil(spec);
    std::shared_ptr<TableStorage> table;
    Status status = storage().create(spec, &table);
    EXPECT_TRUE(hasCode(status, host::kRawBadArgument)) << bad.what;
    // A refusal must carry a text that says why, not only the code.
    EXPECT_FALSE(status.reason().empty()) << bad.what;
    EXPECT_EQ(table, nullptr) << bad.what;
  }
  EXPECT_TRUE(sameNames(list(), before)) << describe(list());
  std::shared_ptr<TableStorage> found = find("LIB1", "TOWN");
  ASSERT_NE(found, nullptr);
  // The same stamp and both records show that the table was left alone, and not removed and made
  // again under its old name.
  EXPECT_EQ(found->stamp(), kept->stamp());
  EXPECT_EQ(found->physicalCount(), 2);
}

// Every attribute of a table definition, with values no default has.
TableSpec fullSpec() {
  // Mixed case on purpose: the test looks it up as FULL and as full, and the stored spelling must
  // still be Full.
  TableSpec spec = townSpec("LIB1", "Full");
  spec.label = "A table label \xE9t\xE9";  // Latin-1
  spec.type = "VIEWLIKE";
  spec.compression = "CHAR";
  // The fraction .875 is a sum of powers of two, so the value is exact in a double and can be
  // compared without a tolerance.
  spec.dateCreated = 1234567.875;
  // Negative zero compares equal to 0.0 with ==, so losing the sign is visible only when the bits
  // are compared.
  spec.dateModified = -0.0;
  spec.bookmarkLength = 12;
  spec.indexed = true;
  spec.offsetAddressable = false;
  spec.logicalCountKnown = false;
  ColumnSpec& age = spec.columns[0];
  age.label = "Age in years \xB0";
  age.format = "F";
  age.formatWidth = 6;
  age.formatDecimals = 2;
  age.informat = "BEST";
  age.informatWidth = 12;
  age.informatDecimals = 3;
  // The first column has 2 and the second 1, so the values run against the column order and cannot
  // be mistaken for a column's position.
  age.sortIndicator = 2;
  ColumnSpec& name = spec.columns[1];
  name.format = "$";
  name.formatWidth = 12;
  name.hidden = true;
  name.sortIndicator = 1;
  return spec;
}

TEST_P(StorageConformance, EveryAttributeOfASpecIsKept) {
  TableSpec spec = fullSpec();
  std::shared_ptr<TableStorage> made = create(spec);
  ASSERT_NE(made, nullptr);
  // Checked three times: on the table create() gave back, on one looked up anew, and on one found
  // after a restart. The first can pass on values held in memory, while the last needs them to
  // have been stored.
  expectSameSpec(made->spec(), spec);
  made.reset();
  std::shared_ptr<TableStorage> found = find("LIB1", "FULL");
  ASSERT_NE(found, nullptr);
  expectSameSpec(found->spec(), spec);
  found.reset();
  if (!restart()) return;
  found = find("lib1", "full");
  ASSERT_NE(found, nullptr);
  expectSameSpec(found->spec(), spec);
}

TEST_P(StorageConformance, ATableWithNoColumnsGetsThemOnce) {
  TableSpec spec = townSpec("LIB1", "LATER");
  // A definition without columns is accepted, unlike the faulty ones in kBadSpecs, and a walk over
  // such a table finds no records and reports no error.
  spec.columns.clear();
  std::shared_ptr<TableStorage> table = create(spec);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(forwardNumbers(*table).empty());


  std::vector<ColumnSpec> columns = {textColumn("CODE", 3), numericColumn("VALUE")};
  ASSERT_TRUE(isOk(table->setColumns(columns)));
  ASSERT_EQ(table->spec().columns.size(), 2u);
  EXPECT_EQ(table->spec().columns[1].name, "VALUE");
  // Copied from the table after setColumns, because an image is laid out by the columns and the
  // spec used for create() still has none.
  TableSpec withColumns = table->spec();
  int32_t number = appendOk(*table, imageOf(withColumns, {"abc", 2.5}));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(readImage(*table, 1), imageOf(withColumns, {"abc", 2.5}));

  // A table with columns (and records) keeps them.
  EXPECT_TRUE(hasCode(table->setColumns({numericColumn("OTHER")}), host::kRawBadArgument));
  EXPECT_EQ(table->spec().columns.size(), 2u);
  EXPECT_EQ(readImage(*table, 1), imageOf(withColumns, {"abc", 2.5}));
  table.reset();
  if (!restart()) return;
  table = find("LIB1", "LATER");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->spec().columns.size(), 2u);
  EXPECT_EQ(readImage(*table, 1), imageOf(withColumns, {"abc", 2.5}));
}

TEST_P(StorageConformance, CatalogChangesAreKept) {
  std::shared_ptr<TableStorage> table = town(1);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(isOk(table->setLabel("New label \xFC")));
  ASSERT_TRUE(isOk(table->setType("AUDIT")));
  ASSERT_TRUE(isOk(table->setDateModified(987654.25)));
  // Starts from the present column and changes only some fields, since setColumn takes a whole
  // definition. Type and length stay the same, so existing records still fit.
  ColumnSpec renamed = table->spec().columns[1];
  renamed.name = "FULLNAME";
  renamed.label = "Full name";
  renamed.format = "$CHAR";
  renamed.formatWidth = 20;
  renamed.informat = "$";
  renamed.informatWidth = 12;
  // Columns are numbered from 1 here, while the vector counts from 0: column 2 is columns[1].
  ASSERT_TRUE(isOk(table->setColumn(2, renamed)));

  // Built from a fresh townSpec and not from the table, so attributes that were not meant to
  // change are checked as well as those that were.
  TableSpec want = townSpec();
  want.label = "New label \xFC";
  want.type = "AUDIT";
  want.dateModified = 987654.25;
  want.columns[1].name = "FULLNAME";
  want.columns[1].label = "Full name";
  want.columns[1].format = "$CHAR";
  want.columns[1].formatWidth = 20;
  want.columns[1].informat = "$";
  want.columns[1].informatWidth = 12;
  expectSameSpec(table->spec(), want);
  EXPECT_EQ(readImage(*table, 1), townImage(want, 1)) << "records keep their values";
  table.reset();
  expectSameSpec(find("LIB1", "TOWN")->spec(), want);
  if (!restart()) return;
  expectSameSpec(find("LIB1", "TOWN")->spec(), want);
}

// ---- Records and their numbers ----

TEST_P(StorageConformance, AppendsAreNumberedInOrderAndCounted) {
  std::shared_ptr<TableStorage> table = create(townSpec());
  ASSERT_NE(table, nullptr);
  // The address is taken once, before the first append, and read after each one. The backend has
  // to keep the count in the same place and update it there; a cell that was only a copy would
  // stay at 0.
  const int32_t* cell = table->physicalCountCell();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(*cell, 0);
  for (int32_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(appendOk(*table, townImage(table->spec(), n)), n);
    EXPECT_EQ(table->physicalCount(), n);
    EXPECT_EQ(table->logicalCount(), n);
    EXPECT_EQ(*cell, n) << "the cell follows every append";
  }
  // Read back only after all five appends, so a later append that disturbed an earlier record
  // would be noticed.
  for (int32_t n = 1; n <= 5; ++n) {
    bool live = false;
    EXPECT_EQ(readImage(*table, n, &live), townImage(table->spec(), n)) << n;
    EXPECT_TRUE(live);
  }
}

TEST_P(StorageConformance, RemoveKeepsTheNumberAndTheValues) {
  std::shared_ptr<TableStorage> table = town(4);
  ASSERT_NE(table, nullptr);
  // A removal only marks the record. The physical count stays 4 because numbers are not given
  // back, the logical count falls to 3, and the walk leaves out 2 although a read by number still
  // returns it.
  ASSERT_TRUE(isOk(table->remove(2)));
  EXPECT_EQ(table->physicalCount(), 4);
  EXPECT_EQ(table->logicalCount(), 3);
  bool live = true;
  EXPECT_EQ(readImage(*table, 2, &live), townImage(table->spec(), 2)) << "a deleted record keeps its values";
  EXPECT_FALSE(live);
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{1, 3, 4}));

  // What is not live cannot be removed or rewritten; nothing changes.
  std::vector<uint8_t> other = townImage(table->spec(), 9);
  // Covers each way a number can fail to name a live record: already deleted (2), below the first
  // (0 and -1), one past the last of four (5) and far beyond it.
  for (int32_t number : {2, 0, -1, 5, kLast}) {
    EXPECT_TRUE(hasCode(table->remove(number), host::kRawNoRecord)) << number;
    EXPECT_TRUE(hasCode(table->rewrite(number, other.data()), host::kRawNoRecord)) << number;
  }
  EXPECT_EQ(table->physicalCount(), 4);
  EXPECT_EQ(table->logicalCount(), 3);
  // The refused rewrite of record 2 used a different image, so the old values here show that
  // nothing was written before the refusal.
  EXPECT_EQ(readImage(*table, 2), townImage(table->spec(), 2));
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{1, 3, 4}));
}

TEST_P(StorageConformance, RewriteReplacesOneRecord) {
  std::shared_ptr<TableStorage> table = town(3);
  ASSERT_NE(table, nullptr);
  std::vector<uint8_t> changed = imageOf(table->spec(), {99.0, "Changed", -1.0, "X"});
  ASSERT_TRUE(isOk(table->rewrite(2, changed.data())));
  // The neighbours on both sides are read as well, to catch a write that lands on the wrong record
  // or runs past its own.
  EXPECT_EQ(readImage(*table, 1), townImage(table->spec(), 1));
  EXPECT_EQ(readImage(*table, 2), changed);
  EXPECT_EQ(readImage(*table, 3), townImage(table->spec(), 3));
  EXPECT_EQ(table->physicalCount(), 3);
  EXPECT_EQ(table->logicalCount(), 3);
}

TEST_P(StorageConformance, RecordNumbersAreNeverReused) {
  std::shared_ptr<TableStorage> table = town(3);
  ASSERT_NE(table, nullptr);
  // The last record goes, then every record: the next is still 4, then 5.
  ASSERT_TRUE(isOk(table->remove(3)));
  // Records 1 and 2 are still live here, so a backend that numbers from the highest live record
  // would give 3. After the next loop nothing is live, and the same mistake would give 1 where 5
  // is expected.
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 4)), 4);
  for (int32_t n : {1, 2, 4}) ASSERT_TRUE(isOk(table->remove(n)));
  EXPECT_EQ(table->logicalCount(), 0);
  EXPECT_TRUE(forwardNumbers(*table).empty());
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 5)), 5);
  EXPECT_EQ(table->physicalCount(), 5);
  EXPECT_EQ(table->logicalCount(), 1);
  ASSERT_TRUE(isOk(table->remove(5)));
  table.reset();
  if (!restart()) return;
  table = find("LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->physicalCount(), 5);
  EXPECT_EQ(table->logicalCount(), 0);
  // The restarted backend has five numbers used and no live record. It must take the next number
  // from what it stored, giving 6, and not from the records it can still walk over.
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 6)), 6);
  bool live = true;
  EXPECT_EQ(readImage(*table, 3, &live), townImage(table->spec(), 3));
  EXPECT_FALSE(live);
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{6}));
}

// ---- Moves over live records ----

TEST_P(StorageConformance, MovesSkipDeletedRecordsAtBothEndsAndBetween) {
  std::shared_ptr<TableStorage> table = town(8);
  ASSERT_NE(table, nullptr);
  for (int32_t n : {1, 4, 5, 8}) ASSERT_TRUE(isOk(table->remove(n)));
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{2, 3, 6, 7}));
  EXPECT_EQ(backwardNumbers(*table), (std::vector<int32_t>{7, 6, 3, 2}));

  // Moves from anywhere, deleted records and numbers past the ends included.
  struct Move {
    bool forward;
    int32_t from;
    int32_t expected;
  };
  // A move gives the nearest live record strictly beyond the starting number, or 0 when there is
  // none; the start need not be live or even exist. With 2, 3, 6 and 7 live, next from 3 passes
  // over 4 and 5 and gives 6, and previous from 9 gives 7.
  const Move moves[] = {{true, 0, 2},   {true, 1, 2},     {true, 3, 6},     {true, 4, 6},
                        {true, 7, 0},   {true, 8, 0},     {true, 100, 0},   {true, -5, 2},
                        {false, kLast, 7}, {false, 9, 7}, {false, 8, 7},    {false, 6, 3},
                        {false, 5, 3},  {false, 2, 0},    {false, 1, 0},    {false, 0, 0}};
  // One cursor serves all the moves, so each also begins wherever the previous one left it. The
  // answer must depend on the number passed in and not on that position.
  std::unique_ptr<StorageCursor> cursor = table->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(table->spec().columns).recordLength());
  for (const Move& move : moves) {
    // Preset to a value no move gives, so a call that leaves the number unset is not taken for the
    // 0 that means no record.
    int32_t number = -1;
    Status status = move.forward ? cursor->next(move.from, &number, image.data())
                                 : cursor->previous(move.from, &number, image.data());
    ASSERT_TRUE(isOk(status));
    EXPECT_EQ(number, move.expected) << (move.forward ? "next after " : "previous before ") << move.from;
    if (number != 0) {
      EXPECT_EQ(image, townImage(table->spec(), number));
    }
  }
}

TEST_P(StorageConformance, AnEmptyTableHasNothingToMoveTo) {
  std::shared_ptr<TableStorage> table = create(townSpec());
  ASSERT_NE(table, nullptr);
  std::unique_ptr<StorageCursor> cursor = table->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(table->spec().columns).recordLength());
  int32_t number = -1;
  // Running out of records is a normal result of a move: status ok and number 0. Reading a number
  // that does not exist is an error, as the read below shows.
  ASSERT_TRUE(isOk(cursor->next(0, &number, image.data())));
  EXPECT_EQ(number, 0);
  number = -1;
  ASSERT_TRUE(isOk(cursor->previous(kLast, &number, image.data())));
  EXPECT_EQ(number, 0);
  bool live = true;
  EXPECT_TRUE(hasCode(cursor->read(1, &live, image.data()), host::kRawNoRecord));
  // So has one whose records are all deleted.
  appendOk(*table, townImage(table->spec(), 1));
  ASSERT_TRUE(isOk(table->remove(1)));
  EXPECT_TRUE(forwardNumbers(*table).empty());
  EXPECT_TRUE(backwardNumbers(*table).empty());
}

TEST_P(StorageConformance, ReadTakesAnyRecordByNumberAndNothingOutside) {
  std::shared_ptr<TableStorage> table = town(3);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(isOk(table->remove(3)));
  std::unique_ptr<StorageCursor> cursor = table->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(table->spec().columns).recordLength());
  for (int32_t number : {0, -1, 4, kLast}) {
    bool live = true;
    EXPECT_TRUE(hasCode(cursor->read(number, &live, image.data()), host::kRawNoRecord)) << number;
  }
  // Out of order, to show that a read needs no walk before it. The deleted record 3 is read with
  // status ok and differs only in live being false.
  for (int32_t number : {3, 1, 2}) {
    bool live = false;
    ASSERT_TRUE(isOk(cursor->read(number, &live, image.data())));
    EXPECT_EQ(live, number != 3);
    EXPECT_EQ(image, townImage(table->spec(), number));
  }
}

// A cursor may keep state between moves; what it gives must follow writes,
// other moves and other cursors all the same.
TEST_P(StorageConformance, MovesInterleavedWithWritesAndOtherMovesSeeTheTableAsItIs) {
  std::shared_ptr<TableStorage> table = town(6);
  ASSERT_NE(table, nullptr);
  const TableSpec spec = table->spec();
  std::unique_ptr<StorageCursor> cursor = table->openCursor();
  std::unique_ptr<StorageCursor> other = table->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(spec.columns).recordLength());
  int32_t number = 0;
  // All calls write into the same image, so a check of the image must come straight after the move
  // it belongs to. Only calls whose result is assigned to number advance the main walk; the others
  // leave it where it was.
  auto next = [&](StorageCursor& c, int32_t after) {
    int32_t got = -1;
    EXPECT_TRUE(isOk(c.next(after, &got, image.data())));
    return got;
  };

  EXPECT_EQ(number = next(*cursor, 0), 1);
  EXPECT_EQ(number = next(*cursor, number), 2);
  // A rewrite and a removal ahead of the cursor.
  std::vector<uint8_t> changed = imageOf(spec, {1.0, "Changed", 2.0, "C"});
  // The cursor stands on 2, so both changes lie just ahead of it. One that had fetched records in
  // advance would give the old values of 3, or would later stop on the removed 4.
  ASSERT_TRUE(isOk(table->rewrite(3, changed.data())));
  ASSERT_TRUE(isOk(table->remove(4)));
  EXPECT_EQ(number = next(*cursor, number), 3);
  EXPECT_EQ(image, changed);
  // Another cursor moving in between.
  EXPECT_EQ(next(*other, 0), 1);
  EXPECT_EQ(next(*other, 1), 2);
  // The main walk goes on from 3. Record 4 is gone, so the answer is 5, whatever the other cursor
  // did in between.
  EXPECT_EQ(number = next(*cursor, number), 5);
  EXPECT_EQ(image, townImage(spec, 5));
  // A move backwards, then on again from where it was.
  int32_t back = -1;
  // Going back from 5 skips the removed 4 and gives 3. The next move still starts from 5, the
  // number passed in, and gives 6.
  ASSERT_TRUE(isOk(cursor->previous(number, &back, image.data())));
  EXPECT_EQ(back, 3);
  EXPECT_EQ(number = next(*cursor, number), 6);
  // An append while at the end.
  EXPECT_EQ(next(*cursor, number), 0);
  int32_t added = appendOk(*table, townImage(spec, 7));
  EXPECT_EQ(next(*cursor, number), added);
  EXPECT_EQ(image, townImage(spec, 7));
  // A read, then a jump.
  bool live = false;
  ASSERT_TRUE(isOk(cursor->read(2, &live, image.data())));
  EXPECT_EQ(next(*cursor, 2), 3);
  EXPECT_EQ(next(*cursor, 5), 6);
  cursor->reset();
  // After a reset the number passed in is enough to go on from; the cursor need not start again at
  // the first record.
  EXPECT_EQ(next(*cursor, 6), 7);
}

// ---- Values kept bit for bit ----

double fromBits(uint64_t bits) {
  double value;
  // Copies the bytes unchanged. Reading the integer through a double pointer would break the
  // language's aliasing rules.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Every numeric value the engine may store: missing values of every code,
// signed zeros and infinities, NaNs with payloads and random bit patterns.
std::vector<double> numericCases() {
  std::vector<double> values;
  for (char code : std::string("._ABCDEFGHIJKLMNOPQRSTUVWXYZ")) values.push_back(host::missingValue(code));
  for (uint64_t bits : {0x8000000000000000ull, 0x0000000000000000ull, 0x7FF0000000000000ull,
                        0xFFF0000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000000ull,
                        0x7FF0000000000001ull, 0x7FF4000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                        0x7FFFFFFFFFFFFFFFull, 0xFFF7123456789ABCull, 0x0000000000000001ull,
                        0x800FFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull,
                        0xC3E0000000000000ull, 0x43E0000000000000ull, 0x4340000000000001ull}) {
    values.push_back(fromBits(bits));
  }
  values.push_back(1e300);
  values.push_back(-123456789.0);
  values.push_back(0.1);
  // The seed is fixed and the C++ standard defines this generator's output exactly, so every run
  // tests the same patterns and a failing record number can be found again.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 400; ++i) values.push_back(fromBits(random()));
  return values;
}

TEST_P(StorageConformance, EveryNumericBitPatternIsKept) {
  TableSpec spec = townSpec("LIB1", "BITS");
  // A short text column stands between the numeric ones, so numbers are tested on both sides of
  // text.
  spec.columns = {numericColumn("A"), textColumn("T", 2), numericColumn("B"), numericColumn("C")};
  std::shared_ptr<TableStorage> table = create(spec);
  ASSERT_NE(table, nullptr);
  std::vector<double> values = numericCases();
  host::RecordLayout layout(spec.columns);
  // Each value in every numeric column, with its neighbours in the others.
  auto imageFor = [&](size_t i) {
    // The remainder wraps at the end of the list: for the last of 449 values, index 448, the other
    // two columns take indices 0 and 6. Each value thus passes through all three numeric columns.
    return imageOf(spec, {values[i], "x", values[(i + 1) % values.size()], values[(i + 7) % values.size()]});
  };
  for (size_t i = 0; i < values.size(); ++i) appendOk(*table, imageFor(i));
  // Rewritten too: the second half takes the first half's images.
  for (size_t i = values.size() / 2; i < values.size(); ++i) {
    std::vector<uint8_t> image = imageFor(i - values.size() / 2);
    ASSERT_TRUE(isOk(table->rewrite(static_cast<int32_t>(i + 1), image.data())));
  }
  // Must follow the rewrite loop above. Record 225 has index 224, which is not below the half, so
  // image 0 is expected; record 224 still has its own image 223.
  auto expected = [&](int32_t number) {
    size_t i = static_cast<size_t>(number - 1);
    return imageFor(i >= values.size() / 2 ? i - values.size() / 2 : i);
  };
  auto check = [&](TableStorage& t, const char* when) {
    std::unique_ptr<StorageCursor> cursor = t.openCursor();
    std::vector<uint8_t> image(layout.recordLength());
    int32_t number = 0;
    int32_t seen = 0;
    // A failed move ends the loop just as the end of the table does. The count of records seen,
    // compared afterwards, tells the two apart.
    while (cursor->next(number, &number, image.data()).ok() && number != 0) {
      ++seen;
      std::vector<uint8_t> want = expected(number);
      for (int32_t c : {1, 3, 4}) {
        // Compared as bits, because a NaN is not equal even to itself and the two zeros are equal
        // to each other. Columns 1, 3 and 4 are the numeric ones; 2 is the text.
        EXPECT_EQ(bitsOf(layout.number(image.data(), c)), bitsOf(layout.number(want.data(), c)))
            << when << ": record " << number << ", column " << c;
      }
      bool live = false;
      std::vector<uint8_t> read(layout.recordLength());
      // The same cursor reads by number in the middle of its own walk, so both ways of fetching
      // are checked and the walk must go on undisturbed.
      ASSERT_TRUE(isOk(cursor->read(number, &live, read.data())));
      EXPECT_EQ(read, want) << when << ": read " << number;
    }
    EXPECT_EQ(seen, static_cast<int32_t>(values.size())) << when;
  };
  check(*table, "as written");
  table.reset();
  if (!restart()) return;
  table = find("LIB1", "BITS");
  ASSERT_NE(table, nullptr);
  check(*table, "after a restart");
}

TEST_P(StorageConformance, Latin1TextsAreKeptWithTheirBlanks) {
  TableSpec spec = townSpec("LIB1", "TEXTS");
  spec.columns = {textColumn("ALL", 256), textColumn("SHORT", 6), numericColumn("N")};
  std::shared_ptr<TableStorage> table = create(spec);
  ASSERT_NE(table, nullptr);
  std::string every;
  // The blank is replaced by x, so the text holds every byte value but the blank and exactly fills
  // the 256-byte column. Blanks are left to the other texts.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte == ' ' ? 'x' : byte);
  std::string highs(256, '\xFF');
  // Each pair fills the long and the short column of one record. The text with a NUL is given its
  // length explicitly, since a plain literal would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {every, "\xE9t\xE9"},            // every byte; a short text with trailing blanks
      {highs, "\xC4\xD6\xDC\xDF\xE4\xF6"},  // the whole length in two-byte UTF-8 characters
      {"  leading", "  a  "},          // leading and inner blanks stay
      {"", ""},                        // all blanks
      {std::string("a\0b", 3), "\x7F\x80\x9F\xA0"},  // NUL, DEL and the C1 controls
  };
  for (const auto& [all, shortText] : texts) appendOk(*table, imageOf(spec, {all, shortText, 1.0}));
  host::RecordLayout layout(spec.columns);
  auto check = [&](TableStorage& t, const char* when) {
    for (size_t i = 0; i < texts.size(); ++i) {
      std::vector<uint8_t> image = readImage(t, static_cast<int32_t>(i + 1));
      ASSERT_EQ(image.size(), static_cast<size_t>(layout.recordLength()));
      EXPECT_EQ(image, imageOf(spec, {texts[i].first, texts[i].second, 1.0})) << when << ": text " << i;
      // Padded to the column's length with blanks.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + layout.offset(2), 6),
                (texts[i].second + "      ").substr(0, 6));
    }
  };
  check(*table, "as written");
  table.reset();
  if (!restart()) return;
  table = find("LIB1", "TEXTS");
  ASSERT_NE(table, nullptr);
  check(*table, "after a restart");
}

// ---- Handle locks ----

TEST_P(StorageConformance, OpenLocksAreSharedOrExclusive) {
  std::shared_ptr<TableStorage> table = town(1);
  ASSERT_NE(table, nullptr);
  std::unique_ptr<HandleLocks> a = table->openLocks();
  std::unique_ptr<HandleLocks> b = table->openLocks();
  ASSERT_TRUE(isOk(a->holdOpen(false)));
  ASSERT_TRUE(isOk(b->holdOpen(false)));
  // Exclusive is refused while another has it open; the shared lock stays.
  EXPECT_TRUE(hasCode(a->holdOpen(true), host::kRawTableInUse));
  std::unique_ptr<HandleLocks> c = table->openLocks();
  EXPECT_TRUE(hasCode(c->holdOpen(true), host::kRawTableInUse));
  c.reset();
  b.reset();  // b's lock goes with it
  // With b gone and c never having held anything, a is the only holder, so its shared lock can
  // become exclusive. From here even a shared open by d is refused.
  EXPECT_TRUE(isOk(a->holdOpen(true)));
  std::unique_ptr<HandleLocks> d = table->openLocks();
  EXPECT_TRUE(hasCode(d->holdOpen(false), host::kRawTableInUse));
  EXPECT_TRUE(hasCode(d->holdOpen(true), host::kRawTableInUse));
  // Back to shared: others may open again.
  EXPECT_TRUE(isOk(a->holdOpen(false)));
  // The same d that was refused twice now succeeds, so a refusal leaves a handle usable.
  EXPECT_TRUE(isOk(d->holdOpen(false)));
  // Another table's locks are its own.
  std::shared_ptr<TableStorage> other = create(townSpec("LIB1", "OTHER"));
  ASSERT_NE(other, nullptr);
  std::unique_ptr<HandleLocks> e = other->openLocks();
  EXPECT_TRUE(isOk(e->holdOpen(true)));
}

TEST_P(StorageConformance, RecordLocksBelongToOneHandle) {
  std::shared_ptr<TableStorage> table = town(5);
  ASSERT_NE(table, nullptr);
  std::unique_ptr<HandleLocks> a = table->openLocks();
  std::unique_ptr<HandleLocks> b = table->openLocks();
  // Zero means no record is locked; record numbers start at 1, so it cannot be mistaken for one.
  EXPECT_EQ(a->lockedRecord(), 0);
  ASSERT_TRUE(isOk(a->lockRecord(3)));
  EXPECT_EQ(a->lockedRecord(), 3);
  EXPECT_TRUE(isOk(a->lockRecord(3))) << "again by its holder";
  ASSERT_TRUE(isOk(b->lockRecord(2)));
  // Refused: b keeps the lock it had.
  EXPECT_TRUE(hasCode(b->lockRecord(3), host::kRawRecordLocked));
  EXPECT_EQ(b->lockedRecord(), 2);
  EXPECT_TRUE(hasCode(a->lockRecord(2), host::kRawRecordLocked));
  EXPECT_EQ(a->lockedRecord(), 3);
  // Locking another record gives up the one before.
  ASSERT_TRUE(isOk(a->lockRecord(4)));
  EXPECT_EQ(a->lockedRecord(), 4);
  // Record 3 became free when a moved on to 4. Taking it also gives up b's lock on 2, since a
  // handle holds one record at a time.
  EXPECT_TRUE(isOk(b->lockRecord(3)));
  EXPECT_TRUE(hasCode(b->lockRecord(4), host::kRawRecordLocked));
  EXPECT_EQ(b->lockedRecord(), 3);
  // Unlocked, or gone with its HandleLocks.
  a->unlockRecord();
  EXPECT_EQ(a->lockedRecord(), 0);
  EXPECT_TRUE(isOk(b->lockRecord(4)));
  a.reset();
  std::unique_ptr<HandleLocks> c = table->openLocks();
  ASSERT_TRUE(isOk(c->lockRecord(1)));
  b.reset();
  // Record 4 was held by b until b was destroyed. Taking it now shows that the lock went with its
  // handle, without unlockRecord being called.
  EXPECT_TRUE(isOk(c->lockRecord(4)));
}

TEST_P(StorageConformance, ARecordCheckSeesOtherHandlesLocksAndTakesNone) {
  std::shared_ptr<TableStorage> table = town(5);
  ASSERT_NE(table, nullptr);
  std::unique_ptr<HandleLocks> a = table->openLocks();
  std::unique_ptr<HandleLocks> b = table->openLocks();
  ASSERT_TRUE(isOk(a->lockRecord(3)));
  ASSERT_TRUE(isOk(b->lockRecord(5)));
  // The check gives the same code a lock attempt would, but b keeps its lock on 5 and gains none
  // on 3.
  EXPECT_TRUE(hasCode(b->checkRecord(3), host::kRawRecordLocked));
  EXPECT_TRUE(isOk(a->checkRecord(3))) << "its own lock";
  EXPECT_TRUE(isOk(b->checkRecord(4)));
  EXPECT_TRUE(isOk(b->checkRecord(5))) << "its own lock";
  // The checks took nothing and gave nothing up.
  EXPECT_EQ(b->lockedRecord(), 5);
  EXPECT_EQ(a->lockedRecord(), 3);
  EXPECT_TRUE(hasCode(a->lockRecord(5), host::kRawRecordLocked));
  // Moving to 4 frees 3 at once. The next two checks by b see both sides of that move: 4 refused,
  // 3 free.
  EXPECT_TRUE(isOk(a->lockRecord(4)));
  EXPECT_TRUE(hasCode(b->checkRecord(4), host::kRawRecordLocked));
  EXPECT_TRUE(isOk(b->checkRecord(3))) << "given up by a";
  // A handle without locks checks as well; a released lock is free at once.
  std::unique_ptr<HandleLocks> c = table->openLocks();
  EXPECT_TRUE(hasCode(c->checkRecord(4), host::kRawRecordLocked));
  a->unlockRecord();
  EXPECT_TRUE(isOk(c->checkRecord(4)));
  EXPECT_EQ(c->lockedRecord(), 0);
  b.reset();
  EXPECT_TRUE(isOk(c->checkRecord(5)));
}

TEST_P(StorageConformance, RecordLocksOfTwoTablesAreApart) {
  std::shared_ptr<TableStorage> one = create(townSpec("LIB1", "ONE"));
  std::shared_ptr<TableStorage> two = create(townSpec("LIB1", "TWO"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  std::unique_ptr<HandleLocks> a = one->openLocks();
  std::unique_ptr<HandleLocks> b = two->openLocks();
  EXPECT_TRUE(isOk(a->holdOpen(true)));
  EXPECT_TRUE(isOk(b->holdOpen(true)));
  // Neither table has any records, so the lock goes by number alone and does not need the record
  // to exist. Both handles take number 1, each in its own table.
  EXPECT_TRUE(isOk(a->lockRecord(1)));
  EXPECT_TRUE(isOk(b->lockRecord(1)));
}

// ---- Call brackets ----

TEST_P(StorageConformance, WritesInACallAreSeenAtOnceAndKeptAtItsEnd) {
  std::shared_ptr<TableStorage> table = town(2);
  ASSERT_NE(table, nullptr);
  std::shared_ptr<TableStorage> other = create(townSpec("LIB2", "OTHER"));
  ASSERT_NE(other, nullptr);
  // The bracket belongs to the storage and not to one table, so the writes to both tables below
  // fall within the same call.
  ASSERT_TRUE(isOk(storage().beginCall()));
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 3)), 3);
  EXPECT_EQ(*table->physicalCountCell(), 3);
  ASSERT_TRUE(isOk(table->remove(1)));
  std::vector<uint8_t> changed = imageOf(table->spec(), {7.0, "Seven", 7.0, "7"});
  ASSERT_TRUE(isOk(table->rewrite(2, changed.data())));
  EXPECT_EQ(appendOk(*other, townImage(other->spec(), 1)), 1);
  ASSERT_TRUE(isOk(table->setLabel("During the call")));
  // Within the call, the same storage sees all of it.
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(readImage(*table, 2), changed);
  // Looked up anew during the call, so the changes must be visible through the storage itself and
  // not only through the pointer that made them.
  std::shared_ptr<TableStorage> found = find("LIB1", "TOWN");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->physicalCount(), 3);
  EXPECT_EQ(found->logicalCount(), 2);
  EXPECT_EQ(found->spec().label, "During the call");
  ASSERT_TRUE(isOk(storage().endCall()));
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(*table->physicalCountCell(), 3);
  // All three pointers go before the restart, so what is checked afterwards comes from newly found
  // tables.
  found.reset();
  table.reset();
  other.reset();
  if (!restart()) return;
  table = find("LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->physicalCount(), 3);
  EXPECT_EQ(table->logicalCount(), 2);
  EXPECT_EQ(table->spec().label, "During the call");
  EXPECT_EQ(readImage(*table, 2), changed);
  other = find("LIB2", "OTHER");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->physicalCount(), 1);
}

TEST_P(StorageConformance, TablesMadeAndDroppedInACallAreSeenAtOnce) {
  // Made before the call begins, so the drop inside it concerns a table that was already kept,
  // while COMES is wholly new to the call.
  create(townSpec("LIB1", "GOES"));
  ASSERT_TRUE(isOk(storage().beginCall()));
  std::shared_ptr<TableStorage> made = create(townSpec("LIB1", "COMES"));
  ASSERT_NE(made, nullptr);
  appendOk(*made, townImage(made->spec(), 1));
  ASSERT_TRUE(isOk(storage().drop("LIB1", "GOES")));
  EXPECT_NE(find("LIB1", "COMES"), nullptr);
  EXPECT_EQ(find("LIB1", "GOES"), nullptr);
  EXPECT_TRUE(sameNames(list(), {{"LIB1", "COMES"}})) << describe(list());
  ASSERT_TRUE(isOk(storage().endCall()));
  EXPECT_TRUE(sameNames(list(), {{"LIB1", "COMES"}})) << describe(list());
  made.reset();
  if (!restart()) return;
  // Both changes must have been stored at the end of the call: the dropped table does not come
  // back, and the new one is still there with its record.
  EXPECT_TRUE(sameNames(list(), {{"LIB1", "COMES"}})) << describe(list());
  made = find("LIB1", "COMES");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->physicalCount(), 1);
}

// The name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and requires each name to be different, so the backends' names have to keep to
// that.
std::string backendName(const ::testing::TestParamInfo<StorageBackend>& info) { return info.param.name; }

// Unavailable backends are not filtered out here. Their tests are still registered and SetUp
// reports them as skipped with the reason, so a backend that was not run stays visible.
INSTANTIATE_TEST_SUITE_P(Backends, StorageConformance, ::testing::ValuesIn(storageBackends()), backendName);

}  // namespace
}  // namespace qor::test
