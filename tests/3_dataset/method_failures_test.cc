// Every DataSet method that allocates or calls the table engine, failed at
// each of its allocations in turn and at each of its engine calls in turn:
// each failing call answers its code (raised where the method raises it),
// delivers nothing, stores nothing in any table and leaves no block behind.
// The writes keep the records written before a failure, report per record and
// deliver their arrays even when they raise: their cases check exactly which
// records the engine's table holds afterwards and what the arrays say.
#include <algorithm>
#include <optional>

#include "host/engine/engine_slots.h"
#include "host/format_service/format_service.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Codes = std::optional<std::vector<int32_t>>;
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
constexpr int32_t kVisibleColumns = 4;  // of WORK.PEOPLE
constexpr int32_t kAge = 2;             // engine number of WORK.PEOPLE's AGE

class MethodFailuresTest;

// What a method does with the call's status when it has no storage.
enum class NoStorageStatus {
  kRaised,     // the code becomes the status
  kUntouched,  // the code is only returned
  kEither,     // raised at some allocations, only returned at others
};

// One method of the table with the arrangement it is failed in.
struct MethodCase {
  const char* name;  // the test's parameter name
  // Builds what the call needs; runs before every attempt.
  std::function<void(MethodFailuresTest&)> arrange;
  // Calls the method; its outputs go to the fixture's delivered_.
  std::function<int32_t(MethodFailuresTest&)> act;
  bool sweepAllocations = true;
  bool sweepEngine = true;
  // An engine failure's code always becomes the status.
  NoStorageStatus noStorage = NoStorageStatus::kRaised;
  // The format service may answer its own lack of storage instead.
  bool formatServiceAllocates = false;
  // What a failed call leaves with the DataSet goes with its teardown: the
  // blocks are counted after closing it.
  bool countAfterClose = false;
  // The engine's tables are as they were after any failure.
  bool tablesUnchanged = true;
  int64_t fewestAllocationFailures = 1;
  int64_t exactAllocationFailures = -1;  // -1: not fixed
  int64_t fewestEngineFailures = 1;
  int64_t exactEngineFailures = -1;  // -1: not fixed
  // The engine calls failed; null: every call but the kernel's.
  std::function<bool(const host::HostCall&)> engineCalls{};
  // The engine calls whose failure fails only the record at hand: the call
  // answers 0 and leaves the status alone. Null: none.
  std::function<bool(const host::HostCall&)> recordFailures{};
  // A failed write still delivers its arrays (bookmarks, record codes): they
  // count with the blocks it leaves, and `check` judges them.
  bool deliversOnFailure = false;
  // Blocks the DataSet keeps for later calls whatever fails (loaded input
  // formats, the conversion buffer); null: none.
  std::function<int64_t(MethodFailuresTest&)> keptForLaterCalls{};
  // What else a failed call must leave as it was.
  std::function<void(MethodFailuresTest&)> check{};
  // The answer when nothing fails, and what else such a call shows.
  int32_t finalResult = 0;
  std::function<void(MethodFailuresTest&)> finalCheck{};
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

// Every output a method of the table can deliver.
struct Delivered {
  int32_t numbers[2] = {-99, -99};
  ContextArray* arrays[12] = {};
  char* text = nullptr;
};

class MethodFailuresTest : public WriteFixture,
                           public ::testing::WithParamInterface<MethodCase> {
 public:
  static const std::vector<MethodCase>& cases();

  // The cases arrange and act from outside the class.
  using DataSetFixture::component;
  using DataSetFixture::openPeople;
  using DataSetFixture::state;
  using HostFixture::call;
  using HostFixture::ctx_;
  using HostFixture::host_;
  using HostFixture::release;
  using ReadFixture::project;
  using ReadFixture::read;
  using WriteFixture::bookmarks;
  using WriteFixture::byteMatrix;
  using WriteFixture::formatted;
  using WriteFixture::keep;
  using WriteFixture::peopleRows;
  using WriteFixture::rowOf;
  using WriteFixture::rows;
  using WriteFixture::stored;
  using WriteFixture::StoredArrays;
  using WriteFixture::table;

  void SetUp() override {
    WriteFixture::SetUp();
    makePeople();
  }

  // A new DataSet; the blocks it holds count from here.
  void freshDataSet() {
    withoutDataSet_ = host_.liveBlocks();
    newDataSet();
  }
  // Opens WORK.PEOPLE in a new DataSet.
  void openNewPeople(OpenSpec spec = {}) {
    freshDataSet();
    ASSERT_EQ(openPeople(spec), 0);
  }
  // A DataSet whose updates need a lock, with its bind keys made.
  void openLockable() {
    openNewPeople(OpenSpec{.updateNeedsLock = true});
    ASSERT_EQ(ensureBindKeys(component()), 0);
  }
  // A fresh WORK.PEOPLE with its three records, opened in a new DataSet.
  void reopenPeople(OpenSpec spec = OpenSpec{.openMode = kModeUpdate}) {
    closeDataSet();
    makePeople();
    openNewPeople(spec);
  }
  // LockRecord on PEOPLE record `number`, its values given back at once.
  int32_t lockPeopleRecord(int32_t number) { return WriteFixture::lockRecord(number); }
  // The bookmarks of PEOPLE records first to first + count - 1, one after another.
  std::vector<uint8_t> bookmarksOf(int32_t first, int64_t count) {
    std::vector<uint8_t> all;
    for (int32_t n = first; n < first + count; ++n) {
      std::vector<uint8_t> one = bookmarkOf(n);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }
  // Numbers of the live records of WORK.PEOPLE.
  std::vector<int32_t> liveRecords() {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= table().physicalCount(); ++n)
      if (table().isLive(n)) numbers.push_back(n);
    return numbers;
  }
  // Blocks the DataSet keeps for later writes: loaded input formats and the
  // conversion buffer.
  int64_t keptByDataSet() {
    return (state()->informatsLoaded ? kVisibleColumns : 0) + (state()->recordBuffer ? 1 : 0);
  }
  // The parts of a column that an alteration can change, in one comparable text.
  std::string definition(int32_t number) {
    const host::ColumnSpec& c = table().spec().columns[static_cast<size_t>(number - 1)];
    return c.name + "|" + c.label + "|" + c.format + " " + std::to_string(c.formatWidth) + "." +
           std::to_string(c.formatDecimals) + "|" + c.informat + " " +
           std::to_string(c.informatWidth) + "." + std::to_string(c.informatDecimals);
  }
  // The same parts as the open table's own description of the column shows them.
  std::string describedDefinition(int32_t number) {
    host::ColumnSpec c;
    host::takeDescribedNames(*host_.engine().columnDescription(state()->table, number), c);
    return c.name + "|" + c.label + "|" + c.format + " " + std::to_string(c.formatWidth) + "." +
           std::to_string(c.formatDecimals) + "|" + c.informat + " " +
           std::to_string(c.informatWidth) + "." + std::to_string(c.informatDecimals);
  }
  // Opens WORK.FRESH for creation.
  void openFresh() {
    freshDataSet();
    OpenSpec spec;
    spec.member = "FRESH";
    spec.openMode = kModeUpdate | kOpenModeCreate;
    ASSERT_EQ(dataset().open(ctx_, spec), 0);
  }
  // A read whose outputs are given back at once (what it loads stays).
  void readAndRelease(int32_t flags, int32_t bindKey, int32_t rows) {
    ReadOutput& out = read(flags, bindKey, rows);
    ASSERT_EQ(out.result, 0);
    releaseOutput(out);
  }
  int32_t readRecords(int32_t flags, int32_t bindKey, int32_t rows, int32_t offset = 0) {
    ContextArray** a = delivered_.arrays;
    return raw(ReadRecords(component(), call(), flags, bindKey, nullptr, rows, offset, &a[0],
                           &a[1], &a[2], &a[3], &delivered_.numbers[0]));
  }
  int32_t getColumnDefs(const ContextArray* mask, Delivered* out) {
    ContextArray** a = out->arrays;
    return raw(GetColumnDefs(component(), call(), mask, &out->numbers[0], &a[0], &a[1], &a[2],
                             &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11]));
  }
  int32_t lockRecord(int32_t flags) {
    ContextArray** a = delivered_.arrays;
    return raw(LockRecord(component(), call(), flags, kKeyStored, nullptr, &a[0], &a[1], &a[2]));
  }
  // The ten defineVariables arrays of three columns.
  void makeThreeColumns() {
    block_ = DefineVariablesBlock{
        keep(ctx_.texts({"ID", "TITLE", "PRICE"})),
        keep(ctx_.texts({"Identifier", std::nullopt, "Price in euro"})),
        keep(ctx_.ints({0, 1, 0})),
        keep(ctx_.ints({0, 20, 0})),
        keep(ctx_.texts({"F", "$", "E"})),
        keep(ctx_.shorts({5, -1, 10})),
        keep(ctx_.shorts({0, -1, 2})),
        keep(ctx_.texts({"F", "", "F"})),
        keep(ctx_.shorts({5, 0, 10})),
        keep(ctx_.shorts({0, 0, 2}))};
  }

