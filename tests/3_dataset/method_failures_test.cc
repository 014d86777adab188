// Every DataSet method that allocates or calls the table engine, failed at
// each of its allocations in turn and at each of its engine calls in turn:
// each failing call answers its code (raised where the method raises it),
// delivers nothing, stores nothing in any table and leaves no block behind.
// The writes whose failures keep earlier records or report per record have
// their own sweeps next to their other tests.
#include <sstream>

#include "standin/format_service.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);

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
  std::function<bool(const standin::HostCall&)> engineCalls{};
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
  using WriteFixture::keep;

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
  std::string tables() {
    std::ostringstream all;
    for (standin::Table* t : host_.engine().tables()) {
      const standin::TableSpec& spec = t->spec();
      all << spec.library << '.' << spec.member << " [" << spec.label << "|" << spec.type << "]";
      for (const standin::ColumnSpec& c : spec.columns) {
        all << " " << c.name << ":" << c.label << ":" << c.format << c.formatWidth << "."
            << c.formatDecimals << ":" << c.informat << c.informatWidth << "."
            << c.informatDecimals;
      }
      for (int32_t n = 1; n <= t->physicalCount(); ++n) {
        if (!t->isLive(n)) continue;
        all << "\n ";
        for (int32_t column = 1; column <= t->columnCount(); ++column)
          all << cellText(t->value(n, column)) << "|";
      }
      all << "\n";
    }
    return all.str();
  }

  bool nothingDelivered() const {
    for (ContextArray* array : delivered_.arrays)
      if (array != nullptr) return false;
    return delivered_.text == nullptr;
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
  void checkFailed(int32_t expected, int64_t liveBlocksBefore, const std::string& what) {
    const MethodCase& c = GetParam();
    bool formatService = c.formatServiceAllocates && lastResult_ == standin::kRawNoStorage;
    EXPECT_TRUE(lastResult_ == expected || formatService) << what << ": " << lastResult_;
    bool raised = call()->status == lastResult_;
    bool untouched = call()->status == 77;
    if (expected != kResultNoStorage || c.noStorage == NoStorageStatus::kRaised) {
      EXPECT_TRUE(raised) << what << ": status " << call()->status;
    } else if (c.noStorage == NoStorageStatus::kUntouched) {
      EXPECT_TRUE(untouched) << what << ": status " << call()->status;
    } else {
      EXPECT_TRUE(raised || untouched) << what << ": status " << call()->status;
    }
    EXPECT_EQ(call()->errorKind, nullptr) << what;
    EXPECT_TRUE(nothingDelivered()) << what;
    if (c.tablesUnchanged) {
      EXPECT_EQ(tables(), tablesBefore_) << what;
    }
    if (c.check) c.check(*this);
    if (c.countAfterClose) {
      closeDataSet();
      EXPECT_EQ(host_.liveBlocks(), liveBlocksBefore - withDataSet_)
          << what << "\n" << host_.describeLiveBlocks();
    } else {
      EXPECT_EQ(host_.liveBlocks(), liveBlocksBefore)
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
    ctx_.clearError();
  }

  void TearDown() override {
    giveBackDelivered();
    WriteFixture::TearDown();
  }

  Delivered delivered_;
  DefineVariablesBlock block_{};
  ContextArray* inputs_[2] = {};  // made by arrange for act
  int32_t lastResult_ = -99;
  int64_t withoutDataSet_ = 0;
  int64_t withDataSet_ = 0;
  std::string tablesBefore_;
  int32_t projectedKey_ = -1;
  int32_t bindKeysBefore_ = 0;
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
    checkFailed(kFailure, attempt.liveBlocksBefore, describe(attempt));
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
          [](const standin::HostCall& c) {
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

// A table attribute setter under exclusive access. With `cachedAfterSending`
// the DataSet's copy of the value gets its storage only after the engine has
// the value: that failure alone leaves the value sent, and is not raised.
MethodCase attributeSetter(const char* name,
                           MethodResult (*setter)(Component*, CallContext*, const char*),
                           bool cachedAfterSending) {
  return {
      .name = name,
      .arrange =
          [](MethodFailuresTest& t) { t.openNewPeople(OpenSpec{.openMode = kModeUpdate}); },
      .act = [setter](MethodFailuresTest& t) { return raw(setter(t.component(), t.call(), "Swept")); },
      // Their engine failures follow the order of the steps (their own tests).
      .sweepEngine = false,
      .noStorage = cachedAfterSending ? NoStorageStatus::kEither : NoStorageStatus::kRaised,
      .tablesUnchanged = !cachedAfterSending,
      .check =
          [cachedAfterSending](MethodFailuresTest& t) {
            if (!cachedAfterSending) return;
            bool sent = t.call()->status == 77;
            EXPECT_EQ(t.tables() != t.tablesBefore_, sent);
          },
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
              [](const standin::HostCall& c) {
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
      attributeSetter("LabelSet", &LabelSet, true),
      attributeSetter("TypeSet", &TypeSet, false),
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
