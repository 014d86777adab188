// AddRecords: records appended from stored values (key 2) or from texts
// through the input formats (key 3), their bookmarks delivered, and the block
// ended at the first failure with the records added before it kept.
#include <bit>

#include "2_framework/error_kind_table.h"
#include "host/format_service/format_service.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
// Injected through slotFailures as the answer of a chosen engine or service call. It is negative
// as an int32_t, and finding the same number in the result, the call's status or the raised codes
// shows that the failure was handed on unchanged.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
// The visible columns have the engine numbers 1, 2, 4 and 5, because column 3 is hidden. The
// failure test uses the count to place a failure: two whole records take 2 * 4 = 8 stores, so
// store 11 falls in the third record.
constexpr int32_t kVisibleColumns = 4;  // of WORK.PEOPLE

// Tests start with WORK.PEOPLE and its three records open for update, so the first record added is
// number 4. A test that needs another table or mode replaces the DataSet with newDataSet and
// openPeople.
class AddRecordsTest : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // DataSet that did not open.
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // A fresh WORK.PEOPLE with its three records, opened for update.
  void reopenFresh() {
    // The order matters: the old DataSet lets go of the table, the table is made again, and a new
    // DataSet opens it. Cases in a loop can then count from three records, whatever the case
    // before them added.
    closeDataSet();
    makePeople();
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // The bookmarks of PEOPLE records first to first + count - 1, one after another.
  std::vector<uint8_t> bookmarksOf(int32_t first, int32_t count) {
    // AddRecords delivers its bookmarks as one run of bytes, 8 for a record, so the expected value
    // is built the same way: bookmarksOf(4, 2) is the 8 bytes of record 4 followed by the 8 of
    // record 5.
    std::vector<uint8_t> all;
    for (int32_t n = first; n < first + count; ++n) {
      std::vector<uint8_t> one = bookmarkOf(n);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }

  // The same three people as in threeTexts_, here as typed values. A test can therefore add
  // through key 2 or key 3 and compare with the same rowOf result.
  const std::vector<Person> three_ = {{"Dave", 52, 1.9, "Lund"},
                                      {"Eve", 38, 1.65, "Malmo"},
                                      {"Finn", 61, 1.77, "Umea"}};
  const std::vector<Texts> threeTexts_ = {{"Dave", "52", "1.9", "Lund"},
                                          {"Eve", "38", "1.65", "Malmo"},
                                          {"Finn", "61", "1.77", "Umea"}};
};

TEST_F(AddRecordsTest, StoredValuesAreAppendedFromEitherLayout) {
  // The second round appends behind the first without reopening the table: the records go to 4 and
  // 5, then to 6 and 7. That is why first is taken from the current count in each round.
  for (bool columnMajor : {false, true}) {
    ctx_.setColumnMajor(columnMajor);
    StoredArrays in = stored({three_[0], three_[1]});
    // The arrays take their layout from the context when they are made, so setColumnMajor has to
    // come before stored. Without this check both rounds could run on the same layout and still
    // pass.
    ASSERT_EQ(in.numeric->layoutFlags & kColumnMajor, columnMajor ? kColumnMajor : 0);
    int32_t first = table().physicalCount() + 1;
    AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
    ASSERT_EQ(out.result, 0) << columnMajor;
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(row(first), rowOf(three_[0])) << columnMajor;
    EXPECT_EQ(row(first + 1), rowOf(three_[1])) << columnMajor;
    EXPECT_EQ(cellText(table().value(first, 3)), "");  // the hidden column keeps its default
    EXPECT_EQ(bytesOf(out.bookmarks), bookmarksOf(first, 2));
  }
}

TEST_F(AddRecordsTest, FormattedTextsGoThroughTheInputFormatsFromEitherLayout) {
  // AGE reads 3 characters (its informat width); HEIGHT has no informat
  // width, so the whole text; NAME is cut to its column length.
  const std::vector<Texts> texts = {{"Dave", "1234", "12345.5", "Lund"},
                                    {"Christopher", ".", ".B", std::nullopt}};
  // Traced for the first record: "1234" read with width 3 gives 123, while "12345.5" has no width
  // to limit it and is read whole. In the second, "Christopher" is cut to 8 characters and the
  // absent text becomes blanks.
  const std::vector<Row> expected = {{"Dave", "123", "12345.5", "Lund"},
                                     {"Christop", ".", ".B", ""}};
  for (bool columnMajor : {false, true}) {
    ctx_.setColumnMajor(columnMajor);
    int32_t first = table().physicalCount() + 1;
    // The calls are counted per round. The load must show up once in the first round and not at
    // all in the second, which works with the formats the DataSet already holds.
    host_.calls().clear();
    AddOutput& out = add(kKeyFormatted, nullptr, nullptr, formatted(texts));
    ASSERT_EQ(out.result, 0) << columnMajor;
    EXPECT_EQ(row(first), expected[0]) << columnMajor;
    EXPECT_EQ(row(first + 1), expected[1]) << columnMajor;
    EXPECT_EQ(bytesOf(out.bookmarks), bookmarksOf(first, 2));
    // The input formats and the buffer are made once and kept.
    EXPECT_EQ(host_.calls().count(kFormatServiceVector, kFormatLoad), columnMajor ? 0 : 1);
    EXPECT_EQ(state()->informatsLoaded, 1);
    EXPECT_NE(state()->recordBuffer, nullptr);
  }
}

TEST_F(AddRecordsTest, EngineGetsEachStoredValueWithItsLengthAndOneAddPerRecord) {
  StoredArrays in = stored({{"Dave", 52, 1.9, "Lund"}, {std::nullopt, -3, 0, "Lulea"}});
  RequestSpy spy(host_);
  ASSERT_EQ(add(kKeyStored, in.numeric, nullptr, in.character).result, 0);
  // The spy keeps what it saw as bytes, so an expected number is turned into the 8 bytes of its
  // double. Comparing bytes also catches a value that was converted on its way to the engine.
  auto number = [](double value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  // Two records of four visible columns make eight stores, and the hidden column 3 gets none.
  ASSERT_EQ(spy.stores.size(), 8u);
  const int32_t columns[] = {1, 2, 4, 5, 1, 2, 4, 5};
  const std::optional<std::string> bytes[] = {"Dave", number(52), number(1.9), "Lund",
                                              std::nullopt, number(-3), number(0), "Lulea"};
  // A number has the length 8 of a double, a text its own length and not that of its column:
  // "Lund" is 4 and "Lulea" 5. The absent text is stored with no bytes and length 0.
  const int32_t lengths[] = {4, 8, 8, 4, 0, 8, 8, 5};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(spy.stores[i].column, columns[i]) << i;
    EXPECT_EQ(spy.stores[i].bytes, bytes[i]) << i;
    EXPECT_EQ(spy.stores[i].length, lengths[i]) << i;
  }
  // One add follows the stores of a record, so two records make two cursor calls, whatever the
  // number of columns.
  ASSERT_EQ(spy.cursors.size(), 2u);
  for (const RequestSpy::CursorCall& c : spy.cursors) {
    EXPECT_EQ(c.slot, kEngineAddRecord);
    EXPECT_EQ(c.request.table, state()->table);
    EXPECT_EQ(c.request.intent, kIntentAdd);
    // An append needs no place in the table, so the request carries neither a positioning mode nor
    // a target bookmark.
    EXPECT_EQ(c.request.positioningMode, kPositionNone);
    EXPECT_EQ(c.request.targetBookmark, nullptr);
  }
  EXPECT_EQ(spy.cursors[0].request.currentBookmark, nullptr);  // the engine points it
}

TEST_F(AddRecordsTest, EachTextIsConvertedThroughItsColumnsInputFormat) {
  RequestSpy spy(host_);
  ASSERT_EQ(add(kKeyFormatted, nullptr, nullptr,
                formatted({{"Dave", "1234", "1.9", "Lund"}, {std::nullopt, "7", "", "Lulea"}}))
                .result,
            0);
  // One load covers both records and names the visible columns together, instead of one load for a
  // column or a text.
  ASSERT_EQ(spy.loads.size(), 1u);
  EXPECT_EQ(spy.loads[0].owner, component()->owner);
  EXPECT_EQ(spy.loads[0].table, state()->table);
  EXPECT_EQ(spy.loads[0].kind, kInputFormats);
  EXPECT_EQ(spy.loads[0].columns, (std::vector<int16_t>{1, 2, 4, 5}));
  struct Expected {
    int32_t column;
    std::string text;
    int32_t width;  // the informat width, else the text's length
    int32_t outputLength;
  };
  // Width and text length are separate. AGE has an informat width of 3, so "1234" is sent with
  // text length 4 and width 3, and "7" also with width 3. HEIGHT has none, so "1.9" gets 3 and an
  // empty text 0. An absent text is converted like an empty one.
  const Expected expected[] = {
      {1, "Dave", 4, 8},  {2, "1234", 3, 8}, {4, "1.9", 3, 8}, {5, "Lund", 4, 10},
      {1, "", 0, 8},      {2, "7", 3, 8},    {4, "", 0, 8},    {5, "Lulea", 5, 10},
  };
  ASSERT_EQ(spy.conversions.size(), std::size(expected));
  ASSERT_EQ(spy.stores.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const InformatRequest& r = spy.conversions[i].request;
    // The expected decimals and format are read from the open table's own description by engine
    // number, so the test does not repeat what the fixture defines.
    ColumnDescription* description =
        host_.engine().columnDescription(state()->table, e.column);
    EXPECT_EQ(spy.conversions[i].text, e.text) << i;
    EXPECT_EQ(r.textLength, static_cast<int32_t>(e.text.size())) << i;
    EXPECT_EQ(r.width, e.width) << i;
    EXPECT_EQ(r.decimals, description->informatDecimals) << i;
    // The conversions share one output buffer, so a converted value has to be stored before the
    // next text is converted over it.
    EXPECT_EQ(r.output, state()->recordBuffer) << i;
    EXPECT_EQ(r.outputLength, e.outputLength) << i;
    EXPECT_EQ(r.owner, component()->owner) << i;
    EXPECT_EQ(r.words7[0], 0) << i;
    EXPECT_EQ(r.words7[1], 0) << i;
    EXPECT_EQ(r.word10, 0) << i;
    EXPECT_EQ(spy.conversions[i].format, description->inputFormat) << i;
    EXPECT_EQ(spy.stores[i].column, e.column) << i;
    // After a conversion the whole output is stored: "Dave" goes to the engine with the column's
    // length 8, whereas through key 2 it goes with its text length 4.
    EXPECT_EQ(spy.stores[i].length, e.outputLength) << i;
  }
}

TEST_F(AddRecordsTest, InformatDecimalsOfEachColumnGoWithItsText) {
  // The three columns differ in what they declare: PRICE has width and decimals, CODE is a
  // character column with neither, and RATE has decimals but no width. A value taken from the
  // neighbouring column would therefore show.
  host::TableSpec layout;
  layout.member = "PRICES";
  layout.columns = {
      host::ColumnSpec{
          .name = "PRICE", .informat = "F", .informatWidth = 8, .informatDecimals = 2},
      host::ColumnSpec{.name = "CODE", .type = kCharacterColumn, .length = 4},
      host::ColumnSpec{.name = "RATE", .informat = "F", .informatDecimals = 3},
  };
  host_.engine().createTable(layout);
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "PRICES", .openMode = kModeUpdate}), 0);
  RequestSpy spy(host_);
  // The texts are listed record by record, three to a record: "1234", "AB" and "5" make the first.
  AddOutput& out = add(kKeyFormatted, nullptr, nullptr,
                       textMatrix(2, 3, {"1234", "AB", "5", "99.5", "CDEF", "12"}));
  ASSERT_EQ(out.result, 0);
  struct Expected {
    int32_t column;
    int32_t width;
    int32_t decimals;
  };
  // PRICE keeps its declared width 8 for "1234" as for "99.5". CODE and RATE fall back on the text
  // length, so "AB" gives 2 and "CDEF" 4, "5" gives 1 and "12" gives 2. The decimals do not depend
  // on the text.
  const Expected expected[] = {{1, 8, 2}, {2, 2, 0}, {3, 1, 3}, {1, 8, 2}, {2, 4, 0}, {3, 2, 3}};
  ASSERT_EQ(spy.conversions.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const InformatRequest& r = spy.conversions[i].request;
    EXPECT_EQ(spy.stores[i].column, expected[i].column) << i;
    EXPECT_EQ(r.width, expected[i].width) << i;
    EXPECT_EQ(r.decimals, expected[i].decimals) << i;
  }
  // What is stored is what the format service made of each text; this one
  // reads the digits as written whatever the decimals.
  EXPECT_EQ(rows("PRICES"), (std::vector<Row>{{"1234", "AB", "5"}, {"99.5", "CDEF", "12"}}));
}