  // Every table of the engine as one text: its attributes, its columns and
  // its live records.
  std::string tables() { return tablesText(); }

  bool nothingDelivered() const { return deliveredBlocks() == 0; }
  int64_t deliveredBlocks() const {
    int64_t blocks = delivered_.text != nullptr ? 1 : 0;
    for (ContextArray* array : delivered_.arrays)
      if (array != nullptr) ++blocks;
    return blocks;
  }
  void giveBackDelivered() {
    for (ContextArray*& array : delivered_.arrays) {
      if (array != nullptr) release(array);
      array = nullptr;
    }
    if (delivered_.text != nullptr) release(delivered_.text);
    delivered_ = Delivered{};
  }

  // The sweep's steps for the case at hand.
  void arrange() {
    GetParam().arrange(*this);
    call()->status = 77;
    ctx_.clearError();
    withDataSet_ = host_.liveBlocks() - withoutDataSet_;
    tablesBefore_ = tables();
  }
  void act() { lastResult_ = GetParam().act(*this); }
  // One call with nothing failing.
  void succeed() {
    const MethodCase& c = GetParam();
    arrange();
    act();
    EXPECT_EQ(lastResult_, c.finalResult);
    c.finalCheck(*this);
    dispose();
  }
  // What every failed call must leave; `expected` is the failure's code.
  // `recordFailure`: the failure ended only one record's write.
  void checkFailed(int32_t expected, int64_t liveBlocksBefore, const std::string& what,
                   bool recordFailure = false) {
    const MethodCase& c = GetParam();
    bool formatService = c.formatServiceAllocates && lastResult_ == host::kRawNoStorage;
    if (recordFailure) expected = 0;
    EXPECT_TRUE(lastResult_ == expected || formatService) << what << ": " << lastResult_;
    bool raised = call()->status == lastResult_;
    bool untouched = call()->status == 77;
    if (recordFailure) {
      EXPECT_TRUE(untouched) << what << ": status " << call()->status;
    } else if (expected != kResultNoStorage || c.noStorage == NoStorageStatus::kRaised) {
      EXPECT_TRUE(raised) << what << ": status " << call()->status;
    } else if (c.noStorage == NoStorageStatus::kUntouched) {
      EXPECT_TRUE(untouched) << what << ": status " << call()->status;
    } else {
      EXPECT_TRUE(raised || untouched) << what << ": status " << call()->status;
    }
    EXPECT_EQ(call()->errorKind, nullptr) << what;
    int64_t left = 0;  // blocks the failed call may leave
    if (c.deliversOnFailure) {
      left += deliveredBlocks();
    } else {
      EXPECT_TRUE(nothingDelivered()) << what;
    }
    if (c.tablesUnchanged) {
      EXPECT_EQ(tables(), tablesBefore_) << what;
    }
    if (c.check) {
      SCOPED_TRACE(what);
      c.check(*this);
    }
    if (c.keptForLaterCalls) left += c.keptForLaterCalls(*this);
    if (c.countAfterClose) {
      closeDataSet();
      EXPECT_EQ(host_.liveBlocks(), liveBlocksBefore + left - withDataSet_)
          << what << "\n" << host_.describeLiveBlocks();
    } else {
      EXPECT_EQ(host_.liveBlocks(), liveBlocksBefore + left)
          << what << "\n" << host_.describeLiveBlocks();
    }
  }
  // The steps of either sweep for the case at hand, but its check.
  template <typename Sweep>
  Sweep steps() {
    Sweep sweep;
    sweep.arrange = [this] { arrange(); };
    sweep.act = [this] { act(); };
    sweep.dispose = [this] { dispose(); };
    return sweep;
  }
  void dispose() {
    giveBackDelivered();
    for (ReadOutput& o : outputs_) releaseOutput(o);
    releaseInputs();
    closeDataSet();
    closeOther();
    ctx_.setInterfaceLevel(std::nullopt);
    ctx_.clearError();
  }
  // Another DataSet on WORK.PEOPLE, which keeps exclusive access from ours.
  void openOther() {
    other_.emplace(host_.callOwner());
    ASSERT_EQ(other_->open(ctx_, OpenSpec{.member = "PEOPLE"}), 0);
  }
  void closeOther() {
    if (other_) other_->close(ctx_);
    other_.reset();
  }

