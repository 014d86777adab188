// What every engine slot does before its own work: the call is recorded, a
// planned failure is answered without touching the table, and the module's
// table pointer is looked up among the open handles.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::HostCall;
using host::kRawBadArgument;

// A code no engine slot answers of itself.
constexpr int32_t kPlanned = 0x0BAD5107;

// One slot and a call of it that would change the table (or at least succeed)
// were its work to run, given an open handle on the first record of TOWN.
struct SlotCase {
  // Appears in failure messages and as the last part of the test name, so it has to be unique and
  // made of letters and digits.
  const char* name;
  // Vector and slot together identify the call, both when a failure is planned for it and when the
  // recorded calls are compared. They must match the function that the case's callable invokes.
  uint32_t vector;
  uint32_t slot;
  // Runs with an open handle in one test and with a zeroed one in the other, so it must not follow
  // pointers in the handle without checking them.
  std::function<EngineCode(EngineTableHandle*)> call;
  // The answer once the plan is spent, given a pointer the engine never handed out.
  int32_t strayAnswer = kRawBadArgument;
};

void PrintTo(const SlotCase& c, std::ostream* out) { *out << c.name; }

// The handle's description of its first column; none before slot 59 published them.
ColumnDescription* firstDescription(EngineTableHandle* table) {
  // A zeroed handle has no description array. Without the check, the case would index a null
  // pointer while preparing its arguments, before the engine was reached.
  return table->columnDescriptions != nullptr ? table->columnDescriptions[0] : nullptr;
}