TEST_F(AddRecordsTest, MissingValueCodesChooseTheValueStored) {
  // Code 32 must fetch the value set in the host, so that value has low bits which the values
  // built from a character do not have.
  const uint64_t standard = 0xFFFFD1000000ABCDull;  // recognisable: not what a code would make
  host_.setStandardMissingValue(std::bit_cast<double>(standard));
  struct Case {
    uint8_t code;
    uint64_t stored;
  };
  // The number in the AGE cell itself. A code that names no missing value must leave exactly these
  // bits.
  const uint64_t given = bitsOf(52.0);
  // Codes 33 to 58 stand for the letters, code + 32 being the character: 34 gives 66, 'B'. The
  // byte after FFFF is the character's complement, so 0x42 becomes 0xBD. The neighbours 15, 17, 31
  // and 59 mark where the ranges end.
  const Case cases[] = {
      {32, standard},
      {16, 0xFFFFD20000000000ull},  // '_': the complement of '-'
      {33, 0xFFFFBE0000000000ull},  // 'A'
      {34, 0xFFFFBD0000000000ull},  // 'B'
      {58, 0xFFFFA50000000000ull},  // 'Z'
      {127, given}, {0, given}, {15, given}, {17, given}, {31, given}, {59, given}, {255, given},
  };
  const auto count = static_cast<int32_t>(std::size(cases));
  for (bool columnMajor : {false, true}) {
    ctx_.setColumnMajor(columnMajor);
    std::vector<Person> people;
    std::vector<uint8_t> codes;
    for (const Case& c : cases) {
      people.push_back({"M", 52, 1.5, "C"});
      // Codes come in pairs, one for each visible numeric column. The second is 127, so HEIGHT
      // must stay 1.5 next to whatever the code under test does to AGE.
      codes.insert(codes.end(), {c.code, 127});
    }
    StoredArrays in = stored(people);
    int32_t first = table().physicalCount() + 1;
    AddOutput& out = add(kKeyStored, in.numeric, byteMatrix(count, 2, codes), in.character);
    ASSERT_EQ(out.result, 0);
    for (int32_t i = 0; i < count; ++i) {
      // The missing values are NaNs, and a NaN is not equal to itself, so the comparison has to be
      // made on the bits.
      EXPECT_EQ(bitsOf(std::get<double>(table().value(first + i, 2))), cases[i].stored)
          << "code " << int{cases[i].code} << (columnMajor ? " column-major" : "");
      EXPECT_EQ(std::get<double>(table().value(first + i, 4)), 1.5);
    }
  }
}