  void TearDown() override {
    giveBackDelivered();
    closeOther();
    WriteFixture::TearDown();
  }

  Delivered delivered_;
  DefineVariablesBlock block_{};
  ContextArray* inputs_[5] = {};  // made by arrange for act
  int32_t lastResult_ = -99;
  int64_t withoutDataSet_ = 0;
  int64_t withDataSet_ = 0;
  std::string tablesBefore_;
  int32_t projectedKey_ = -1;
  int32_t bindKeysBefore_ = 0;
  // The engine call failed in the attempt being checked; null in the
  // allocation sweep.
  const HostCallAttempt* engineFailure_ = nullptr;
  std::optional<harness::DataSetHarness> other_;
};

// The cases of the one table that each sweep takes.
std::vector<MethodCase> casesWhere(bool MethodCase::*swept) {
  std::vector<MethodCase> chosen;
  for (const MethodCase& c : MethodFailuresTest::cases())
    if (c.*swept) chosen.push_back(c);
  return chosen;
}

using EveryAllocationFailure = MethodFailuresTest;
using EveryEngineFailure = MethodFailuresTest;

TEST_P(EveryAllocationFailure, IsReportedAndLeavesNothing) {
  const MethodCase& c = GetParam();
  auto sweep = steps<AllocationSweep>();
  sweep.check = [&](const AllocationAttempt& attempt) {
    checkFailed(raw(kResultNoStorage), attempt.liveBlocksBefore,
                "allocation " + std::to_string(attempt.failedAllocation));
  };
  int64_t failures = runAllocationSweep(host_, sweep);
  EXPECT_GE(failures, c.fewestAllocationFailures);
  if (c.exactAllocationFailures >= 0) {
    EXPECT_EQ(failures, c.exactAllocationFailures);
  }
  EXPECT_EQ(lastResult_, c.finalResult);
  if (c.finalCheck) succeed();
}

TEST_P(EveryEngineFailure, IsRaisedAndLeavesNothing) {
  const MethodCase& c = GetParam();
  auto sweep = steps<HostCallSweep>();
  sweep.check = [&](const HostCallAttempt& attempt) {
    engineFailure_ = &attempt;
    bool recordFailure = c.recordFailures && c.recordFailures(attempt.call);
    checkFailed(kFailure, attempt.liveBlocksBefore, describe(attempt), recordFailure);
    engineFailure_ = nullptr;
  };
  sweep.code = kFailure;
  sweep.include = c.engineCalls ? c.engineCalls : outsideKernel;
  int64_t failures = runHostCallSweep(host_, sweep);
  if (c.exactEngineFailures >= 0) {
    EXPECT_EQ(failures, c.exactEngineFailures);
  } else {
    EXPECT_GE(failures, c.fewestEngineFailures);
  }
}

// defineVariables of three columns on a table being created; `reopened`:
// the engine cannot change the mode in place, so the table is reopened.
MethodCase defineCase(const char* name, bool reopened) {
  return {
      .name = name,
      .arrange =
          [reopened](MethodFailuresTest& t) {
            t.host_.engine().setRefuseInPlaceModeChange(reopened);
            t.makeThreeColumns();
            t.openFresh();
          },
      .act =
          [](MethodFailuresTest& t) {
            return raw(defineVariables(t.component(), t.call(), &t.block_));
          },
      .sweepEngine = reopened,
      .countAfterClose = true,
      // Once the engine has completed the definition, the new table keeps its
      // columns whatever fails after (in place, nothing can fail after).
      .tablesUnchanged = !reopened,
      .fewestEngineFailures = 9,
      // A close or release that fails leaves the engine's object behind by
      // the engine's own doing; their results are not examined.
      .engineCalls =
          [](const host::HostCall& c) {
            return c.vector == kEngineVector && c.slot != kEngineCloseTable &&
                   c.slot != kEngineReleaseDefinition;
          },
  };
}

// ReadRecords through one predefined key, from the first record on.
MethodCase readFromFirst(const char* name, int32_t key) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) {
            t.openNewPeople(OpenSpec{.trimCharacterValues = true});
            // The DataSet keeps its bind-key table and loaded formats.
            t.readAndRelease(kReadFromFirst, kKeyFormatted, 1);
          },
      .act =
          [key](MethodFailuresTest& t) {
            return t.readRecords(kReadFromFirst | kReadBookmarks | kReadMissingCodes, key, 5);
          },
      .sweepEngine = false,
      .noStorage = NoStorageStatus::kUntouched,
      .fewestAllocationFailures = 6,
  };
}

// ReadRecords through one predefined key, going on from a read before.
MethodCase readOnward(const char* name, int32_t key) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) {
            t.openNewPeople();
            t.readAndRelease(0, kKeyFormatted, 1);
          },
      .act =
          [key](MethodFailuresTest& t) {
            return t.readRecords(kReadBookmarks | kReadMissingCodes, key, 2, 1);
          },
      .sweepAllocations = false,
      .fewestEngineFailures = 5,
  };
}

// ReadRecords that ends before the rows asked for: `rowsRead` rows in the end.
MethodCase readEndingEarly(const char* name, int32_t flags, int32_t rows, int32_t offset,
                           int32_t rowsRead) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) {
            t.openNewPeople();
            ASSERT_EQ(ensureBindKeys(t.component()), 0);
          },
      .act =
          [=](MethodFailuresTest& t) {
            return t.readRecords(flags | kReadBookmarks | kReadMissingCodes, kKeyStored, rows,
                                 offset);
          },
      .sweepEngine = false,
      .noStorage = NoStorageStatus::kUntouched,
      .fewestAllocationFailures = 5,
      .finalCheck =
          [rowsRead](MethodFailuresTest& t) {
            ASSERT_NE(t.delivered_.arrays[3], nullptr);
            EXPECT_EQ(t.delivered_.arrays[3]->firstExtent / 8, rowsRead);
          },
  };
}

