// init: what reaches the engine's open request, what the state caches, and
// that every failure leaves nothing behind once the DataSet is torn down.
#include <cstring>

#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using host::kRawTableInUse;

// Adds two views of the engine's side to the shared fixture: the request of the last open and the
// number of open calls. A test can therefore tell a request that was refused while being built
// from one that was sent.
class InitTest : public DataSetFixture {
 protected:
  // Returns a copy of the last request, and value() needs an open to have reached the engine.
  // Tests that expect no open count with opens() instead.
  EngineOpenRequest sent() { return host_.engine().lastOpenRequest().value(); }
  int64_t opens() { return host_.calls().count(kEngineVector, kEngineOpenTable); }
};

TEST_F(InitTest, OpenRequestCarriesNamesModeAndOwner) {
  OpenSpec spec;
  spec.secondaryName = "SECOND";
  spec.updateNeedsLock = true;
  spec.openMode = kModeUpdate;
  ASSERT_EQ(openPeople(spec), 0);
  // The const reference keeps the returned copy alive to the end of the test.
  const EngineOpenRequest& request = sent();
  // The library name travels blank-padded to eight, here four letters and four blanks, while the
  // member name travels with a length, 6 for PEOPLE.
  EXPECT_EQ(field(request.libraryName, 8), "WORK    ");
  EXPECT_EQ(request.memberNameLength, 6);
  EXPECT_EQ(field(request.memberName, 6), "PEOPLE");
  EXPECT_EQ(field(request.memberType, 8), "DATA    ");
  EXPECT_EQ(request.openMode, kModeUpdate);
  EXPECT_EQ(request.minusOne, -1);
  // An update open sends 8 here; the read-only open further down sends 2.
  EXPECT_EQ(request.controlValue, 8);
  EXPECT_EQ(request.secondaryNameLength, 6);
  EXPECT_EQ(field(request.secondaryName, 6), "SECOND");
  EXPECT_EQ(request.owner, component()->owner);
  for (const OpenQualifierSlot& slot : request.qualifiers) EXPECT_EQ(slot.present, 0);
}

// Thirty-two is the longest member name accepted, since 33 is refused further down. The length
// marks the end of the name in the request, whereas the cached state()->name must also have room
// for a terminator, because it is compared as a C string.
TEST_F(InitTest, MemberNameOfThirtyTwoFillsItsFieldExactly) {
  std::string member(32, 'M');
  host::TableSpec spec = peopleSpec();
  spec.member = member;
  host_.engine().createTable(spec);
  OpenSpec open;
  open.member = member;
  ASSERT_EQ(openPeople(open), 0);
  EXPECT_EQ(sent().memberNameLength, 32);
  EXPECT_EQ(field(sent().memberName, 32), member);
  EXPECT_EQ(field(sent().memberType, 8), "DATA    ");
  EXPECT_STREQ(state()->name, member.c_str());
}

TEST_F(InitTest, LibraryNameIsCutOrPaddedToEight) {
  struct Case {
    std::optional<std::string> library;
    std::string sent;
  };
  // Eleven letters are cut to the first eight, two letters get six blanks, and a library that was
  // not given is sent as eight blanks.
  for (const Case& c : {Case{"WORKLIBRARY", "WORKLIBR"}, Case{"AB", "AB      "},
                        Case{std::nullopt, "        "}}) {
    // Each round opens on a new DataSet, so nothing left by the previous open can decide the
    // result.
    newDataSet();
    OpenSpec spec;
    spec.library = c.library;
    openPeople(spec);  // the table is WORK.PEOPLE; only the request matters here
    EXPECT_EQ(field(sent().libraryName, 8), c.sent);
  }
}

// The name is dropped without an error: length 0 and an empty first byte. This is also why a
// read-only open accepts a secondary name that is too long for an update open.
TEST_F(InitTest, ReadOnlyOpenNeverPassesTheSecondaryName) {
  OpenSpec spec;
  spec.readOnly = true;
  spec.secondaryName = "SECOND";
  ASSERT_EQ(openPeople(spec), 0);
  EXPECT_EQ(sent().secondaryNameLength, 0);
  EXPECT_EQ(sent().secondaryName[0], '\0');
  EXPECT_EQ(sent().controlValue, 2);
  EXPECT_EQ(state()->readOnly, 1);
}