TEST_F(AddRecordsTest, WithoutCodesEveryNumericCellComesFromNumericValues) {
  // A missing value that sits in the numbers themselves, not in a code. It must arrive bit for
  // bit, its letter included.
  const double carried = host::missingValue('C');
  StoredArrays in = stored({{"M", carried, 2.5, "C"}, {"N", 7, 3.5, "D"}});
  // Codes with a second extent of 0 are not given, however many rows they have.
  for (ContextArray* codes : {static_cast<ContextArray*>(nullptr), keep(ctx_.bytes({32, 32})),
                              byteMatrix(0, 0, {})}) {
    // If the 32s in the one-dimensional array were read as codes, cells would turn into the
    // standard missing value and the checks below would fail.
    int32_t first = table().physicalCount() + 1;
    ASSERT_EQ(add(kKeyStored, in.numeric, codes, in.character).result, 0);
    EXPECT_EQ(bitsOf(std::get<double>(table().value(first, 2))), bitsOf(carried));
    EXPECT_EQ(row(first + 1), (Row{"N", "7", "3.5", "D"}));
  }
}

TEST_F(AddRecordsTest, CharacterCellWithoutTextStoresBlanks) {
  StoredArrays in = stored({{std::nullopt, 1, 2, std::nullopt}});
  AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
  ASSERT_EQ(out.result, 0);
  // Record 4 is the first after the three of the fixture. The numbers beside the absent texts are
  // stored as usual.
  EXPECT_EQ(row(4), (Row{"", "1", "2", ""}));
}