// LockRecord from the first record, or (pastTheEnd) after the last record
// was read, when it finds no record.
MethodCase lockCase(const char* name, bool pastTheEnd) {
  return {
      .name = name,
      .arrange =
          [pastTheEnd](MethodFailuresTest& t) {
            t.openLockable();
            if (pastTheEnd) t.readAndRelease(0, kKeyStored, 5);
          },
      .act =
          [pastTheEnd](MethodFailuresTest& t) {
            return t.lockRecord((pastTheEnd ? 0 : kReadFromFirst) | kReadMissingCodes);
          },
      .sweepEngine = !pastTheEnd,
      // Only the copy of the locked record's bookmark raises its lack of storage.
      .noStorage = pastTheEnd ? NoStorageStatus::kUntouched : NoStorageStatus::kEither,
      .fewestAllocationFailures = 4,
      .check = [](MethodFailuresTest& t) { EXPECT_EQ(t.state()->recordLocked, 0); },
      .finalResult = pastTheEnd ? static_cast<int32_t>(0x8001F80B) : 0,
  };
}

// A text getter: one text from the call's storage.
MethodCase textGetter(const char* name, MethodResult (*getter)(Component*, CallContext*, char**)) {
  return {
      .name = name,
      .arrange = [](MethodFailuresTest& t) { ASSERT_EQ(t.openPeople(), 0); },
      .act =
          [getter](MethodFailuresTest& t) {
            return raw(getter(t.component(), t.call(), &t.delivered_.text));
          },
      .sweepEngine = false,
      .noStorage = NoStorageStatus::kUntouched,
  };
}

// A table attribute setter under exclusive access: every storage it needs
// is obtained before the engine gets the value, so a failed allocation
// leaves the table and the cache as they were.
MethodCase attributeSetter(const char* name,
                           MethodResult (*setter)(Component*, CallContext*, const char*),
                           int64_t allocations) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) { t.openNewPeople(OpenSpec{.openMode = kModeUpdate}); },
      .act = [setter](MethodFailuresTest& t) { return raw(setter(t.component(), t.call(), "Swept")); },
      // Their engine failures follow the order of the steps (their own tests).
      .sweepEngine = false,
      .exactAllocationFailures = allocations,
      .check =
          [](MethodFailuresTest& t) {
            EXPECT_STREQ(t.state()->label, "People of the town");
            EXPECT_STREQ(t.state()->type, "DATA");
          },
  };
}

const std::vector<Person> kNewPeople = {{"Dave", 52, 1.9, "Lund"},
                                        {"Eve", 38, 1.65, "Malmo"},
                                        {"Finn", 61, 1.77, "Umea"}};
const std::vector<Texts> kNewTexts = {{"Dave", "52", "1.9", "Lund"},
                                      {"Eve", "38", "1.65", "Malmo"},
                                      {"Finn", "61", "1.77", "Umea"}};

// The rows of WORK.PEOPLE after records `numbers` (1 to 3) got kNewPeople at
// the same places.
std::vector<Row> rowsAfter(const std::vector<int32_t>& numbers) {
  std::vector<Row> expected = MethodFailuresTest::peopleRows();
  for (int32_t n : numbers)
    expected[static_cast<size_t>(n - 1)] = MethodFailuresTest::rowOf(kNewPeople[n - 1]);
  return expected;
}

// The input arrays of kNewPeople for `key` (or of their first `count`, from
// `first`) as inputs_[0] (numeric) and inputs_[1] (character).
void arrangeNewPeople(MethodFailuresTest& t, int32_t key, size_t first = 0, size_t count = 3) {
  std::vector<Person> people(kNewPeople.begin() + first, kNewPeople.begin() + first + count);
  MethodFailuresTest::StoredArrays in = t.stored(people);
  if (key == kKeyFormatted) in.character = t.formatted(kNewTexts);
  t.inputs_[0] = in.numeric;
  t.inputs_[1] = in.character;
}

bool isInputFormatLoad(const host::HostCall& call) {
  return call == host::HostCall{kFormatServiceVector, kFormatLoad};
}

// AddRecords of three records through `key` while record 1 is locked. A failure
// keeps the records added before it; only a call that got as far as its
// bookmarks raises, delivers them and ends the lock.
MethodCase addCase(const char* name, int32_t key, bool readOnly) {
  return {
      .name = name,
      .arrange =
          [=](MethodFailuresTest& t) {
            t.reopenPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = readOnly});
            ASSERT_EQ(t.lockPeopleRecord(1), 0);
            arrangeNewPeople(t, key);
          },
      .act =
          [key](MethodFailuresTest& t) {
            return raw(AddRecords(t.component(), t.call(), key, t.inputs_[0], nullptr,
                                  t.inputs_[1], &t.delivered_.arrays[0],
                                  &t.delivered_.numbers[0]));
          },
      .sweepEngine = !readOnly,
      .noStorage = NoStorageStatus::kEither,
      .formatServiceAllocates = true,
      .tablesUnchanged = false,
      .fewestEngineFailures = 5,
      .deliversOnFailure = true,
      .keptForLaterCalls = [](MethodFailuresTest& t) { return t.keptByDataSet(); },
      .check =
          [](MethodFailuresTest& t) {
            ContextArray* bookmarks = t.delivered_.arrays[0];
            EXPECT_EQ(t.delivered_.numbers[0], 0);
            if (t.engineFailure_ == nullptr) {
              bool raised = bookmarks != nullptr;
              EXPECT_EQ(t.call()->status, raised ? t.lastResult_ : 77);
              if (raised) {
                EXPECT_EQ(bookmarks->firstExtent, 0);
              }
              EXPECT_EQ(t.state()->recordLocked, raised ? 0 : 1);
              EXPECT_EQ(t.tables(), t.tablesBefore_);
              return;
            }
            // Records complete before the failing call: every record makes
            // one call of each per-column slot per visible column, then one add.
            const HostCallAttempt& failed = *t.engineFailure_;
            int64_t added = 0;
            if (failed.call == host::HostCall{kEngineVector, kEngineAddRecord})
              added = failed.nth - 1;
            else if (!isInputFormatLoad(failed.call))
              added = (failed.nth - 1) / kVisibleColumns;
            EXPECT_EQ(bytesOf(bookmarks), t.bookmarksOf(4, added));
            std::vector<Row> expected = MethodFailuresTest::peopleRows();
            for (int64_t i = 0; i < added; ++i)
              expected.push_back(MethodFailuresTest::rowOf(kNewPeople[static_cast<size_t>(i)]));
            EXPECT_EQ(t.rows(), expected);
            EXPECT_EQ(t.state()->recordLocked, 0);
          },
      .finalResult = readOnly ? raw(kResultErrorText) : 0,
  };
}

