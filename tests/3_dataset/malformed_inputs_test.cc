// Bad input to each DataSet method, through its gate as a host passes it:
// every call answers its failure code, raised or not as the method's
// conventions say, delivers nothing and changes nothing: the engine's
// tables, the DataSet's state and column descriptions, the current record
// and the pools are as they were.
#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "2_framework/error_kind_table.h"
#include "3_dataset/error_texts.h"
#include "4_binding/method_catalog.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Shorts = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// Whether the failure is also raised in the context. With kYes the list of raised codes grows and
// the call's status equals the result; with kNo the failure shows in the return value and the
// status stays 0.
enum class Raised { kNo, kYes };

// What a refused call hands back.
enum class Delivery {
  // All arrays and the text stay null, the value word keeps its -99, and the position must be
  // unchanged too.
  kNothing,
  // A read whose start lies past an end of the table: arrays of no rows and
  // the status of that end; the position and direction are the read's.
  kNoRowsAtTheEnd,
  kNoRowsAtTheBeginning,
  // A write that rewrote or deleted no record: its per-record codes, none.
  kNoRecordCodes,
  // An add through a key that cannot write: its bookmarks, none.
  kNoBookmarks,
  // Nothing, but the read has moved: key 4 is found to have no projection,
  // or the bookmark to name a place between records, only once it has.
  kNothingAfterPositioning,
};

// Declared ahead because the two types need each other: a case holds functions that take the
// fixture, and the fixture is parameterized with the case.
class MalformedInputsTest;

// The case lists fill this struct by position, so a new member belongs at the end with a default,
// or the shorter entries would change their meaning.
struct MalformedCase {
  std::string name;
  // Calls one method with its bad input; outputs go to the fixture's out_.
  std::function<int32_t(MalformedInputsTest&)> act;
  // What the gate must return. With Raised::kYes the same number is expected in the call's status.
  int32_t result;
  Raised raised = Raised::kNo;
  // When null, the test demands the opposite: an empty error text and no errorKind.
  const char* errorText = nullptr;  // with result -1
  // Also decides whether the position is compared. For kNothing, kNoRecordCodes and kNoBookmarks
  // the current record and direction must be unchanged; for the others they are left out, as the
  // read may have moved.
  Delivery delivery = Delivery::kNothing;
  // Runs after the common arrangement, before the call.
  std::function<void(MalformedInputsTest&)> arrange{};
};

// GoogleTest finds this by name and shows the case's name in a failure; without it the struct
// would be printed as raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Every output a method can deliver: arrays, one text, a value word and a status word.
struct Outputs {
  // Twelve because GetColumnDefs delivers that many. Reads use the first four, LockRecord the
  // first three, and the writes only the first.
  ContextArray* arrays[12] = {};
  char* text = nullptr;
  // -99 marks a word the call did not touch, since 0 could be a real answer.
  int32_t value = -99;
  int32_t status = -99;
};

// SetUp asserts this number. The cases rely on it: 5 is a key in use, and kUserKey + 1 is the
// first one not given out.
constexpr int32_t kUserKey = 5;  // the projection the arrangement makes