// Builds the table of cases, one for each slot under test, with the constants that identify it and
// a call with ready-made arguments.
std::vector<SlotCase> slotCases() {
  // The cases run long after this function has returned, so whatever their calls point at is
  // static. The cases share these objects, and none of them may rely on a value left there by
  // another.
  static ColumnDescription description{};
  static double number = 0;
  static char text[16];
  static int16_t column = 0;
  static EngineOpenRequest request{};
  static EngineTableHandle* opened = nullptr;
  static EngineDefinition* definition = nullptr;
  static ColumnDescription* described = nullptr;
  // Captured by value in the cases below, because this local would no longer exist when they run.
  // It returns the request itself, so each call works on a fresh one.
  auto cursorOn = [](EngineTableHandle* table, int32_t mode) {
    CursorRequest cursor{};
    cursor.table = table;
    cursor.positioningMode = mode;
    return cursor;
  };
  return {
      {"ParseOptions", kEngineVector, kEngineParseOptions,
       [](EngineTableHandle*) { return engine::parseOptions("", &request); },
       0},
      {"OpenTable", kEngineVector, kEngineOpenTable,
       [](EngineTableHandle* table) {
         // The stray case passes no request at all.
         return engine::openTable(&opened, table->columnCount > 0 ? &request : nullptr);
       }},
      {"PrepareColumns", kEngineVector, kEnginePrepareColumns,
       [](EngineTableHandle* table) { return engine::prepareColumns(table); }},
      {"TableAttribute", kEngineVector, kEngineTableAttribute,
       [](EngineTableHandle* table) {
         // The callable also runs with a stray handle, so the buffer is filled in beforehand and
         // its content never depends on the call.
         char type[8] = {'D', 'A', 'T', 'A', ' ', ' ', ' ', ' '};
         return engine::tableAttribute(table, kAttributeType, type);
       }},
      {"SetAccessMode", kEngineVector, kEngineSetAccessMode,
       [](EngineTableHandle* table) { return engine::setAccessMode(table, kModeRead); }},
      {"CloseTable", kEngineVector, kEngineCloseTable,
       [](EngineTableHandle* table) { return engine::closeTable(table); }},
      {"Position", kEngineVector, kEnginePosition,
       [cursorOn](EngineTableHandle* table) {
         // If its work ran, this would move the cursor from record 1 to 2, and the test would then
         // read P2 instead of P1.
         CursorRequest cursor = cursorOn(table, kPositionNext);
         return engine::position(&cursor);
       }},
      {"NotePosition", kEngineVector, kEngineNotePosition,
       [cursorOn](EngineTableHandle* table) {
         CursorRequest cursor = cursorOn(table, kPositionNone);
         return engine::notePosition(&cursor);
       }},
      {"AddRecord", kEngineVector, kEngineAddRecord,
       [cursorOn](EngineTableHandle* table) {
         // If its work ran, this would append a record and raise both counts from 3 to 4.
         CursorRequest cursor = cursorOn(table, kPositionNone);
         return engine::addRecord(&cursor);
       }},
      {"CopyStoredText", kEngineVector, kEngineCopyStoredText,
       [](EngineTableHandle* table) { return engine::copyStoredText(table, 1, 8, text); }},
      {"CopyFormattedText", kEngineVector, kEngineCopyFormattedText,
       [](EngineTableHandle* table) { return engine::copyFormattedText(table, 1, 8, text); }},
      {"NumericValue", kEngineVector, kEngineNumericValue,
       [](EngineTableHandle* table) { return engine::numericValue(table, 2, &number); }},
      {"StoreValue", kEngineVector, kEngineStoreValue,
       [](EngineTableHandle* table) { return engine::storeValue(table, 2, &number, 8); }},
      {"FindColumn", kEngineVector, kEngineFindColumn,
       [](EngineTableHandle* table) { return engine::findColumn(table, "AGE", 3, &column); }},
      {"SetColumnLabel", kEngineVector, kEngineSetColumnLabel,
       [](EngineTableHandle* table) {
         // A label other than the column's own, Given name, so that a change made despite the
         // planned failure would show.
         return engine::setColumnLabel(
             table, firstDescription(table), "New", 3);
       }},
      {"SetColumnName", kEngineVector, kEngineSetColumnName,
       [](EngineTableHandle* table) {
         // Differs from the column's present name, NAME, for the same purpose.
         return engine::setColumnName(
             table, firstDescription(table), "FIRST", 5);
       }},
      {"WriteColumnDefinition", kEngineVector, kEngineWriteColumnDefinition,
       [](EngineTableHandle* table) {
         return engine::writeColumnDefinition(
             table, 1, firstDescription(table));
       }},
      {"OpenDefinition", kEngineVector, kEngineOpenDefinition,
       [](EngineTableHandle* table) { return engine::openDefinition(table, 1, &definition); }},
      {"InitColumnDefinition", kEngineVector, kEngineInitColumnDefinition,
       [](EngineTableHandle* table) {
         // This slot takes no handle, so the stray case is expressed as a null description. A
         // zeroed handle is recognised by its column count of 0.
         return engine::initColumnDefinition(table->columnCount > 0 ? &description : nullptr);
       }},
      {"AddColumn", kEngineVector, kEngineAddColumn,
       [](EngineTableHandle*) { return engine::addColumn(nullptr, &description, &column); }},
      {"CompleteDefinition", kEngineVector, kEngineCompleteDefinition,
       [](EngineTableHandle*) { return engine::completeDefinition(nullptr); }},
      {"ReleaseDefinition", kEngineVector, kEngineReleaseDefinition,
       [](EngineTableHandle*) { return engine::releaseDefinition(nullptr); }},
      {"DeleteCurrent", kRecordServiceVector, kRecordDelete,
       [](EngineTableHandle* table) { return records::deleteCurrent(table); }},
      {"RewriteCurrent", kRecordServiceVector, kRecordRewrite,
       [cursorOn](EngineTableHandle* table) {
         // The cursor is on record 1 in the first test, so without the planned failure this
         // rewrite would have a record to work on.
         CursorRequest cursor = cursorOn(table, kPositionNone);
         return records::rewriteCurrent(&cursor);
       }},
      {"ReleaseRecordLock", kRecordServiceVector, kRecordReleaseLock,
       [cursorOn](EngineTableHandle* table) {
         // Answers 0 even for a stray table pointer, which is why this case sets its own expected
         // answer below.
         CursorRequest cursor = cursorOn(table, kPositionNone);
         return records::releaseRecordLock(&cursor);
       },
       0},
      {"DescribeColumn", kColumnServiceVector, kColumnDescribe,
       [](EngineTableHandle* table) { return columns::describe(table, 1, &described); }},
  };
}