// UpdateRecords of PEOPLE records 1 to 3 through `key`, or of records no
// bookmark names. Every record is tried: an engine failure fails only its
// record, which gets code 5, and the others are rewritten.
MethodCase updateCase(const char* name, int32_t key, bool invalidBookmarks, bool readOnly) {
  return {
      .name = name,
      .arrange =
          [=](MethodFailuresTest& t) {
            t.reopenPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = readOnly});
            arrangeNewPeople(t, key);
            t.inputs_[2] = invalidBookmarks ? t.keep(t.ctx_.bytes(std::vector<uint8_t>(24, 0xEE)))
                                            : t.bookmarks({1, 2, 3});
          },
      .act =
          [key](MethodFailuresTest& t) {
            return raw(UpdateRecords(t.component(), t.call(), t.inputs_[2], key, nullptr,
                                     t.inputs_[0], nullptr, nullptr, t.inputs_[1],
                                     &t.delivered_.numbers[0], &t.delivered_.arrays[0]));
          },
      .sweepEngine = !invalidBookmarks && !readOnly,
      .noStorage = NoStorageStatus::kEither,
      .formatServiceAllocates = true,
      .tablesUnchanged = false,
      .fewestEngineFailures = 7,
      .recordFailures = [](const host::HostCall& c) { return !isInputFormatLoad(c); },
      .deliversOnFailure = true,
      .keptForLaterCalls = [](MethodFailuresTest& t) { return t.keptByDataSet(); },
      .check =
          [invalidBookmarks](MethodFailuresTest& t) {
            Codes codes = codesOf(t.delivered_.arrays[0]);
            if (t.engineFailure_ == nullptr) {
              if (t.rows() == rowsAfter({1, 2, 3})) {
                // Every record was rewritten and the status array could not
                // shrink: the service's result, and the unshrunk array.
                EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0}));
                EXPECT_EQ(t.lastResult_, raw(kResultNoStorage));
                EXPECT_EQ(t.call()->status, 77);
              } else {
                EXPECT_EQ(t.tables(), t.tablesBefore_);
                if (invalidBookmarks && codes && !codes->empty()) {
                  // No record rewritten and the shrink failed: the same.
                  EXPECT_EQ(codes, (std::vector<int32_t>{5, 5, 5}));
                  EXPECT_EQ(t.call()->status, 77);
                }
              }
              if (!codes) {
                EXPECT_EQ(t.call()->status, 77);
              }
              return;
            }
            const host::HostCall& failed = t.engineFailure_->call;
            if (isInputFormatLoad(failed)) {
              EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0}));
              EXPECT_EQ(t.tables(), t.tablesBefore_);
              return;
            }
            // The record of the failing call: per-record slots are called
            // once per record, per-column slots once per visible column.
            int64_t nth = t.engineFailure_->nth;
            bool perRecord = failed == host::HostCall{kEngineVector, kEnginePosition} ||
                             failed == host::HostCall{kRecordServiceVector, kRecordRewrite};
            auto record = static_cast<int32_t>(perRecord ? nth : (nth - 1) / kVisibleColumns + 1);
            std::vector<int32_t> expected{0, 0, 0};
            expected[static_cast<size_t>(record - 1)] = 5;
            std::vector<int32_t> others;
            for (int32_t n = 1; n <= 3; ++n)
              if (n != record) others.push_back(n);
            EXPECT_EQ(t.delivered_.numbers[0], 1);
            EXPECT_EQ(codes, expected);
            EXPECT_EQ(t.rows(), rowsAfter(others));
          },
      .finalResult = readOnly || invalidBookmarks ? raw(kResultErrorText) : 0,
  };
}

// UpdateRecords of PEOPLE records 1 to 3 through the stored values key with
// change flags: records 1 and 2 change whole, record 3 only its NAME. A record
// whose write fails stays as it was, and the cells stored for it before the
// failure do not reach the next record, whose other cells stay as stored.
MethodCase updateChangedCellsCase(const char* name) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) {
            t.reopenPeople();
            arrangeNewPeople(t, kKeyStored);
            t.inputs_[2] = t.bookmarks({1, 2, 3});
            t.inputs_[3] = t.byteMatrix(3, 2, {1, 1, 1, 1, 0, 0});  // AGE, HEIGHT
            t.inputs_[4] = t.byteMatrix(3, 2, {1, 1, 1, 1, 1, 0});  // NAME, CITY
          },
      .act =
          [](MethodFailuresTest& t) {
            return raw(UpdateRecords(t.component(), t.call(), t.inputs_[2], kKeyStored,
                                     t.inputs_[3], t.inputs_[0], nullptr, t.inputs_[4],
                                     t.inputs_[1], &t.delivered_.numbers[0],
                                     &t.delivered_.arrays[0]));
          },
      .sweepAllocations = false,
      .tablesUnchanged = false,
      .exactEngineFailures = 15,  // 3 positions, 4 + 4 + 1 column stores, 3 rewrites
      .recordFailures = [](const host::HostCall&) { return true; },
      .deliversOnFailure = true,
      .check =
          [](MethodFailuresTest& t) {
            const host::HostCall& failed = t.engineFailure_->call;
            int64_t nth = t.engineFailure_->nth;
            bool store = failed == host::HostCall{kEngineVector, kEngineStoreValue};
            auto record = static_cast<int32_t>(store ? std::min<int64_t>((nth - 1) / 4 + 1, 3)
                                                     : nth);
            std::vector<int32_t> codes{0, 0, 0};
            codes[static_cast<size_t>(record - 1)] = 5;
            EXPECT_EQ(t.delivered_.numbers[0], 1);
            EXPECT_EQ(codesOf(t.delivered_.arrays[0]), codes);
            std::vector<Row> expected = MethodFailuresTest::peopleRows();
            for (int32_t n = 1; n <= 2; ++n) {
              if (n != record)
                expected[static_cast<size_t>(n - 1)] =
                    MethodFailuresTest::rowOf(kNewPeople[static_cast<size_t>(n - 1)]);
            }
            if (record != 3) expected[2][0] = MethodFailuresTest::rowOf(kNewPeople[2])[0];
            EXPECT_EQ(t.rows(), expected);
          },
  };
}