class MalformedInputsTest : public WriteFixture,
                            public ::testing::WithParamInterface<MalformedCase> {
 public:
  // The cases call from outside the class.
  using DataSetFixture::dataset;
  using HostFixture::ctx_;
  using WriteFixture::bookmarkOf;
  using WriteFixture::byteMatrix;
  using WriteFixture::doubleMatrix;
  using WriteFixture::textMatrix;

  // WORK.PEOPLE open for update, with a projection (AGE with an override,
  // NAME) read once, and record 2 current after a forward read.
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
    int32_t key = 0;
    // Column 2 gets format F with width 6 and 2 decimals; column 1 has no format name and so keeps
    // its own format. One entry with an override and one without are then part of the state that
    // is compared.
    ASSERT_EQ(project({2, 1}, {"F", std::nullopt}, {6, 0}, {2, 0}, &key), 0);
    ASSERT_EQ(key, kUserKey);
    // Both reads happen before any snapshot. What the first use of the projection and of the
    // formats fills in is then already there, and is not mistaken for a change made by the refused
    // call.
    ASSERT_EQ(read(kReadFromFirst, kUserKey, 1).result, 0);
    ASSERT_EQ(read(0, kKeyFormatted, 1).result, 0);
    for (ReadOutput& out : outputs_) releaseOutput(out);
    outputs_.clear();
  }

  void TearDown() override {
    // A failed ASSERT leaves the test body early with arrays still in out_, so they are given back
    // here. After a full run out_ is already reset and this does nothing.
    giveBackOutputs();
    WriteFixture::TearDown();
  }

  // Reopens the table for reading only.
  void reopenReadOnly() {
    // Used as a case's `arrange`, which runs before the snapshots, so replacing the DataSet does
    // not count as a change.
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.readOnly = true}), 0);
  }
  // Makes user keys until the table of 30 is full.
  void fillBindKeys() {
    while (state()->bindKeyCount < kBindKeyTableSize) ASSERT_EQ(project({1}), 0);
  }

  // Input arrays, given back after the call.
  ContextArray* shorts(const Shorts& values) { return keep(ctx_.shorts(values)); }
  // keep() records the array for releaseInputs(), so a case can build its input inside the call
  // expression without holding on to it.
  ContextArray* texts(const Texts& values) { return keep(ctx_.texts(values)); }
  ContextArray* bytes(const Bytes& values) { return keep(ctx_.bytes(values)); }
  ContextArray* doubles(const std::vector<double>& values) { return keep(ctx_.doubles(values)); }

  // The arrays after `columns` default to null, so a case names only the ones it gets wrong. Key
  // and status go to out_.value and out_.status.
  int32_t projectColumns(int32_t count, ContextArray* columns, ContextArray* names = nullptr,
                         ContextArray* widths = nullptr, ContextArray* decimals = nullptr,
                         ContextArray* informatNames = nullptr,
                         ContextArray* informatWidths = nullptr,
                         ContextArray* informatDecimals = nullptr) {
    return dataset().callGate<ProjectColumnsMethod>(ctx_, count, columns, names, widths, decimals,
                                                    informatNames, informatWidths,
                                                    informatDecimals, &out_.value, &out_.status);
  }
  // The method is a template argument so that one list of cases can run against both read methods,
  // which take the same arguments.
  template <typename Method>
  int32_t readRecords(int32_t flags, int32_t key, ContextArray* start, int32_t rows,
                      int32_t offset) {
    return dataset().callGate<Method>(ctx_, flags, key, start, rows, offset, &out_.arrays[0],
                                      &out_.arrays[1], &out_.arrays[2], &out_.arrays[3],
                                      &out_.status);
  }
  // LockRecord has no status word, so out_.status keeps its -99.
  int32_t lockRecord(int32_t flags, int32_t key, ContextArray* start) {
    return dataset().callGate<LockRecordMethod>(ctx_, flags, key, start, &out_.arrays[0],
                                                &out_.arrays[1], &out_.arrays[2]);
  }
  // The bookmarks go into arrays[0], the slot where updateRecords and deleteRecords put their
  // per-record codes. The test therefore checks one place for all three writes.
  int32_t addRecords(int32_t key, ContextArray* numbers, ContextArray* missing,
                     ContextArray* characters) {
    return dataset().callGate<AddRecordsMethod>(ctx_, key, numbers, missing, characters,
                                                &out_.arrays[0], &out_.status);
  }
  int32_t updateRecords(ContextArray* marks, int32_t key, ContextArray* changedNumbers,
                        ContextArray* numbers, ContextArray* changedCharacters,
                        ContextArray* characters) {
    // The null between the numbers and the text flags is an argument that no case here fills.
    return dataset().callGate<UpdateRecordsMethod>(ctx_, marks, key, changedNumbers, numbers,
                                                   nullptr, changedCharacters, characters,
                                                   &out_.status, &out_.arrays[0]);
  }
  int32_t deleteRecords(ContextArray* marks) {
    return dataset().callGate<DeleteRecordsMethod>(ctx_, marks, &out_.status, &out_.arrays[0]);
  }
  int32_t columnDefs(ContextArray* mask) {
    // Output order matters here: the twelve arrays are passed in the order the method declares
    // them, each in its own slot.
    ContextArray** a = out_.arrays;
    return dataset().callGate<GetColumnDefsMethod>(ctx_, mask, &out_.value, &a[0], &a[1], &a[2],
                                                   &a[3], &a[4], &a[5], &a[6], &a[7], &a[8],
                                                   &a[9], &a[10], &a[11]);
  }

  // The DataSet's own record of itself; `withPosition`: also where its
  // reads stand (the current record and the direction of the last read).
  std::string dataSetState(bool withPosition) {
    // The state is written out as text, so one comparison covers all of it and a failure shows the
    // line that differs. A member that is not written here is not checked.
    const DataSetState* s = state();
    std::ostringstream all;
    all << "keys " << s->bindKeyCount << " formats " << s->formatsLoaded << s->informatsLoaded
        << " locked " << s->recordLocked << " read-only " << s->readOnly << " label "
        << s->label << " type " << s->type << "\n";
    if (withPosition) all << "record " << currentNumber() << " direction " << s->lastDirection << "\n";
    EngineTableHandle* table = s->table;
    // Needs an open table; no case in these lists takes it away.
    for (int32_t i = 0; i < table->columnCount; ++i) {
      const ColumnDescription* d = table->columnDescriptions[i];
      // Name and label are cut at their stored lengths, while the format and informat names are
      // read as fixed fields of kNameWidth.
      all << field(d->name, static_cast<size_t>(d->nameLength)) << ":"
          << field(d->label, static_cast<size_t>(d->labelLength)) << ":"
          << field(d->formatName, kNameWidth)
          << d->formatWidth << "." << d->formatDecimals << "/" << d->formattedLength << "@"
          << d->displayFormat << ":" << field(d->informatName, kNameWidth) << d->informatWidth
          << "." << d->informatDecimals << "@" << d->inputFormat << "\n";
    }
    // Starts at the first key made by project(). With no user key bindKeyCount is not above 5 and
    // nothing is written.
    for (int32_t key = kUserKey; key < s->bindKeyCount; ++key) {
      const Projection* p = s->bindKeys[key].projection;
      all << "key " << key << ": " << p->usableCount << "/" << p->requestedCount;
      // Runs to requestedCount and not usableCount, so entries of columns that cannot be used are
      // compared as well.
      for (int32_t i = 0; i < p->requestedCount; ++i)
        all << " " << p->entries[i].column << "@" << p->entries[i].overrideFormat;
      all << "\n";
    }
    return all.str();
  }

  // The status word is left out on purpose of this check: some refused calls may write it, and the
  // test compares it only for the deliveries that define it.
  bool nothingDelivered() const {
    for (ContextArray* array : out_.arrays)
      if (array != nullptr) return false;
    return out_.text == nullptr && out_.value == -99;
  }
  void giveBackOutputs() {
    // A reference to the pointer, so that setting it to null changes out_ itself and a second pass
    // releases nothing.
    for (ContextArray*& array : out_.arrays) {
      if (array != nullptr) release(array);
      array = nullptr;
    }
    if (out_.text != nullptr) release(out_.text);
    out_ = Outputs{};
  }

  Outputs out_;
};