class EngineSlotEntryTest : public EngineFixture, public testing::WithParamInterface<SlotCase> {};

TEST_P(EngineSlotEntryTest, PlannedFailureIsAnsweredBeforeTheWorkAndTheCallIsRecorded) {
  // Three records and an update handle standing on the first give the writing slots something they
  // could change.
  host::Table& town = makeTown(3);
  EngineTableHandle* table = openTown(kModeUpdate);
  ASSERT_EQ(move(table, kPositionFirst), 0);
  const SlotCase& c = GetParam();
  // Clearing and planning come after the setup, which opens the table and positions the handle
  // itself. The planned first call is therefore the one under test, and the list of calls starts
  // empty.
  host_.calls().clear();
  host_.slotFailures().failNth(c.vector, c.slot, 1, kPlanned);

  EXPECT_EQ(c.call(table), kPlanned);
  // Compares the whole list and not just a count, so a slot that went through another recorded
  // slot before answering would fail here.
  EXPECT_EQ(host_.calls().calls(), (std::vector<HostCall>{{c.vector, c.slot}}));
  EXPECT_EQ(host_.slotFailures().injected(), 1);
  // Nothing of the table or its handle moved.
  EXPECT_EQ(engine().openHandles(), 1);
  // Each check below covers the effect of some of the cases: the counts for add and delete, the
  // mode for setting access, the text for a moved cursor, the name and label for the two setters.
  EXPECT_EQ(town.physicalCount(), 3);
  EXPECT_EQ(town.logicalCount(), 3);
  EXPECT_EQ(engine().liveDefinitions(), 0);
  EXPECT_EQ(table->modeWord, kModeUpdate);
  EXPECT_EQ(storedText(table, 1, 8), "P1      ");
  // Relies on the opened handle having its columns described already, since the pointer is
  // followed unchecked.
  const ColumnDescription& first = *firstDescription(table);
  // Name and label are built from their lengths, without assuming a terminator.
  EXPECT_EQ(std::string(first.name, static_cast<size_t>(first.nameLength)), "NAME");
  EXPECT_EQ(std::string(first.label, static_cast<size_t>(first.labelLength)), "Given name");
}

TEST_P(EngineSlotEntryTest, OnceThePlanIsSpentAPointerNeverHandedOutIsNoHandle) {
  makeTown(3);
  const SlotCase& c = GetParam();
  host_.slotFailures().failNth(c.vector, c.slot, 1, kPlanned);
  // Zeroed, so its column count is 0 and its description array null. The cases above use both to
  // recognise it.
  EngineTableHandle stray{};
  // The planned code comes back even for a pointer that is no handle, which shows that the plan is
  // consulted before the handle is looked up.
  ASSERT_EQ(c.call(&stray), kPlanned);
  host_.calls().clear();

  // The second call goes through to the slot's own checks. ParseOptions and ReleaseRecordLock
  // answer 0 here; the other cases are refused as bad arguments.
  EXPECT_EQ(c.call(&stray), c.strayAnswer);
  // A refused call is recorded as well, and the injected count stays at 1 because the plan covered
  // a single call.
  EXPECT_EQ(host_.calls().count(c.vector, c.slot), 1);
  EXPECT_EQ(host_.slotFailures().injected(), 1);
}

// GoogleTest copies the cases out of the returned vector, so the temporary may go away. The
// callables stay valid because they capture by value or use statics.
INSTANTIATE_TEST_SUITE_P(EverySlot, EngineSlotEntryTest, testing::ValuesIn(slotCases()),
                         [](const testing::TestParamInfo<SlotCase>& named) {
                           return std::string(named.param.name);
                         });

}  // namespace
}  // namespace qor::test