// Slots go by position. The empty second qualifier leaves slot 1 absent and does not pull "C"
// forward from slot 2. Fourteen letters are cut to eight, and one letter is padded with seven
// blanks.
TEST_F(InitTest, QualifiersFillTheirSlotsAndSkipEmptyOnes) {
  OpenSpec spec;
  spec.qualifiers = std::vector<std::optional<std::string>>{"FIRSTQUALIFIER", "", "C"};
  ASSERT_EQ(openPeople(spec), 0);
  EXPECT_EQ(sent().qualifiers[0].present, 1);
  EXPECT_EQ(field(sent().qualifiers[0].value, 8), "FIRSTQUA");
  EXPECT_EQ(sent().qualifiers[1].present, 0);
  EXPECT_EQ(sent().qualifiers[2].present, 1);
  EXPECT_EQ(field(sent().qualifiers[2].value, 8), "C       ");
}

TEST_F(InitTest, QualifierCountOtherThanZeroOrThreeFailsBeforeTheOpen) {
  OpenSpec spec;
  spec.qualifiers = std::vector<std::optional<std::string>>{"A", "B"};
  // The same code must come back as the result and in the call's status. The cast is needed
  // because the literal lies above the range of int32_t.
  EXPECT_EQ(openPeople(spec), static_cast<int32_t>(0x8000382d));
  EXPECT_EQ(call()->status, static_cast<int32_t>(0x8000382d));
  EXPECT_EQ(opens(), 0);
  EXPECT_EQ(state()->openRequest, nullptr);
}

// An array with no elements is accepted just like an array that was not given, which the first
// test covers.
TEST_F(InitTest, NoQualifiersLeaveEverySlotEmpty) {
  OpenSpec spec;
  spec.qualifiers = std::vector<std::optional<std::string>>{};
  ASSERT_EQ(openPeople(spec), 0);
  for (const OpenQualifierSlot& slot : sent().qualifiers) EXPECT_EQ(slot.present, 0);
}

TEST_F(InitTest, StateHoldsTheVisibleColumnsAndTheDescription) {
  OpenSpec spec;
  spec.trimCharacterValues = true;
  ASSERT_EQ(openPeople(spec), 0);
  DataSetState* s = state();
  ASSERT_EQ(s->columnCount, 4);  // SECRET is hidden
  EXPECT_EQ(s->columnNumbers[0], 1);
  EXPECT_EQ(s->columnNumbers[1], 2);
  // The list holds the table's own one-based column numbers, so the hidden column leaves a gap:
  // index 2 gives 4, not 3.
  EXPECT_EQ(s->columnNumbers[2], 4);
  EXPECT_EQ(s->columnNumbers[3], 5);
  EXPECT_EQ(s->numericColumnCount, 2);
  EXPECT_EQ(s->characterColumnCount, 2);
  EXPECT_EQ(s->bookmarkLength, 8);
  EXPECT_EQ(s->bindKeyCount, 5);
  EXPECT_EQ(s->lastDirection, 0);
  EXPECT_EQ(s->trimCharacterValues, 1);
  EXPECT_STREQ(s->name, "PEOPLE");
  EXPECT_STREQ(s->label, "People of the town");
  EXPECT_STREQ(s->type, "DATA");
  EXPECT_STREQ(s->compressionRoutine, "CHAR");
  EXPECT_EQ(s->dateCreated, 1.5e9);
  EXPECT_EQ(s->dateModified, 1.6e9);
  // Five lengths, 38 bytes in all, although only four columns are visible.
  EXPECT_EQ(s->recordLength, 8 + 8 + 4 + 8 + 10);
  EXPECT_EQ(s->isIndexed, 1);
  EXPECT_EQ(s->isOffsetAddressable, 1);
  EXPECT_EQ(s->table->openedByDataSet, 1);
  EXPECT_EQ(dataset().lastRequest().table, s->table);
  // A successful open keeps its request in the state. defineVariables takes the open mode from it
  // if it has to reopen the table, and leaves the pointer null afterwards.
  EXPECT_NE(s->openRequest, nullptr);
}

TEST_F(InitTest, ContainerGetsOneCountForTheDataSet) {
  // The DataSet is made by hand so that the container's count can be read before the open. The
  // open then adds exactly one count, for the pointer in state()->container.
  newDataSet();
  EXPECT_EQ(dataset().container().referenceCount(), 1);
  ASSERT_EQ(openPeople(), 0);
  EXPECT_EQ(dataset().container().referenceCount(), 2);
  EXPECT_EQ(state()->container, dataset().container().reference());
}

TEST_F(InitTest, TableWithOnlyHiddenColumnsHasNoVisibleColumns) {
  host::TableSpec spec = peopleSpec();
  for (host::ColumnSpec& column : spec.columns) column.hidden = true;
  // Created before openPeople, so that the open meets the table whose columns are all hidden. Such
  // a table still opens with result 0.
  host_.engine().createTable(spec);
  ASSERT_EQ(openPeople(), 0);
  EXPECT_EQ(state()->columnCount, 0);
  EXPECT_EQ(state()->characterColumnCount, 0);
  EXPECT_EQ(state()->numericColumnCount, 0);
}