TEST_P(MalformedInputsTest, AnswersItsFailureAndChangesNothing) {
  const MalformedCase& c = GetParam();
  // Runs before the snapshots: a full key table or a table reopened for reading belongs to the
  // state that must be kept.
  if (c.arrange) c.arrange(*this);
  bool positionKept = c.delivery == Delivery::kNothing || c.delivery == Delivery::kNoRecordCodes ||
                      c.delivery == Delivery::kNoBookmarks;
  std::string tablesBefore = tablesText();
  std::string stateBefore = dataSetState(positionKept);
  // The case builds its input arrays inside act(), after this count, so they have to be released
  // before the count is compared.
  int64_t blocksBefore = host_.liveBlocks();
  call()->status = 77;  // the gate starts every call from 0
  ctx_.clearError();
  // The list may already hold codes from the arrangement, so its growth is what tells whether this
  // call raised one.
  size_t raisedBefore = ctx_.raisedCodes().size();

  int32_t result = c.act(*this);

  EXPECT_EQ(result, c.result);
  bool raised = ctx_.raisedCodes().size() > raisedBefore;
  if (c.raised == Raised::kYes) {
    EXPECT_TRUE(raised);
    EXPECT_EQ(call()->status, c.result);
  } else {
    EXPECT_FALSE(raised);
    // The status was set to 77 before the call, so 0 shows both that the gate reset it and that
    // the failure was not put there.
    EXPECT_EQ(call()->status, 0);
  }
  if (c.errorText != nullptr) {
    EXPECT_EQ(ctx_.errorText(), c.errorText);
    EXPECT_NE(call()->errorKind, nullptr);
  } else {
    EXPECT_EQ(call()->errorKind, nullptr);
    EXPECT_EQ(ctx_.errorText(), "");
  }
  if (c.delivery == Delivery::kNoRecordCodes || c.delivery == Delivery::kNoBookmarks) {
    // Fatal, because the next line reads through the pointer. The array must exist with no
    // elements; a null would mean that nothing was delivered.
    ASSERT_NE(out_.arrays[0], nullptr);
    EXPECT_EQ(out_.arrays[0]->firstExtent, 0);
    EXPECT_EQ(out_.status, c.delivery == Delivery::kNoRecordCodes ? 1 : 0);  // a record failed
  } else if (c.delivery == Delivery::kNoRowsAtTheEnd ||
             c.delivery == Delivery::kNoRowsAtTheBeginning) {
    // These cases answer 0: running past an end is not a failure of the read, and the status word
    // tells which end it was.
    EXPECT_EQ(out_.status, c.delivery == Delivery::kNoRowsAtTheEnd ? kReadEndedAtEnd
                                                                   : kReadEndedAtBeginning);
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(out_.arrays[i], nullptr) << i;
      EXPECT_EQ(out_.arrays[i]->firstExtent, 0) << i;
    }
  } else {
    // Covers kNothing and kNothingAfterPositioning alike; the two differ only in whether the
    // position is compared below.
    EXPECT_TRUE(nothingDelivered());
  }
  // Outputs, inputs and what the call left in the context are all given back before the blocks are
  // counted, or the test's own arrays would look like a leak.
  giveBackOutputs();
  releaseInputs();
  ctx_.endCall();
  EXPECT_EQ(tablesText(), tablesBefore);
  // Must use the same positionKept as the first snapshot, or the two texts would differ by the
  // position line alone.
  EXPECT_EQ(dataSetState(positionKept), stateBefore);
  EXPECT_EQ(host_.liveBlocks(), blocksBefore) << host_.describeLiveBlocks();
}