TEST_F(AddRecordsTest, RecordCountComesFromNumericValuesOrElseCharacterValues) {
  makeNames();
  struct Case {
    const char* member;
    int32_t key;
    bool noNumericArray;  // else a numeric array of 0 rows
  };
  // PEOPLE is filled through key 3 and NAMES through key 2 because no numbers are needed there.
  // PEOPLE through key 2 would take its count of 3 from the texts as well, but then be refused for
  // the numbers it lacks.
  const Case cases[] = {
      {"PEOPLE", kKeyFormatted, true},
      {"PEOPLE", kKeyFormatted, false},
      {"NAMES", kKeyStored, true},
      {"NAMES", kKeyStored, false},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = c.member, .openMode = kModeUpdate}), 0);
    int32_t columns = std::string(c.member) == "NAMES" ? 1 : kVisibleColumns;
    // "7" suits both kinds of column: it converts as a number and is a valid text.
    Texts texts(static_cast<size_t>(3 * columns), Text("7"));
    ContextArray* numeric = c.noNumericArray ? nullptr : doubleMatrix(0, 2, {});
    int32_t before = table(c.member).physicalCount();
    AddOutput& out = add(c.key, numeric, nullptr, textMatrix(3, columns, texts));
    EXPECT_EQ(out.result, 0) << c.member << " " << c.key;
    EXPECT_EQ(table(c.member).physicalCount(), before + 3) << c.member << " " << c.key;
    ASSERT_NE(out.bookmarks, nullptr);
    // The array's extent counts bytes, not records: three bookmarks of 8 bytes.
    EXPECT_EQ(out.bookmarks->firstExtent, 3 * 8);
  }
}

TEST_F(AddRecordsTest, EmptyBlockOrNoVisibleColumnAddsNothingAndDeliversNoBookmarks) {
  makeHidden();
  struct Case {
    const char* member;
    int32_t key;
    int32_t rows;
  };
  // The first three cases have no records, the last has two but no column to write. The case with
  // kKeyStoredAndFormatted shows the order of the checks: an empty block answers 0 before the key
  // is judged.
  const Case cases[] = {
      {"PEOPLE", kKeyStored, 0},
      {"PEOPLE", kKeyFormatted, 0},
      {"PEOPLE", kKeyStoredAndFormatted, 0},  // a key that cannot write: nothing to refuse
      {"HIDDEN", kKeyStored, 2},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = c.member, .openMode = kModeUpdate}), 0);
    ContextArray* numeric = doubleMatrix(c.rows, 2, std::vector<double>(2 * c.rows, 1.0));
    ContextArray* character = textMatrix(c.rows, 2, Texts(2 * c.rows, Text("x")));
    // Taken after the input arrays are made, so that a difference could come from nothing but the
    // call itself.
    int64_t blocks = host_.liveBlocks();
    host_.calls().clear();
    AddOutput& out = add(c.key, numeric, nullptr, character);
    EXPECT_EQ(out.result, 0) << c.member << " " << c.key;
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.bookmarks, nullptr);
    EXPECT_EQ(tableCalls(), 0);
    EXPECT_EQ(host_.liveBlocks(), blocks);
    EXPECT_EQ(table(c.member).physicalCount(), c.member == std::string("PEOPLE") ? 3 : 0);
  }
}