// DeleteRecords of PEOPLE records 1 and 3 (or of records no bookmark names)
// while record 2 is locked: the lock ends before the status array is asked for.
MethodCase deleteCase(const char* name, bool invalidBookmarks, bool readOnly) {
  return {
      .name = name,
      .arrange =
          [=](MethodFailuresTest& t) {
            t.reopenPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = readOnly});
            ASSERT_EQ(t.lockPeopleRecord(2), 0);
            t.inputs_[2] = invalidBookmarks ? t.keep(t.ctx_.bytes(std::vector<uint8_t>(16, 0xEE)))
                                            : t.bookmarks({1, 3});
          },
      .act =
          [](MethodFailuresTest& t) {
            return raw(DeleteRecords(t.component(), t.call(), t.inputs_[2],
                                     &t.delivered_.numbers[0], &t.delivered_.arrays[0]));
          },
      .sweepEngine = false,
      .noStorage = NoStorageStatus::kUntouched,
      .tablesUnchanged = false,
      .deliversOnFailure = true,
      .check =
          [=](MethodFailuresTest& t) {
            Codes codes = codesOf(t.delivered_.arrays[0]);
            if (codes && codes->size() == 2) {
              // Only the status array's shrink failed: it comes back unshrunk.
              int32_t code = invalidBookmarks ? 5 : 0;
              EXPECT_EQ(codes, (std::vector<int32_t>{code, code}));
              const std::vector<int32_t> left =
                  invalidBookmarks ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{2};
              EXPECT_EQ(t.liveRecords(), left);
            } else {
              // No status array, or an empty one when the text could not be had.
              EXPECT_TRUE(!codes || (invalidBookmarks && codes->empty()));
              EXPECT_EQ(t.tables(), t.tablesBefore_);
            }
            EXPECT_EQ(t.state()->recordLocked, readOnly ? 1 : 0);
          },
      .finalResult = readOnly || invalidBookmarks ? raw(kResultErrorText) : 0,
  };
}

// The arguments of one alteration of AGE; empty texts leave their part alone.
struct Alteration {
  const char* newColName = "";
  const char* colLabel = "";
  const char* formatName = "";
  int32_t formatWidth = 0;
  int32_t formatDecimal = 0;
  const char* informatName = "";
  int32_t informatWidth = 0;
  int32_t informatDecimal = 0;
};

const Alteration kEveryPart = {.newColName = "YEARS",
                               .colLabel = "Age in years",
                               .formatName = "E",
                               .formatWidth = 10,
                               .formatDecimal = 2,
                               .informatName = "BEST",
                               .informatWidth = 12,
                               .informatDecimal = 1};

// AGE's definition ("NAME|LABEL|FORMAT W.D|INFORMAT W.D") after `a`.
std::string definitionAfter(const Alteration& a) {
  std::string name = *a.newColName ? a.newColName : "AGE";
  std::string label = *a.colLabel ? a.colLabel : "Age";
  std::string format = *a.formatName ? std::string(a.formatName) + " " +
                                           std::to_string(a.formatWidth) + "." +
                                           std::to_string(a.formatDecimal)
                                     : "F 3.0";
  std::string informat = *a.informatName ? std::string(a.informatName) + " " +
                                               std::to_string(a.informatWidth) + "." +
                                               std::to_string(a.informatDecimal)
                                         : "F 3.0";
  return name + "|" + label + "|" + format + "|" + informat;
}

// AlterColumnDef (or AlterColumnDef_2) of AGE. Whatever engine call fails, the
// column is read back from the table and from the open table's own
// description, which the method edits in place: both show the alteration
// whole or not at all, and the same. Only a failed restore of the mode, after
// the engine took the description over, leaves the change standing.
MethodCase alterCase(const char* name, Alteration a, bool second) {
  return {
      .name = name,
      .arrange = [](MethodFailuresTest& t) { t.reopenPeople(); },
      .act =
          [a, second](MethodFailuresTest& t) {
            if (second) {
              return raw(AlterColumnDef_2(t.component(), t.call(), "AGE", a.newColName,
                                          a.colLabel, a.formatName,
                                          static_cast<int16_t>(a.formatWidth),
                                          static_cast<int16_t>(a.formatDecimal), a.informatName,
                                          static_cast<int16_t>(a.informatWidth),
                                          static_cast<int16_t>(a.informatDecimal)));
            }
            return raw(AlterColumnDef(t.component(), t.call(), "AGE", a.newColName, a.colLabel,
                                      a.formatName, a.formatWidth, a.formatDecimal,
                                      a.informatName, a.informatWidth, a.informatDecimal));
          },
      .tablesUnchanged = false,
      // It takes no storage: the allocation sweep only runs it to its end.
      .fewestAllocationFailures = 0,
      .exactAllocationFailures = 0,
      // set mode, find, describe, the renames and relabels asked for, write, restore
      .exactEngineFailures = 5 + (*a.newColName ? 1 : 0) + (*a.colLabel ? 1 : 0),
      .check =
          [a](MethodFailuresTest& t) {
            const HostCallAttempt& failed = *t.engineFailure_;
            bool modeCall =
                failed.call == host::HostCall{kEngineVector, kEngineSetAccessMode};
            bool exclusive = modeCall && failed.nth == 1;
            bool restore = modeCall && failed.nth == 2;
            std::string expected = restore ? definitionAfter(a) : "AGE|Age|F 3.0|F 3.0";
            EXPECT_EQ(t.definition(kAge), expected);
            EXPECT_EQ(t.describedDefinition(kAge), expected);
            if (!restore) {
              EXPECT_EQ(t.tables(), t.tablesBefore_);
            }
            // Exclusive access refused: nothing restored. Otherwise the mode
            // is restored whatever failed, and only a failed restore leaves
            // the table exclusive.
            EXPECT_EQ(t.host_.calls().count(kEngineVector, kEngineSetAccessMode),
                      exclusive ? 1 : 2);
            EXPECT_EQ(t.state()->table->modeWord, restore ? kModeExclusive : kModeUpdate);
          },
      .finalCheck =
          [a](MethodFailuresTest& t) {
            EXPECT_EQ(t.definition(kAge), definitionAfter(a));
            EXPECT_EQ(t.describedDefinition(kAge), definitionAfter(a));
          },
  };
}