// ProjectColumns: counts, arrays that do not match them, column numbers the
// table does not have, a full key table, and a column shown through an
// override that is formatted again.
std::vector<MalformedCase> projectColumnsCases() {
  using T = MalformedInputsTest;
  // Every entry expects 5 with nothing raised. Several mix good and bad columns: in {5, 6} column
  // 5 is the table's last and 6 lies past it, so one bad number has to refuse the whole projection
  // and leave no half-made key.
  std::vector<MalformedCase> cases = {
      {"ProjectColumns_NoColumns", [](T& t) { return t.projectColumns(0, t.shorts({})); }, 5},
      {"ProjectColumns_NegativeCount", [](T& t) { return t.projectColumns(-1, t.shorts({1})); },
       5},
      {"ProjectColumns_LowestCount",
       [](T& t) { return t.projectColumns(INT_MIN, t.shorts({1})); }, 5},
      {"ProjectColumns_CountAboveTheColumnsGiven",
       [](T& t) { return t.projectColumns(3, t.shorts({1, 2})); }, 5},
      {"ProjectColumns_CountBelowTheColumnsGiven",
       [](T& t) { return t.projectColumns(1, t.shorts({1, 2})); }, 5},
      {"ProjectColumns_HugeCount", [](T& t) { return t.projectColumns(INT_MAX, t.shorts({1})); },
       5},
      {"ProjectColumns_NoColumnArray", [](T& t) { return t.projectColumns(1, nullptr); }, 5},
      {"ProjectColumns_ColumnZero", [](T& t) { return t.projectColumns(2, t.shorts({1, 0})); },
       5},
      {"ProjectColumns_ColumnMinusOne",
       [](T& t) { return t.projectColumns(1, t.shorts({-1})); }, 5},
      {"ProjectColumns_LowestColumn",
       [](T& t) { return t.projectColumns(1, t.shorts({INT16_MIN})); }, 5},
      {"ProjectColumns_ColumnPastTheTable",
       [](T& t) { return t.projectColumns(2, t.shorts({5, 6})); }, 5},
      {"ProjectColumns_HighestColumn",
       [](T& t) { return t.projectColumns(1, t.shorts({INT16_MAX})); }, 5},
      {"ProjectColumns_FormatNamesShort",
       [](T& t) { return t.projectColumns(2, t.shorts({1, 2}), t.texts({"F"})); }, 5},
      {"ProjectColumns_FormatWidthsLong",
       [](T& t) {
         // One column but two widths: each array that is given must have exactly one element per
         // column, and a longer one is refused like a shorter one.
         return t.projectColumns(1, t.shorts({2}), t.texts({"F"}), t.shorts({6, 6}));
       },
       5},
      {"ProjectColumns_FormatDecimalsShort",
       [](T& t) {
         // The names and widths are null, which leaves the single decimals value for two columns
         // as the only mismatch.
         return t.projectColumns(2, t.shorts({2, 4}), nullptr, nullptr, t.shorts({1}));
       },
       5},
      {"ProjectColumns_InformatNamesLong",
       [](T& t) {
         return t.projectColumns(1, t.shorts({2}), nullptr, nullptr, nullptr,
                                 t.texts({"F", "F"}));
       },
       5},
      {"ProjectColumns_InformatWidthsShort",
       [](T& t) {
         // The informat arrays are held to the same rule as the format arrays: one width for two
         // columns.
         return t.projectColumns(2, t.shorts({2, 4}), nullptr, nullptr, nullptr, nullptr,
                                 t.shorts({3}));
       },
       5},
      {"ProjectColumns_InformatDecimalsLong",
       [](T& t) {
         return t.projectColumns(1, t.shorts({2}), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 t.shorts({0, 0, 0}));
       },
       5},
      {"ProjectColumns_OneColumnFormattedTwiceWithOverrides",
       [](T& t) {
         // All arrays have the four elements that the count asks for, so it is not a length that
         // refuses this call but column 2 being formatted again after an override.
         return t.projectColumns(4, t.shorts({2, 2, 2, 2}), t.texts({"F", "F", "E", "F"}),
                                 t.shorts({9, 9, 9, 9}), t.shorts({1, 2, 3, 4}));
       },
       5},
      {"ProjectColumns_OverrideAndOwnFormatOfOneColumn",
       [](T& t) { return t.projectColumns(2, t.shorts({4, 4}), t.texts({"_DEFAULT", "E"})); },
       5},
      {"ProjectColumns_KeyTableFull", [](T& t) { return t.projectColumns(1, t.shorts({1})); }, 5,
       Raised::kNo, nullptr, Delivery::kNothing, [](T& t) { t.fillBindKeys(); }},
  };
  return cases;
}