TEST_F(AddRecordsTest, KeysThatCannotWriteAnswerThreeWithEmptyBookmarks) {
  int32_t userKey = -1;
  // A projected key is valid for the DataSet, yet it is refused for adding just like the built-in
  // keys in the list.
  ASSERT_EQ(project({1, 2}, {}, {}, {}, &userKey), 0);
  StoredArrays in = stored({three_[0], three_[1]});
  for (int32_t key : {int32_t{kKeyStoredAndFormatted}, int32_t{kKeyReserved},
                      int32_t{kKeyNoProjection}, userKey}) {
    // 77 is a marker: finding it afterwards shows that the refusal is reported through the result
    // alone and leaves the call's status as it was.
    call()->status = 77;
    host_.calls().clear();
    AddOutput& out = add(key, in.numeric, nullptr, in.character);
    EXPECT_EQ(out.result, kResultBadBindKey) << key;
    EXPECT_EQ(out.status, 0);
    // The caller gets an array of length 0 here, not a null pointer as for a key out of range.
    // Code that tells the two refusals apart relies on this difference.
    ASSERT_NE(out.bookmarks, nullptr) << key;
    EXPECT_EQ(out.bookmarks->firstExtent, 0);
    EXPECT_EQ(call()->status, 77);
    EXPECT_EQ(tableCalls(), 0);
    EXPECT_EQ(table().physicalCount(), 3);
  }
}

TEST_F(AddRecordsTest, KeysOutOfRangeAnswerFiveAndAllocateNothing) {
  StoredArrays in = stored({three_[0]});
  int64_t blocks = host_.liveBlocks();
  // The list takes one key below the range and one just past its end. Between them,
  // kFirstUserBindKey is refused because this test makes no projection that would give it a
  // meaning.
  for (int32_t key : {-1, kFirstUserBindKey, kBindKeyTableSize}) {
    call()->status = 77;
    host_.calls().clear();
    AddOutput& out = add(key, in.numeric, nullptr, in.character);
    EXPECT_EQ(out.result, kResultOutOfRange) << key;
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.bookmarks, nullptr);
    EXPECT_EQ(call()->status, 77);
    EXPECT_EQ(tableCalls(), 0);
    // The range is checked before the bookmarks are allocated, so this refusal has nothing to give
    // back.
    EXPECT_EQ(host_.liveBlocks(), blocks);
  }
}

TEST_F(AddRecordsTest, ReadOnlyDataSetRefusesWithTextAndSendsNothing) {
  newDataSet();
  // The open mode alone would allow changes. The refusal must come from the DataSet's readOnly
  // setting, before the engine is asked.
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = true}), 0);
  StoredArrays in = stored({three_[0]});
  call()->status = 77;
  host_.calls().clear();
  AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
  EXPECT_EQ(out.result, kResultErrorText);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.bookmarks, nullptr);
  EXPECT_EQ(call()->status, 77);
  // The refusal travels as an error kind and a text. The status still holds its marker, so a
  // caller has to go by kResultErrorText and not by the status.
  EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
  EXPECT_EQ(ctx_.errorText(),
            "ERROR: An attempt was made to add, update or delete records in a file that was "
            "opened for readonly access.");
  EXPECT_EQ(tableCalls(), 0);
  EXPECT_EQ(table().physicalCount(), 3);
}

// Shapes of input arrays; rows -1 is no array.
struct Shape {
  int32_t rows;
  int32_t columns;
};