TEST_F(InitTest, TypeIsCutAtItsFirstBlankOnly) {
  struct Case {
    std::string type;
    const char* cached;
  };
  // VIEWDATA has eight letters, as wide as the request's memberType, and must still come back
  // whole and terminated.
  for (const Case& c : {Case{"DATA", "DATA"}, Case{"VIEWDATA", "VIEWDATA"}}) {
    // The previous round's DataSet is closed before its table is created again with another type.
    closeDataSet();
    host::TableSpec spec = peopleSpec();
    spec.type = c.type;
    host_.engine().createTable(spec);
    newDataSet();
    ASSERT_EQ(openPeople(), 0);
    EXPECT_STREQ(state()->type, c.cached);
  }
}

// There are no columns to prepare yet, so the list stays null with a count of 0. Label and type
// come from the option text, the label without its quotes. This is the state from which
// defineVariables starts.
TEST_F(InitTest, CreateModeOpensWithoutColumns) {
  OpenSpec spec;
  spec.member = "FRESH";
  spec.openMode = kModeUpdate | kOpenModeCreate;
  spec.options = "LABEL='Made by a test' TYPE=AUDIT";
  newDataSet();
  ASSERT_EQ(dataset().open(ctx_, spec), 0);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEnginePrepareColumns), 0);
  EXPECT_EQ(state()->columnNumbers, nullptr);
  EXPECT_EQ(state()->columnCount, 0);
  EXPECT_STREQ(state()->label, "Made by a test");
  EXPECT_STREQ(state()->type, "AUDIT");
}

// The options are parsed once and refused before the open, so the table is never opened. The
// request already built must not stay in the state.
TEST_F(InitTest, RefusedOptionsAreRaisedAndTheRequestGivenBack) {
  OpenSpec spec;
  spec.options = "NO-SUCH-OPTION";
  int32_t rc = openPeople(spec);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(call()->status, rc);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineParseOptions), 1);
  EXPECT_EQ(opens(), 0);
  EXPECT_EQ(state()->openRequest, nullptr);
}

TEST_F(InitTest, EmptyOptionsAreNotParsed) {
  OpenSpec spec;
  spec.options = "";
  ASSERT_EQ(openPeople(spec), 0);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineParseOptions), 0);
}

TEST_F(InitTest, NamesLongerThanTheirEngineFieldsAreRefused) {
  struct Case {
    OpenSpec spec;
    int32_t result;
  };
  OpenSpec longMember;
  longMember.member = std::string(33, 'M');
  OpenSpec longSecondary;
  longSecondary.secondaryName = std::string(257, 'S');
  OpenSpec longSecondaryReadOnly = longSecondary;
  longSecondaryReadOnly.readOnly = true;
  // 33 letters exceed the member field and 257 exceed the secondary name's. The third case has the
  // same 257 letters but opens with 0, because a read-only open does not pass that name.
  for (const Case& c :
       {Case{longMember, raw(kResultOutOfRange)}, Case{longSecondary, raw(kResultOutOfRange)},
        Case{longSecondaryReadOnly, 0}}) {
    newDataSet();
    host_.calls().clear();
    EXPECT_EQ(openPeople(c.spec), c.result);
    if (c.result != 0) {
      // The lengths are checked before the first engine call. The calls were cleared at the start
      // of the round, so the count covers this open alone.
      EXPECT_EQ(host_.calls().countVector(kEngineVector), 0);
      EXPECT_EQ(state()->openRequest, nullptr);
    }
  }
}

TEST_F(InitTest, TableHeldExclusivelyElsewhereIsRaised) {
  // The table has to exist before the second DataSet opens it, which happens ahead of openPeople
  // here.
  makePeople();
  harness::DataSetHarness other(host_.callOwner());
  OpenSpec exclusive;
  exclusive.member = "PEOPLE";
  exclusive.openMode = kModeExclusive;
  ASSERT_EQ(other.open(ctx_, exclusive), 0);
  int32_t rc = openPeople();
  // The engine's code comes through unchanged in three places: the result, the call's status and
  // the last code raised.
  EXPECT_EQ(rc, kRawTableInUse);
  EXPECT_EQ(call()->status, kRawTableInUse);
  EXPECT_EQ(ctx_.raisedCodes().back(), kRawTableInUse);
  // The second DataSet is local to this test, so the test closes it itself.
  other.close(ctx_);
}

}  // namespace
}  // namespace qor::test