// ReadRecords and ReadRecords_2 alike: keys never given out or reserved,
// bookmarks too short or naming no record, row counts whose arrays cannot be
// sized.
template <typename Method>
std::vector<MalformedCase> readCases(const std::string& method) {
  using T = MalformedInputsTest;
  // Builds a case's call from plain values. An empty `start` stands for no bookmark and is passed
  // as null.
  auto read = [](int32_t flags, int32_t key, Bytes start, int32_t rows, int32_t offset) {
    // Captures by copy, because the call runs long after this function has returned. The bookmark
    // array is made inside for a related reason: the case list is built before any fixture, and so
    // any context, exists.
    return [=](T& t) {
      ContextArray* bookmark = start.empty() ? nullptr : t.bytes(start);
      return t.readRecords<Method>(flags, key, bookmark, rows, offset);
    };
  };
  // Eight bytes, the full length of a bookmark, so it passes the length check that stops the three
  // bytes of BookmarkShort and fails only because no record has it.
  const Bytes noRecord(8, 0xEE);
  // An extreme row count and an extreme offset end differently. INT_MAX rows answer 5 and deliver
  // nothing, since arrays of that size cannot be made; an offset of INT_MAX is only a place past
  // the end, so it answers 0 with empty arrays.
  std::vector<MalformedCase> cases = {
      {"KeyMinusOne", read(0, -1, {}, 1, 0), 5},
      {"LowestKey", read(0, INT_MIN, {}, 1, 0), 5},
      {"KeyNotYetIssued", read(0, kUserKey + 1, {}, 1, 0), 5},
      {"KeyPastTheTable", read(0, kBindKeyTableSize, {}, 1, 0), 5},
      {"ReservedKeyOne", read(0, kKeyReserved, {}, 1, 0), 3},
      {"KeyFourWithoutProjection", read(kReadFromFirst, kKeyNoProjection, {}, 1, 0), 5,
       Raised::kNo, nullptr, Delivery::kNothingAfterPositioning},
      {"KeyFourFromABookmark",
       [](T& t) {
         // The bookmark is good and the offset moves on from record 1, so the read has positioned
         // itself before the missing projection is found.
         return t.readRecords<Method>(0, kKeyNoProjection, t.bytes(t.bookmarkOf(1)), 1, 2);
       },
       5, Raised::kNo, nullptr, Delivery::kNothingAfterPositioning},
      {"BookmarkShort", read(0, kKeyStored, Bytes{1, 0, 0}, 1, 0), 5},
      {"HighestRowCount", read(kReadBookmarks, kKeyStoredAndFormatted, {}, INT_MAX, 0), 5},
      {"LowestRowCount", read(kReadMissingCodes, kKeyFormatted, {}, INT_MIN, 0), 5},
      {"BookmarkOfNoRecord", read(kReadBookmarks | kReadMissingCodes, kKeyStored, noRecord, 3, 0),
       0, Raised::kNo, nullptr, Delivery::kNoRowsAtTheEnd},
      // The engine's own bookmarks of the places before the first and after
      // the last record: the move succeeds but makes no record current.
      {"BookmarkBeforeTheFirstRecord",
       [](T& t) {
         // The place before the first record also reports the end status, not the beginning: the
         // status follows the forward read, not the side of the table.
         return t.readRecords<Method>(kReadBookmarks | kReadMissingCodes, kKeyStored,
                                      t.bytes(t.bookmarkOf(0)), 2, 0);
       },
       0, Raised::kNo, nullptr, Delivery::kNoRowsAtTheEnd},
      {"BookmarkAfterTheLastRecordWithoutBookmarks",
       [](T& t) {
         return t.readRecords<Method>(0, kKeyStoredAndFormatted, t.bytes(t.bookmarkOf(-1)), 1,
                                      0);
       },
       0, Raised::kNo, nullptr, Delivery::kNoRowsAtTheEnd},
      {"OffsetFromTheBookmarkAfterTheLastRecord",
       [](T& t) {
         // The same bookmark as above but with an offset of 1: moving on from a place that is no
         // record raises kNoRecord, where the plain read only answers with empty arrays.
         return t.readRecords<Method>(0, kKeyStored, t.bytes(t.bookmarkOf(-1)), 1, 1);
       },
       static_cast<int32_t>(kNoRecord), Raised::kYes, nullptr, Delivery::kNothingAfterPositioning},
      {"SkipFromTheBookmarkBeforeTheFirstRecord",
       [](T& t) {
         // The other place between records, left by a skip this time: again the move relative to
         // it raises the code.
         return t.readRecords<Method>(kReadSkip, kKeyStored, t.bytes(t.bookmarkOf(0)), 1, 1);
       },
       static_cast<int32_t>(kNoRecord), Raised::kYes, nullptr, Delivery::kNothingAfterPositioning},
      {"RecordNumberPastTheTable", read(kReadFromFirst | kReadBookmarks, kUserKey, {}, 2, INT_MAX),
       0, Raised::kNo, nullptr, Delivery::kNoRowsAtTheEnd},
      {"RecordNumberBeforeTheTable", read(kReadFromLast, kKeyFormatted, {}, 2, INT_MIN), 0,
       Raised::kNo, nullptr, Delivery::kNoRowsAtTheBeginning},
      {"SkipPastTheEnd", read(kReadFromFirst | kReadSkip, kKeyStored, {}, 2, INT_MAX), 0,
       Raised::kNo, nullptr, Delivery::kNoRowsAtTheEnd},
      {"SkipBackPastTheBeginning", read(kReadFromLast | kReadSkip, kKeyStored, {}, -2, INT_MIN), 0,
       Raised::kNo, nullptr, Delivery::kNoRowsAtTheBeginning},
  };
  // The prefix keeps the names unique, as GoogleTest requires within one suite: the list is used
  // once for each read method.
  for (MalformedCase& c : cases) c.name = method + "_" + c.name;
  return cases;
}