TEST_F(AddRecordsTest, ShortInputArraysAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    int32_t key;
    Shape numeric;
    Shape codes;
    Shape character;
    int32_t result;
  };
  // PEOPLE has two visible numeric and two visible character columns, so key 2 needs two columns
  // in each array and key 3 four columns of texts. The numbers set the record count if they have
  // rows, even for key 3, which does not read them: 4 rows of numbers against 3 of texts are
  // refused.
  const Case cases[] = {
      {"texts with fewer rows", kKeyStored, {3, 2}, {-1, 0}, {2, 2}, raw(kResultOutOfRange)},
      {"texts with fewer columns", kKeyStored, {3, 2}, {-1, 0}, {3, 1}, raw(kResultOutOfRange)},
      {"numbers with no rows", kKeyStored, {0, 2}, {-1, 0}, {3, 2}, raw(kResultOutOfRange)},
      {"no numbers", kKeyStored, {-1, 0}, {-1, 0}, {3, 2}, raw(kResultOutOfRange)},
      {"numbers with fewer columns", kKeyStored, {3, 1}, {-1, 0}, {3, 2}, raw(kResultOutOfRange)},
      {"codes with fewer rows", kKeyStored, {3, 2}, {2, 2}, {3, 2}, raw(kResultOutOfRange)},
      {"codes with fewer columns", kKeyStored, {3, 2}, {3, 1}, {3, 2}, raw(kResultOutOfRange)},
      {"formatted texts with fewer columns", kKeyFormatted, {-1, 0}, {-1, 0}, {3, 3},
       raw(kResultOutOfRange)},
      {"formatted texts with fewer rows than numbers", kKeyFormatted, {4, 2}, {-1, 0}, {3, 4},
       raw(kResultOutOfRange)},
      // Arrays with more rows or columns are read only where needed.
      {"larger arrays", kKeyStored, {3, 3}, {4, 3}, {5, 3}, 0},
      {"codes not given", kKeyStored, {3, 2}, {0, 0}, {3, 2}, 0},
      {"numbers and codes not read by key 3", kKeyFormatted, {3, 1}, {1, 1}, {3, 4}, 0},
  };
  for (const Case& c : cases) {
    reopenFresh();
    // A lock is held on purpose. If it is still there after a refusal, the shapes were checked
    // before the call began to change the DataSet's state.
    ASSERT_EQ(lockRecord(1), 0);
    auto make = [&](Shape shape, auto maker) -> ContextArray* {
      return shape.rows < 0 ? nullptr : maker(shape.rows, shape.columns);
    };
    ContextArray* numeric = make(c.numeric, [&](int32_t r, int32_t n) {
      return doubleMatrix(r, n, std::vector<double>(static_cast<size_t>(r * n), 4.0));
    });
    ContextArray* codes = make(c.codes, [&](int32_t r, int32_t n) {
      // 127 leaves the number as given, so the codes matter here by their shape alone.
      return byteMatrix(r, n, std::vector<uint8_t>(static_cast<size_t>(r * n), 127));
    });
    ContextArray* character = make(c.character, [&](int32_t r, int32_t n) {
      return textMatrix(r, n, Texts(static_cast<size_t>(r * n), Text("7")));
    });
    int64_t blocks = host_.liveBlocks();
    call()->status = 77;
    host_.calls().clear();
    AddOutput& out = add(c.key, numeric, codes, character);
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    if (c.result == 0) {
      // The accepted cases have three rows of numbers, so the table grows from 3 to 6. The larger
      // texts array, with 5 rows, does not add records of its own.
      EXPECT_EQ(table().physicalCount(), 3 + c.numeric.rows) << c.what;
      continue;
    }
    EXPECT_EQ(out.bookmarks, nullptr) << c.what;
    EXPECT_EQ(tableCalls(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocks) << c.what;
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(state()->recordLocked, 1) << c.what;
    EXPECT_EQ(table().physicalCount(), 3) << c.what;
  }
}

TEST_F(AddRecordsTest, ArraysReadForNoColumnAreNotChecked) {
  // NAMES has a single character column. The missing numbers and the codes with one row for three
  // records would both be refused for PEOPLE.
  makeNames();
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "NAMES", .openMode = kModeUpdate}), 0);
  // No numeric column: neither numbers nor codes are read, whatever their shape.
  AddOutput& out = add(kKeyStored, nullptr, byteMatrix(1, 1, {32}),
                       textMatrix(3, 1, {"Ann", "Ben", "Cy"}));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(rows("NAMES"), (std::vector<Row>{{"Ann"}, {"Ben"}, {"Cy"}}));
}

TEST_F(AddRecordsTest, FailureInTheThirdRecordKeepsTheTwoBefore) {
  struct Case {
    const char* what;
    int32_t key;
    uint32_t vector;
    uint32_t slot;
    int64_t nth;
    std::optional<Text> thirdAge;  // a key-3 text that does not convert
    int32_t result;
  };
  // The counts are worked out from 4 calls a record. Store 2 * 4 + 3 = 11 is the third column of
  // record three, and description 2 * 4 + 2 = 10 its second. Record three is thus already begun
  // when it fails, and it must still not appear in the table.
  const Case cases[] = {
      {"store of a column", kKeyStored, kEngineVector, kEngineStoreValue, 2 * kVisibleColumns + 3,
       std::nullopt, kFailure},
      {"add", kKeyStored, kEngineVector, kEngineAddRecord, 3, std::nullopt, kFailure},
      {"conversion", kKeyFormatted, 0, 0, 0, Text("4x"), host::kRawConversionFailed},
      {"column description", kKeyFormatted, kColumnServiceVector, kColumnDescribe,
       2 * kVisibleColumns + 2, std::nullopt, kFailure},
  };
  for (const Case& c : cases) {
    reopenFresh();
    std::vector<Texts> texts = threeTexts_;
    if (c.thirdAge) texts[2][1] = *c.thirdAge;
    StoredArrays in = stored(three_);
    ContextArray* character = c.key == kKeyStored ? in.character : formatted(texts);
    // The conversion case has nth 0 and injects nothing; its text "4x" makes the input format fail
    // by itself.
    if (c.nth > 0) host_.slotFailures().failNth(c.vector, c.slot, c.nth, kFailure);
    AddOutput& out = add(c.key, in.numeric, nullptr, character);
    // Cleared before the checks, which read the table and must not run into an injected failure
    // themselves.
    host_.slotFailures().clear();
    EXPECT_EQ(out.result, c.result) << c.what;
    // The failure goes into the call's status and is raised as well, while the status in the
    // output block stays 0. The two are separate fields.
    EXPECT_EQ(call()->status, c.result) << c.what;
    EXPECT_EQ(ctx_.raisedCodes().back(), c.result) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    // Space for three bookmarks was needed at the start. What comes back is cut to the two records
    // kept, 16 bytes, so its length tells the caller how many were added.
    EXPECT_EQ(bytesOf(out.bookmarks), bookmarksOf(4, 2)) << c.what;
    std::vector<Row> expected = peopleRows();
    expected.insert(expected.end(), {rowOf(three_[0]), rowOf(three_[1])});
    EXPECT_EQ(rows(), expected) << c.what;
  }
}