// AlterColumnDef of AGE's name only, for a caller of interface level 2: only
// the error texts of its refusals allocate, and their lack is only returned.
MethodCase alterRefusalCase(const char* name, bool readOnly, bool otherOpen,
                            int64_t allocationFailures) {
  return {
      .name = name,
      .arrange =
          [=](MethodFailuresTest& t) {
            if (otherOpen) t.openOther();
            t.ctx_.setInterfaceLevel(2);
            t.openNewPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = readOnly});
          },
      .act =
          [](MethodFailuresTest& t) {
            return raw(AlterColumnDef(t.component(), t.call(), "AGE", "YEARS", "", "", 0, 0, "",
                                      0, 0));
          },
      .sweepEngine = false,
      .noStorage = NoStorageStatus::kUntouched,
      .fewestAllocationFailures = 0,
      .exactAllocationFailures = allocationFailures,
      .finalResult = allocationFailures > 0 ? raw(kResultErrorText) : 0,
  };
}

const std::vector<MethodCase>& MethodFailuresTest::cases() {
  static const std::vector<MethodCase> all = {
      {
          .name = "init",
          .arrange = [](MethodFailuresTest& t) { t.freshDataSet(); },
          .act = [](MethodFailuresTest& t) { return t.openPeople(); },
          .sweepEngine = false,
          .countAfterClose = true,
      },
      {
          .name = "init_withOptions",
          .arrange = [](MethodFailuresTest& t) { t.freshDataSet(); },
          .act =
              [](MethodFailuresTest& t) {
                OpenSpec spec;
                spec.options = "SEQUENTIAL";
                return t.openPeople(spec);
              },
          .countAfterClose = true,
          .exactEngineFailures = 4,  // options, open, column tables, describe
          .engineCalls =
              [](const host::HostCall& c) {
                return !(c.vector == kKernelVector && c.slot == kKernelTrace);
              },
      },
      defineCase("defineVariables", false),
      defineCase("defineVariables_reopened", true),
      {
          .name = "ProjectColumns",
          .arrange =
              [](MethodFailuresTest& t) {
                t.openNewPeople();
                ASSERT_EQ(ensureBindKeys(t.component()), 0);
                t.bindKeysBefore_ = t.state()->bindKeyCount;
                t.inputs_[0] = t.keep(t.ctx_.shorts({1, 2}));
                t.inputs_[1] = t.keep(t.ctx_.texts({"F", std::nullopt}));
              },
          .act =
              [](MethodFailuresTest& t) {
                return raw(ProjectColumns(t.component(), t.call(), 2, t.inputs_[0], t.inputs_[1],
                                      nullptr,
                                      nullptr, nullptr, nullptr, nullptr,
                                      &t.delivered_.numbers[0], &t.delivered_.numbers[1]));
              },
          .sweepEngine = false,
          .fewestAllocationFailures = 3,
          // A key that could not be made is spent, and reads through it are refused.
          .check =
              [](MethodFailuresTest& t) {
                EXPECT_EQ(t.delivered_.numbers[1], 0);
                if (t.state()->bindKeyCount > t.bindKeysBefore_) {
                  int32_t spent = t.state()->bindKeyCount - 1;
                  EXPECT_EQ(t.state()->bindKeys[spent].projection, nullptr);
                  EXPECT_EQ(t.read(kReadFromFirst, spent, 1).result, kResultOutOfRange);
                }
              },
      },
      readFromFirst("ReadRecords_keyStoredAndFormatted", kKeyStoredAndFormatted),
      readFromFirst("ReadRecords_keyStored", kKeyStored),
      readFromFirst("ReadRecords_keyFormatted", kKeyFormatted),
      readOnward("ReadRecords_onward_keyStoredAndFormatted", kKeyStoredAndFormatted),
      readOnward("ReadRecords_onward_keyStored", kKeyStored),
      readOnward("ReadRecords_onward_keyFormatted", kKeyFormatted),
      readEndingEarly("ReadRecords_positionedPastTheRows", kReadFromFirst, 3, -1, 0),
      readEndingEarly("ReadRecords_endingAtTheTablesEnd", kReadFromLast, 4, 0, 1),
      {
          .name = "ReadRecords_userKey",
          .arrange =
              [](MethodFailuresTest& t) {
                t.openNewPeople(OpenSpec{.trimCharacterValues = true});
                ASSERT_EQ(t.project({5, 2, 4, 1}, {std::nullopt, "F", std::nullopt, "_DEFAULT"},
                                    {0, 6, 0, 0}, {0, 2, 0, 0}, &t.projectedKey_),
                          0);
              },
          .act =
              [](MethodFailuresTest& t) {
                return t.readRecords(kReadFromFirst | kReadBookmarks | kReadMissingCodes,
                                     t.projectedKey_, 2);
              },
          .noStorage = NoStorageStatus::kEither,
          .formatServiceAllocates = true,
          // The first read through the key loads formats the DataSet keeps
          // until it is closed.
          .countAfterClose = true,
          .fewestAllocationFailures = 5,
          .fewestEngineFailures = 5,
      },
      {
          .name = "ReadRecords_projectedKey",
          .arrange =
              [](MethodFailuresTest& t) {
                t.openNewPeople();
                ASSERT_EQ(t.project({5, 2, 4}, {std::nullopt, "F", std::nullopt}, {0, 5, 0},
                                    {0, 1, 0}, &t.projectedKey_),
                          0);
              },
          .act =
              [](MethodFailuresTest& t) {
                return t.readRecords(kReadFromFirst | kReadMissingCodes, t.projectedKey_, 2);
              },
          .sweepAllocations = false,
          .countAfterClose = true,
          .fewestEngineFailures = 5,
      },
      lockCase("LockRecord", false),
      lockCase("LockRecord_noRecordFound", true),
      {
          .name = "GetColumnDefs",
          .arrange =
              [](MethodFailuresTest& t) {
                ASSERT_EQ(t.openPeople(), 0);
                // Loaded formats stay with the DataSet; load them before the
                // sweep counts blocks.
                t.inputs_[0] = t.keep(t.ctx_.bytes({}));
                Delivered first;
                ASSERT_EQ(t.getColumnDefs(t.inputs_[0], &first), 0);
                for (ContextArray* array : first.arrays) t.release(array);
              },
          .act =
              [](MethodFailuresTest& t) { return t.getColumnDefs(t.inputs_[0], &t.delivered_); },
          .sweepEngine = false,
          .noStorage = NoStorageStatus::kUntouched,
          .fewestAllocationFailures = 13,
      },
      {
          .name = "ChangeMode",
          .arrange =
              [](MethodFailuresTest& t) {
                t.openNewPeople();
              },
          .act = [](MethodFailuresTest& t) { return raw(ChangeMode(t.component(), t.call(), 1)); },
          // Its engine failures follow the order of the steps (its own test).
          .sweepEngine = false,
          .exactAllocationFailures = 1,
          .check = [](MethodFailuresTest& t) { EXPECT_EQ(t.state()->table->modeWord, kModeRead); },
      },
      textGetter("NameGet", &NameGet),
      textGetter("LabelGet", &LabelGet),
      textGetter("TypeGet", &TypeGet),
      textGetter("CompressionRoutineGet", &CompressionRoutineGet),
      attributeSetter("LabelSet", &LabelSet, 2),  // the cached copy, the bookmark buffer
      attributeSetter("TypeSet", &TypeSet, 1),
      {
          .name = "GetRecordCounts",
          .arrange = [](MethodFailuresTest& t) { ASSERT_EQ(t.openPeople(), 0); },
          .act =
              [](MethodFailuresTest& t) {
                return raw(GetRecordCounts(t.component(), t.call(), &t.delivered_.numbers[0],
                                       &t.delivered_.numbers[1]));
              },
          .sweepAllocations = false,
      },
      addCase("AddRecords_keyStored", kKeyStored, false),
      addCase("AddRecords_keyFormatted", kKeyFormatted, false),
      addCase("AddRecords_readOnly", kKeyStored, true),
      updateCase("UpdateRecords_keyStored", kKeyStored, false, false),
      updateCase("UpdateRecords_keyFormatted", kKeyFormatted, false, false),
      updateCase("UpdateRecords_invalidBookmarks", kKeyStored, true, false),
      updateCase("UpdateRecords_readOnly", kKeyStored, false, true),
      updateChangedCellsCase("UpdateRecords_changedCells"),
      {
          .name = "UpdateRecords_lockedRecord",
          .arrange =
              [](MethodFailuresTest& t) {
                t.reopenPeople(OpenSpec{.openMode = kModeUpdate, .updateNeedsLock = true});
                ASSERT_EQ(t.lockPeopleRecord(2), 0);
                arrangeNewPeople(t, kKeyStored, 1, 1);
                t.inputs_[2] = t.bookmarks({2});
              },
          .act =
              [](MethodFailuresTest& t) {
                return raw(UpdateRecords(t.component(), t.call(), t.inputs_[2], kKeyStored,
                                         nullptr, t.inputs_[0], nullptr, nullptr, t.inputs_[1],
                                         &t.delivered_.numbers[0], &t.delivered_.arrays[0]));
              },
          .sweepAllocations = false,
          .tablesUnchanged = false,
          .fewestEngineFailures = 4,
          .deliversOnFailure = true,
          // Every failure is raised with an empty status array; only a failed
          // release comes after the rewrite, and it still ends the lock.
          .check =
              [](MethodFailuresTest& t) {
                bool release = t.engineFailure_->call ==
                               host::HostCall{kRecordServiceVector, kRecordReleaseLock};
                EXPECT_EQ(codesOf(t.delivered_.arrays[0]), std::vector<int32_t>{});
                if (release) {
                  EXPECT_EQ(t.rows(), rowsAfter({2}));
                } else {
                  EXPECT_EQ(t.tables(), t.tablesBefore_);
                }
                EXPECT_EQ(t.state()->recordLocked, release ? 0 : 1);
              },
      },
      deleteCase("DeleteRecords", false, false),
      deleteCase("DeleteRecords_invalidBookmarks", true, false),
      deleteCase("DeleteRecords_readOnly", false, true),
      {
          .name = "DeleteRecords_everyRecord",
          .arrange =
              [](MethodFailuresTest& t) {
                t.reopenPeople();
                t.inputs_[2] = t.bookmarks({1, 2, 3});
              },
          .act =
              [](MethodFailuresTest& t) {
                return raw(DeleteRecords(t.component(), t.call(), t.inputs_[2],
                                         &t.delivered_.numbers[0], &t.delivered_.arrays[0]));
              },
          .sweepAllocations = false,
          .tablesUnchanged = false,
          .exactEngineFailures = 6,
          // Each failure fails only its record, which gets code 5 and stays.
          .recordFailures = [](const host::HostCall&) { return true; },
          .deliversOnFailure = true,
          .check =
              [](MethodFailuresTest& t) {
                auto record = static_cast<int32_t>(t.engineFailure_->nth);
                std::vector<int32_t> codes{0, 0, 0};
                codes[static_cast<size_t>(record - 1)] = 5;
                EXPECT_EQ(t.delivered_.numbers[0], 1);
                EXPECT_EQ(codesOf(t.delivered_.arrays[0]), codes);
                EXPECT_EQ(t.liveRecords(), std::vector<int32_t>{record});
              },
      },
      alterCase("AlterColumnDef", kEveryPart, false),
      alterCase("AlterColumnDef_2", kEveryPart, true),
      alterCase("AlterColumnDef_name", {.newColName = "YEARS"}, false),
      alterCase("AlterColumnDef_label", {.colLabel = "Age in years"}, false),
      alterCase("AlterColumnDef_format", {.formatName = "E", .formatWidth = 10, .formatDecimal = 2},
                false),
      alterCase("AlterColumnDef_informat",
                {.informatName = "BEST", .informatWidth = 12, .informatDecimal = 1}, true),
      alterCase("AlterColumnDef_nameAndFormatWidth",
                {.newColName = "YEARS", .formatName = "F", .formatWidth = 6, .formatDecimal = 1},
                true),
      alterRefusalCase("AlterColumnDef_levelTwo", false, false, 0),
      alterRefusalCase("AlterColumnDef_readOnly", true, false, 1),
      alterRefusalCase("AlterColumnDef_exclusiveAccessRefused", false, true, 1),
  };
  return all;
}

std::string caseName(const ::testing::TestParamInfo<MethodCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(DataSetMethods, EveryAllocationFailure,
                         ::testing::ValuesIn(casesWhere(&MethodCase::sweepAllocations)), caseName);
INSTANTIATE_TEST_SUITE_P(DataSetMethods, EveryEngineFailure,
                         ::testing::ValuesIn(casesWhere(&MethodCase::sweepEngine)), caseName);

}  // namespace
}  // namespace qor::test