// LockRecord: the read's keys and bookmarks, and a bookmark of no record,
// which leaves nothing to lock.
std::vector<MalformedCase> lockCases() {
  using T = MalformedInputsTest;
  // As in readCases, an empty `start` becomes a null bookmark and the array is made only when the
  // case runs.
  auto lock = [](int32_t flags, int32_t key, Bytes start) {
    return [=](T& t) { return t.lockRecord(flags, key, start.empty() ? nullptr : t.bytes(start)); };
  };
  // Where a read answers 0 with empty arrays, a lock has no record to hold, so it raises
  // kNoRecord. The unknown bookmark leaves the position as it was; the places before the first and
  // after the last record do move it. BookmarkShort has 7 bytes, one less than needed.
  return {
      {"LockRecord_KeyMinusOne", lock(0, -1, {}), 5},
      {"LockRecord_KeyNotYetIssued", lock(0, kUserKey + 1, {}), 5},
      {"LockRecord_ReservedKeyOne", lock(0, kKeyReserved, {}), 3},
      {"LockRecord_KeyFour", lock(kReadFromFirst, kKeyNoProjection, {}), 5, Raised::kNo, nullptr,
       Delivery::kNothingAfterPositioning},
      {"LockRecord_BookmarkShort", lock(0, kKeyStored, Bytes{1, 0, 0, 0, 0, 0, 0}), 5},
      {"LockRecord_BookmarkOfNoRecord", lock(0, kKeyStored, Bytes(8, 0xEE)),
       static_cast<int32_t>(kNoRecord), Raised::kYes},
      {"LockRecord_BookmarkBeforeTheFirstRecord",
       [](T& t) { return t.lockRecord(0, kKeyStored, t.bytes(t.bookmarkOf(0))); },
       static_cast<int32_t>(kNoRecord), Raised::kYes, nullptr,
       Delivery::kNothingAfterPositioning},
      {"LockRecord_BookmarkAfterTheLastRecord",
       [](T& t) { return t.lockRecord(0, kUserKey, t.bytes(t.bookmarkOf(-1))); },
       static_cast<int32_t>(kNoRecord), Raised::kYes, nullptr,
       Delivery::kNothingAfterPositioning},
  };
}

// AddRecords: keys, and arrays that do not hold the records' cells.
std::vector<MalformedCase> addCases() {
  using T = MalformedInputsTest;
  // One record of WORK.PEOPLE as key 2 takes it: AGE, HEIGHT; NAME, CITY.
  auto add = [](int32_t key, std::vector<double> numbers, Texts characters) {
    // Each matrix is one row as wide as its vector, so a vector with a value left out gives a
    // matrix that is a column short. An empty vector becomes a null argument.
    return [=](T& t) {
      ContextArray* n = numbers.empty() ? nullptr
                                        : t.doubleMatrix(1, static_cast<int32_t>(numbers.size()),
                                                         numbers);
      ContextArray* c = characters.empty()
                            ? nullptr
                            : t.textMatrix(1, static_cast<int32_t>(characters.size()), characters);
      return t.addRecords(key, n, nullptr, c);
    };
  };
  // A complete record for key 2, so that in the key and read-only cases the values cannot be the
  // reason for the refusal.
  const std::vector<double> numbers = {40, 1.7};
  const Texts characters = {"Dora", "Lund"};
  // The results part the keys in two groups. Keys that were not given out answer 5 and deliver
  // nothing; keys 1, 4 and the user key exist but cannot write, so they answer 3 with an empty
  // bookmark array. The formatted key takes a text for each of four columns, so three texts are
  // one short.
  return {
      {"AddRecords_KeyMinusOne", add(-1, numbers, characters), 5},
      {"AddRecords_KeyNotYetIssued", add(kUserKey + 1, numbers, characters), 5},
      {"AddRecords_KeyPastTheTable", add(INT_MAX, numbers, characters), 5},
      {"AddRecords_ReservedKeyOne", add(kKeyReserved, numbers, characters), 3, Raised::kNo, nullptr,
       Delivery::kNoBookmarks},
      {"AddRecords_KeyFour", add(kKeyNoProjection, numbers, characters), 3, Raised::kNo, nullptr,
       Delivery::kNoBookmarks},
      {"AddRecords_UserKey", add(kUserKey, numbers, characters), 3, Raised::kNo, nullptr,
       Delivery::kNoBookmarks},
      {"AddRecords_NumbersShortOfAColumn", add(kKeyStored, {40}, characters), 5},
      {"AddRecords_TextsShortOfAColumn", add(kKeyStored, numbers, {"Dora"}), 5},
      {"AddRecords_NoTextsForTheNumbers", add(kKeyStored, numbers, {}), 5},
      {"AddRecords_FormattedTextsShort", add(kKeyFormatted, {}, {"Dora", "40", "1.7"}), 5},
      {"AddRecords_MoreNumberRowsThanTextRows",
       [](T& t) {
         // Both matrices have the right two columns; only the rows disagree, two records of
         // numbers against one of texts.
         return t.addRecords(kKeyStored, t.doubleMatrix(2, 2, {40, 1.7, 41, 1.8}), nullptr,
                             t.textMatrix(1, 2, {"Dora", "Lund"}));
       },
       5},
      {"AddRecords_CodesShortOfAColumn",
       [](T& t) {
         // One missing code for two numeric columns: the codes must cover the same cells as the
         // numbers.
         return t.addRecords(kKeyStored, t.doubleMatrix(1, 2, {40, 1.7}),
                             t.byteMatrix(1, 1, {127}), t.textMatrix(1, 2, {"Dora", "Lund"}));
       },
       5},
      {"AddRecords_ReadOnly", add(kKeyStored, numbers, characters), -1, Raised::kNo,
       kReadOnlyText, Delivery::kNothing, [](T& t) { t.reopenReadOnly(); }},
  };
}