TEST_F(AddRecordsTest, FailedInputFormatLoadIsRaisedAndRetriedByTheNextCall) {
  // The load is the first step of a key 3 call that can fail here, so no record has been started
  // and the table keeps its three.
  host_.slotFailures().failNth(kFormatServiceVector, kFormatLoad, 1, kFailure);
  AddOutput& failed = add(kKeyFormatted, nullptr, nullptr, formatted(threeTexts_));
  host_.slotFailures().clear();
  EXPECT_EQ(failed.result, kFailure);
  EXPECT_EQ(call()->status, kFailure);
  EXPECT_EQ(bytesOf(failed.bookmarks), std::vector<uint8_t>{});
  // The flag is set after a load that succeeded. Were it set before, the next call would skip the
  // load and convert without formats.
  EXPECT_EQ(state()->informatsLoaded, 0);
  EXPECT_EQ(state()->recordBuffer, nullptr);  // the formats are loaded before the buffer is made
  EXPECT_EQ(table().physicalCount(), 3);
  AddOutput& again = add(kKeyFormatted, nullptr, nullptr, formatted(threeTexts_));
  ASSERT_EQ(again.result, 0);
  EXPECT_EQ(row(6), rowOf(three_[2]));
}

TEST_F(AddRecordsTest, BookmarksThatCannotBeShrunkAreGivenBack) {
  StoredArrays in = stored(three_);
  int64_t blocks = host_.liveBlocks();
  // The third add has to fail too, since the bookmarks are shrunk when fewer records were added
  // than asked for: from 24 bytes to 16.
  host_.slotFailures().failNth(kEngineVector, kEngineAddRecord, 3, kFailure);
  host_.allocationPlan().failNth(2);  // the first is the bookmarks, the second their shrink
  AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
  // Proves that the planned allocation failure was really reached. It is read before the plan is
  // cleared.
  EXPECT_EQ(host_.allocationPlan().injected(), 1);
  host_.allocationPlan().clear();
  host_.slotFailures().clear();
  // The answer is the engine's failure and not that of the allocation. Two records stay in the
  // table although the caller receives no bookmarks for them.
  EXPECT_EQ(out.result, kFailure);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.bookmarks, nullptr);
  EXPECT_EQ(host_.liveBlocks(), blocks);
  EXPECT_EQ(table().physicalCount(), 5);
}

TEST_F(AddRecordsTest, EveryCallThatGetsAsFarAsItsBookmarksEndsTheRecordLock) {
  struct Case {
    const char* what;
    int32_t key;
    int32_t rows;
    bool ended;
  };
  // The split follows the order of the checks. A key that cannot write still gets its empty
  // bookmarks, so the lock ends. A key out of range and an empty block return earlier and leave
  // the lock alone.
  const Case cases[] = {
      {"records added", kKeyStored, 1, true},
      {"key that cannot write", kKeyNoProjection, 1, true},
      {"key out of range", kFirstUserBindKey, 1, false},
      {"no records", kKeyStored, 0, false},
  };
  for (const Case& c : cases) {
    // The lock is taken anew in each round, because the round before may have ended it.
    ASSERT_EQ(lockRecord(2), 0);
    ASSERT_EQ(state()->recordLocked, 1);
    StoredArrays in = stored(std::vector<Person>(static_cast<size_t>(c.rows), three_[0]));
    add(c.key, in.numeric, nullptr, in.character);
    EXPECT_EQ(state()->recordLocked, c.ended ? 0 : 1) << c.what;
  }
}