// UpdateRecords: keys, bookmarks of no record, and flags or values that do
// not cover the cells they would change.
std::vector<MalformedCase> updateCases() {
  using T = MalformedInputsTest;
  // Changes AGE of record 1 through key 2.
  auto update = [](int32_t key, Bytes marks) {
    return [=](T& t) {
      // The flags {1, 0} change AGE to 50 and leave HEIGHT alone, so the 0 beside the 50 is not
      // written. No text cell is flagged, which is why the texts can be null.
      return t.updateRecords(t.bytes(marks), key, t.byteMatrix(1, 2, {1, 0}),
                             t.doubleMatrix(1, 2, {50, 0}), t.byteMatrix(1, 2, {0, 0}), nullptr);
    };
  };
  // Asks for the bookmark when the case runs, because there is no table yet while the list is
  // built. For the same reason `update` serves only the cases whose bytes are fixed.
  auto record1 = [](T& t) { return t.bookmarkOf(1); };
  auto updateRecord1 = [record1](int32_t key) {
    return [=](T& t) {
      return t.updateRecords(t.bytes(record1(t)), key, t.byteMatrix(1, 2, {1, 0}),
                             t.doubleMatrix(1, 2, {50, 0}), t.byteMatrix(1, 2, {0, 0}),
                             nullptr);
    };
  };
  // Keys that cannot write answer 3 as in AddRecords, but here nothing is delivered, not even an
  // empty array. A bookmark of no record is a failure of that record and comes with an empty code
  // array and status 1.
  return {
      {"UpdateRecords_KeyMinusOne", updateRecord1(-1), 5},
      {"UpdateRecords_KeyNotYetIssued", updateRecord1(kUserKey + 1), 5},
      {"UpdateRecords_ReservedKeyOne", updateRecord1(kKeyReserved), 3},
      {"UpdateRecords_KeyFour", updateRecord1(kKeyNoProjection), 3},
      {"UpdateRecords_UserKey", updateRecord1(kUserKey), 3},
      {"UpdateRecords_BookmarkOfNoRecord", update(kKeyStored, Bytes(8, 0xEE)), -1, Raised::kNo,
       kInvalidBookmarkText, Delivery::kNoRecordCodes},
      {"UpdateRecords_FlagsShortOfAColumn",
       [record1](T& t) {
         // One flag for two numeric columns. The values are complete, so the flags are what is
         // refused.
         return t.updateRecords(t.bytes(record1(t)), kKeyStored, t.byteMatrix(1, 1, {1}),
                                t.doubleMatrix(1, 2, {50, 0}), nullptr, nullptr);
       },
       5},
      {"UpdateRecords_NoValueForAChangedCell",
       [record1](T& t) {
         // Both cells are flagged as changed but there is one value, so the second cell would have
         // to be read past the matrix.
         return t.updateRecords(t.bytes(record1(t)), kKeyStored, t.byteMatrix(1, 2, {1, 1}),
                                t.doubleMatrix(1, 1, {50}), nullptr, nullptr);
       },
       5},
      {"UpdateRecords_NoTextForAChangedCell",
       [record1](T& t) {
         // The flag is set on the fourth of the formatted key's four texts, while the matrix holds
         // two. The flags themselves have the full width.
         return t.updateRecords(t.bytes(record1(t)), kKeyFormatted, nullptr, nullptr,
                                t.byteMatrix(1, 4, {0, 0, 0, 1}),
                                t.textMatrix(1, 2, {"Dora", "40"}));
       },
       5},
      {"UpdateRecords_ReadOnly", update(kKeyStored, Bytes(8, 0)), -1, Raised::kNo, kReadOnlyText,
       Delivery::kNothing, [](T& t) { t.reopenReadOnly(); }},
  };
}

// DeleteRecords: bookmarks of no record, cut or altered.
std::vector<MalformedCase> deleteCases() {
  using T = MalformedInputsTest;
  // A bookmark that names no record answers -1 with the error text, an empty code array and status
  // 1. On a read-only table the bookmark is a good one, yet the call is refused as a whole and not
  // even the empty array comes back.
  return {
      {"DeleteRecords_BookmarkOfNoRecord",
       [](T& t) { return t.deleteRecords(t.bytes(Bytes(8, 0xEE))); }, -1, Raised::kNo,
       kInvalidBookmarkText, Delivery::kNoRecordCodes},
      {"DeleteRecords_BookmarkAltered",
       [](T& t) {
         Bytes mark = t.bookmarkOf(2);
         // Changes one bit of the real bookmark of record 2. Its length stays right, so it must be
         // refused for its content, and the comparison of the tables shows that no other record
         // was deleted in its place.
         mark[0] ^= 0x40;
         return t.deleteRecords(t.bytes(mark));
       },
       -1, Raised::kNo, kInvalidBookmarkText, Delivery::kNoRecordCodes},
      {"DeleteRecords_ReadOnly", [](T& t) { return t.deleteRecords(t.bytes(t.bookmarkOf(1))); },
       -1, Raised::kNo, kReadOnlyText, Delivery::kNothing, [](T& t) { t.reopenReadOnly(); }},
  };
}

// ChangeMode, AlterColumnDef(_2), GetColumnDefs and the setters.
std::vector<MalformedCase> otherCases() {
  using T = MalformedInputsTest;
  auto mode = [](int32_t value) {
    return [=](T& t) { return t.dataset().callGate<ChangeModeMethod>(t.ctx_, value); };
  };
  const std::string longName(300, 'X');
  // The strings are taken by value and copied into the case, so the pointers from c_str() stay
  // good while the call runs.
  auto alter = [](std::string name, std::string newName, std::string label) {
    return [=](T& t) {
      return t.dataset().callGate<AlterColumnDefMethod>(t.ctx_, name.c_str(), newName.c_str(),
                                                        label.c_str(), "", 0, 0, "", 0, 0);
    };
  };
  // The defaults describe an acceptable change, so a case replaces just the argument it wants
  // refused. Width and decimals are int16_t here, while AlterColumnDef gets them as int32_t.
  auto alter2 = [](std::string name, int16_t formatWidth = 0, int16_t informatDecimal = 0) {
    return [=](T& t) {
      return t.dataset().callGate<AlterColumnDef2Method>(
          t.ctx_, name.c_str(), "", "", "F", formatWidth, int16_t{0}, "F", int16_t{3},
          informatDecimal);
    };
  };
  // The formats of AGE, with the width and decimals given.
  auto alterFormats = [](int32_t formatWidth, int32_t informatDecimal) {
    // For the case with 0x18000: as an int32_t that is 98304, a positive number, but its low 16
    // bits are 0x8000, which is -32768 as an int16_t. The format width beside it is a plain 8, so
    // the informat decimals are what is refused.
    return [=](T& t) {
      return t.dataset().callGate<AlterColumnDefMethod>(t.ctx_, "AGE", "", "", "COMMA",
                                                        formatWidth, 2, "COMMA", 6,
                                                        informatDecimal);
    };
  };
  // Too long a label answers 5 without raising anything, while AlterColumnDef raises the engine's
  // code for its too long label.
  auto label = [](std::string value) {
    return [=](T& t) { return t.dataset().callGate<LabelSetMethod>(t.ctx_, value.c_str()); };
  };
  // Failures the engine finds, such as an unknown column or a negative width, are raised; those
  // for modes, masks and read-only tables are only returned. The mask of 11 bytes is one short of
  // the twelve arrays that GetColumnDefs fills.
  return {
      {"ChangeMode_Two", mode(2), 5},
      {"ChangeMode_MinusOne", mode(-1), 5},
      {"ChangeMode_Highest", mode(INT_MAX), 5},
      {"AlterColumnDef_UnknownColumn", alter("NOSUCH", "OTHER", ""), host::kRawNotFound, Raised::kYes},
      {"AlterColumnDef_NameLongerThanAnyColumn", alter(longName, "OTHER", ""), host::kRawNotFound,
       Raised::kYes},
      {"AlterColumnDef_ReadOnly", alter("AGE", "YEARS", ""), -1, Raised::kNo, kReadOnlyText,
       Delivery::kNothing, [](T& t) { t.reopenReadOnly(); }},
      {"AlterColumnDef_LabelLongerThanTheEngineTakes", alter("AGE", "", std::string(300, 'L')),
       host::kRawBadArgument, Raised::kYes},
      {"AlterColumnDef_NegativeFormatWidth", alterFormats(-1, 0), host::kRawBadArgument, Raised::kYes},
      {"AlterColumnDef_InformatDecimalsNegativeInTheirLow16Bits", alterFormats(8, 0x18000),
       host::kRawBadArgument, Raised::kYes},
      {"AlterColumnDef2_UnknownColumn", alter2("NOSUCH"), host::kRawNotFound, Raised::kYes},
      {"AlterColumnDef2_NameLongerThanAnyColumn", alter2(longName), host::kRawNotFound, Raised::kYes},
      {"AlterColumnDef2_NegativeFormatWidth", alter2("HEIGHT", -5), host::kRawBadArgument,
       Raised::kYes},
      {"AlterColumnDef2_NegativeInformatDecimals", alter2("HEIGHT", 8, INT16_MIN),
       host::kRawBadArgument, Raised::kYes},
      {"GetColumnDefs_MaskShort", [](T& t) { return t.columnDefs(t.bytes(Bytes(11, 1))); }, 5},
      {"GetColumnDefs_MaskOfOne", [](T& t) { return t.columnDefs(t.bytes(Bytes{1})); }, 5},
      {"LabelSet_LongerThanTheEngineTakes", label(std::string(261, 'L')), 5},
      {"LabelSet_ReadOnly", label("New"), -1, Raised::kNo, kReadOnlyText, Delivery::kNothing,
       [](T& t) { t.reopenReadOnly(); }},
      {"TypeSet_ReadOnly",
       [](T& t) { return t.dataset().callGate<TypeSetMethod>(t.ctx_, "NEW"); }, -1, Raised::kNo,
       kReadOnlyText, Delivery::kNothing, [](T& t) { t.reopenReadOnly(); }},
  };
}

// A new list of cases has to be added here, or it compiles without being run.
std::vector<MalformedCase> allCases() {
  std::vector<MalformedCase> all;
  for (auto part : {projectColumnsCases(), readCases<ReadRecordsMethod>("ReadRecords"),
                    readCases<ReadRecords2Method>("ReadRecords2"), lockCases(), addCases(),
                    updateCases(), deleteCases(), otherCases()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, MalformedInputsTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& tested) {
                           return tested.param.name;
                         });

}  // namespace
}  // namespace qor::test