TEST_F(AddRecordsTest, TableOpenedForReadingAddsAfterChangeModeOne) {
  newDataSet();
  ASSERT_EQ(openPeople(), 0);  // the engine's read mode
  StoredArrays in = stored({three_[0]});
  AddOutput& refused = add(kKeyStored, in.numeric, nullptr, in.character);
  // This DataSet is not read-only, so the request does reach the engine, which refuses it with its
  // own code instead of the read-only text.
  EXPECT_EQ(refused.result, host::kRawNotOpenForUpdate);
  EXPECT_EQ(bytesOf(refused.bookmarks), std::vector<uint8_t>{});
  ASSERT_EQ(ChangeMode(component(), call(), 1), 0);
  AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
  ASSERT_EQ(out.result, 0);
  // The new record is number 4, so the refused attempt left nothing behind.
  EXPECT_EQ(row(4), rowOf(three_[0]));
}

TEST_F(AddRecordsTest, TableJustDefinedTakesRecordsThroughBothKeys) {
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "FRESH", .openMode = kModeUpdate | kOpenModeCreate}),
            0);
  // The arrays run in parallel, one entry for a column: ID is numeric with informat F and width 2,
  // TITLE is a character column of length 6 without an informat.
  ContextArray* names = keep(ctx_.texts({"ID", "TITLE"}));
  ContextArray* types = keep(ctx_.ints({0, 1}));
  ContextArray* lengths = keep(ctx_.ints({0, 6}));
  ContextArray* informats = keep(ctx_.texts({"F", ""}));
  ContextArray* informatWidths = keep(ctx_.shorts({2, 0}));
  ContextArray* noTexts = keep(ctx_.texts({}));
  ContextArray* noShorts = keep(ctx_.shorts({}));
  // The entries are positional. The shared empty arrays fill the places of the properties that are
  // left out.
  DefineVariablesBlock block{names,    noTexts,  types,     lengths,        noTexts,
                             noShorts, noShorts, informats, informatWidths, noShorts};
  ASSERT_EQ(defineVariables(component(), call(), &block), 0);
  AddOutput& stored = add(kKeyStored, doubleMatrix(1, 1, {7}), nullptr,
                          textMatrix(1, 1, {"Primer"}));
  ASSERT_EQ(stored.result, 0);
  AddOutput& converted =
      add(kKeyFormatted, nullptr, nullptr, textMatrix(2, 2, {"123", "Sequel", ".", "Coda"}));
  ASSERT_EQ(converted.result, 0);
  // The informat defined a moment ago is already in force: "123" is read with width 2 and stored
  // as 12, while the number 7 added through key 2 passes no informat.
  EXPECT_EQ(rows("FRESH"),
            (std::vector<Row>{{"7", "Primer"}, {"12", "Sequel"}, {".", "Coda"}}));
}

TEST_F(AddRecordsTest, BlockReadWithCodesIsCopiedUnchangedIntoAnotherTable) {
  host::Table& people = table();
  // The two extra records bring the missing values '.', 'Z', '_' and 'A' into both numeric
  // columns, so that the codes of the copied block are not all of one kind.
  host_.engine().appendRecord(people, {std::string("Gus"), host::missingValue('.'),
                                       std::string("x4"), host::missingValue('Z'),
                                       std::string("")});
  host_.engine().appendRecord(people, {std::string("Hal"), host::missingValue('_'),
                                       std::string("x5"), host::missingValue('A'),
                                       std::string("Visby")});
  host::TableSpec copy = peopleSpec();
  copy.member = "COPY";
  host_.engine().createTable(copy);
  for (bool columnMajor : {false, true}) {
    ctx_.setColumnMajor(columnMajor);
    ReadOutput& original = read(kReadFromFirst | kReadMissingCodes, kKeyStored, 10);
    // Ten records are asked for and five exist: the fixture's three and the two appended above.
    ASSERT_EQ(original.rows(), 5);
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = "COPY", .openMode = kModeUpdate}), 0);
    // The arrays go in just as the read delivered them, codes included. They have to outlive the
    // DataSet that read them, which has been replaced by now.
    AddOutput& out = add(kKeyStored, original.numericValues, original.missingNumericValues,
                         original.characterValues);
    ASSERT_EQ(out.result, 0);
    ReadOutput& copied = read(kReadFromFirst | kReadMissingCodes, kKeyStored, 10);
    ASSERT_EQ(copied.rows(), 5);
    for (int32_t r = 0; r < 5; ++r) {
      EXPECT_EQ(copied.rowTexts(r), original.rowTexts(r)) << r;
      for (int32_t c = 0; c < 2; ++c) {
        // Bits are compared because missing values are NaNs, which would differ even from
        // themselves.
        EXPECT_EQ(bitsOf(copied.number(r, c)), bitsOf(original.number(r, c))) << r << " " << c;
        EXPECT_EQ(copied.code(r, c), original.code(r, c)) << r << " " << c;
      }
    }
    // The rows hold the visible columns. The hidden texts "x4" and "x5" are not part of the block
    // and do not take part in the comparison.
    EXPECT_EQ(rows("COPY"), rows("PEOPLE"));
    // The next layout starts again from an empty copy.
    closeDataSet();
    host_.engine().createTable(copy);
    newDataSet();
    // The next round begins by reading its original block, so PEOPLE has to be the open table
    // again.
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }
}

}  // namespace
}  // namespace qor::test
