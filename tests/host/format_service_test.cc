// Loading, releasing and converting with formats, through the module's typed calls.
#include "host/format_service/format_service.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <list>
#include <string>

#include "1_host/memory_pool.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failure_sweeps.h"

namespace qor::test {
namespace {

using host::kRawBadArgument;
using host::kRawConversionFailed;
using host::kRawFormatNotLoaded;
using host::kRawNoStorage;
using host::kRawUnknownFormat;
using host::missingValue;

// Test fixture that opens a two-row town table and gives the formats an owner of their own. The
// column descriptions hold the loaded formats, and the tests read and change those descriptions
// directly.
class FormatServiceTest : public EngineFixture {
 protected:
  // The base set-up runs first because the table and handle are built on it. The separate owner's
  // pool then holds just what the format calls put there, so its live block count can be compared
  // with the number of formats.
  void SetUp() override {
    EngineFixture::SetUp();
    makeTown(2);
    handle_ = openTown();
    owner_ = &host_.makeOwner("formats");
  }
  // Formats go back before the base tear-down, while the handle, its descriptions and the owner
  // can still be used.
  void TearDown() override {
    releaseAll();
    EngineFixture::TearDown();
  }
  // Columns count from 1 and the pointer array from 0, so column 3 is columnDescriptions[2].
  // Passing 0 would read before the array.
  ColumnDescription& description(int32_t column) { return *handle_->columnDescriptions[column - 1]; }
  // Releases every format held by the handle's descriptions.
  void releaseAll() {
    // Clearing each field after its release lets this run more than once: the allocation sweep
    // calls it, and TearDown calls it again.
    for (int32_t c = 1; c <= handle_->columnCount; ++c) {
      for (LoadedFormat** held : {&description(c).displayFormat, &description(c).inputFormat}) {
        if (*held != nullptr) {
          EXPECT_EQ(formats::release(owner_->owner(), *held), 0);
        }
        *held = nullptr;
      }
    }
  }
  // The buffer starts full of 0x7f, so a position the copy leaves unwritten makes the comparison
  // fail. A refused copy comes back as its code in angle brackets, which no expected text matches
  // and which shows the code in the failure message.
  std::string formatted(int32_t column, int32_t length) {
    std::string text(static_cast<size_t>(length), '\x7f');
    int32_t code = raw(engine::copyFormattedText(handle_, column, length, text.data()));
    return code == 0 ? text : "<" + std::to_string(code) + ">";
  }
  InformatRequest request(const std::string& text, void* output, int32_t outputLength) {
    InformatRequest r{};
    // The request keeps a bare pointer into the text, so the fixture holds the copy. A list never
    // moves its elements, which keeps earlier requests valid when later ones are added; a vector
    // could move short strings together with their characters.
    texts_.push_back(text);
    r.text = texts_.back().data();
    r.textLength = static_cast<int32_t>(text.size());
    r.output = static_cast<uint8_t*>(output);
    r.outputLength = outputLength;
    r.owner = owner_->owner();
    return r;
  }

  EngineTableHandle* handle_ = nullptr;
  host::HostOwner* owner_ = nullptr;
  std::list<std::string> texts_;
};

// One load makes one block per listed column: columns 1, 3 and 5 give three live formats and three
// pool blocks, while column 2 keeps a null field.
TEST_F(FormatServiceTest, LoadPutsOneFormatFromTheOwnersPoolIntoEachListedColumn) {
  const int16_t columns[] = {1, 3, 5};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 3), 0);
  EXPECT_EQ(host_.formats().liveFormats(), 3);
  EXPECT_EQ(owner_->pool().liveBlocks(), 3);
  for (int16_t column : columns) {
    LoadedFormat* format = description(column).displayFormat;
    ASSERT_NE(format, nullptr);
    EXPECT_TRUE(owner_->pool().owns(format));
    EXPECT_EQ(owner_->pool().blockFlags(format), kPoolPlain);
  }
  EXPECT_EQ(description(2).displayFormat, nullptr);
  EXPECT_EQ(description(1).inputFormat, nullptr);

  ASSERT_EQ(formats::release(owner_->owner(), description(3).displayFormat), 0);
  EXPECT_EQ(host_.formats().liveFormats(), 2);
  EXPECT_EQ(owner_->pool().liveBlocks(), 2);
  EXPECT_TRUE(owner_->pool().misuse().empty()) << joinLines(owner_->pool().misuse());
  // The earlier release left the description's pointer as it was, so this passes the same address
  // again. The service must refuse it by comparing addresses or records, as the format is already
  // gone.
  EXPECT_EQ(formats::release(owner_->owner(), description(3).displayFormat), kRawBadArgument)
      << "released once";
  // Without this, releaseAll would release the stale pointer again and its expectation would fail.
  description(3).displayFormat = nullptr;
}

TEST_F(FormatServiceTest, InputFormatsGoToTheirOwnField) {
  const int16_t columns[] = {2, 5};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kInputFormats, columns, 2), 0);
  EXPECT_NE(description(2).inputFormat, nullptr);
  EXPECT_NE(description(5).inputFormat, nullptr);
  EXPECT_EQ(description(2).displayFormat, nullptr);
  EXPECT_EQ(description(2).formattedLength, 3) << "input formats leave the display width";
}

TEST_F(FormatServiceTest, TheDisplayWidthIsTheFormattedLengthWhenSetElseTheDefault) {
  ASSERT_EQ(move(handle_, kPositionFirst), 0);
  // A nonzero length must survive the load, and a zero one must be replaced by the width the load
  // settles on. So column 3 stays at 8 and column 2 goes from 0 to 12.
  description(3).formattedLength = 8;  // an override, as a projection writes it
  description(2).formattedLength = 0;  // F with no override: F's default, 12
  const int16_t columns[] = {2, 3};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 2), 0);
  EXPECT_EQ(description(3).formattedLength, 8);
  EXPECT_EQ(description(2).formattedLength, 12);
  // Width 8 with one decimal gives five blanks and "1.6"; the override changes the width and not
  // the decimals.
  EXPECT_EQ(formatted(3, 8), "     1.6") << "decimals still from formatDecimals";
  EXPECT_EQ(formatted(2, 12), "          21");
}

TEST_F(FormatServiceTest, MissingValuesAndOverflowShowThroughTheLoadedFormat) {
  host::Table& table = *engine().findTable("WORK", "TOWN");
  // The table starts with two rows, so the appended record is row 3, which the move below selects.
  engine().appendRecord(table, {std::string("Q"), missingValue('C'), 12345.0, std::string(),
                                missingValue('.')});
  ASSERT_EQ(move(handle_, kPositionNumber, 3), 0);
  const int16_t columns[] = {2, 3, 5};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 3), 0);
  EXPECT_EQ(formatted(2, 3), "  C");
  // One decimal makes this "12345.0", seven characters for a field of five, so the field is filled
  // with stars and the number is not cut.
  EXPECT_EQ(formatted(3, 5), "*****") << "12345.0 does not fit F5.1";
  EXPECT_EQ(formatted(5, 9), "        .");
}

// Column 1 is good and comes first in both lists, so these loads also show that a later bad column
// leaves nothing behind for the earlier one.
TEST_F(FormatServiceTest, ALoadWithOneBadColumnLoadsNothing) {
  // The name field is eight characters, padded with blanks. The copy is exactly 8 bytes, so the
  // literal's terminator is not written.
  std::memcpy(description(3).formatName, "COMMA   ", 8);
  const int16_t unknown[] = {1, 3};
  EXPECT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, unknown, 2),
            kRawUnknownFormat);
  std::memcpy(description(3).formatName, "$       ", 8);
  EXPECT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, unknown, 2),
            kRawUnknownFormat) << "$ on a numeric column";
  const int16_t missingColumn[] = {1, 9};
  EXPECT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, missingColumn, 2),
            kRawBadArgument);
  EXPECT_EQ(description(1).displayFormat, nullptr);
  EXPECT_EQ(host_.formats().liveFormats(), 0);
  EXPECT_EQ(owner_->pool().liveBlocks(), 0);
}

TEST_F(FormatServiceTest, CountZeroDoesNothingAndBadKindsAreRefused) {
  // With a count of zero the column list may be null.
  EXPECT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, nullptr, 0), 0);
  const int16_t columns[] = {1};
  EXPECT_EQ(formats::load(owner_->owner(), handle_, 71, columns, 1), kRawBadArgument);
  EXPECT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, -1),
            kRawBadArgument);
  EXPECT_EQ(host_.formats().liveFormats(), 0);
}

TEST_F(FormatServiceTest, LoadingOverAHeldFormatLeavesTheOldOneToItsHolder) {
  const int16_t columns[] = {1};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 1), 0);
  // The second load overwrites the field, so the first pointer must be kept here or nobody could
  // release it. The second format is still in the description and goes back in TearDown.
  LoadedFormat* first = description(1).displayFormat;
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 1), 0);
  EXPECT_NE(description(1).displayFormat, first);
  EXPECT_EQ(host_.formats().liveFormats(), 2);
  EXPECT_EQ(formats::release(owner_->owner(), first), 0);
}

TEST_F(FormatServiceTest, OutOfStorageLoadsNothingAndLeavesNoBlock) {
  const int16_t columns[] = {1, 2, 3, 5};
  int32_t result = 0;
  // The sweep runs the load again and again, failing a later allocation each time, until a run
  // gets all its storage. Each failed run must leave the block count where it started, including
  // when the failure comes after earlier columns already had their format.
  int64_t failures = runAllocationSweep(host_, {
      .arrange = [] {},
      .act =
          [&] {
            result = raw(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 4));
          },
      .check =
          [&](const AllocationAttempt& attempt) {
            EXPECT_EQ(result, kRawNoStorage);
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
            EXPECT_EQ(host_.formats().liveFormats(), 0);
            for (int16_t column : columns) EXPECT_EQ(description(column).displayFormat, nullptr);
          },
      .dispose = [&] { releaseAll(); },
  });
  // Four columns take one allocation each, so four runs fail before the fifth succeeds.
  EXPECT_EQ(failures, 4);
  EXPECT_EQ(result, 0) << "the last run has storage";
}

struct ConvertCase {
  const char* name;
  const char* informat;  // loaded into column 2 (numeric) or 1 (character)
  // Zero reads the whole text; a width of 2 reads just "12" out of "1234".
  int16_t width;
  const char* text;
  int32_t answer;
  double value;  // numeric result when answered 0
};

// GoogleTest finds this by the argument's type and prints the case name in failures instead of the
// raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* out) { *out << c.name; }

class ConvertNumericTest : public FormatServiceTest,
                           public ::testing::WithParamInterface<ConvertCase> {};

const ConvertCase kConvertCases[] = {
    {"Number", "F", 0, " 12.5 ", 0, 12.5},
    {"BlankNameIsNumeric", "", 0, "-3", 0, -3},
    {"WidthCutsTheText", "F", 2, "1234", 0, 12},
    {"Dot", "BEST", 0, ".", 0, missingValue('.')},
    {"BlankIsDot", "F", 0, "   ", 0, missingValue('.')},
    {"SpecialMissing", "F", 0, ".K", 0, missingValue('K')},
    {"Underscore", "F", 0, "._", 0, missingValue('_')},
    {"Date", "DATE", 9, "05OCT2014", 0, 20001},
    {"NotANumber", "F", 0, "twelve", kRawConversionFailed, 0},
    {"BadDate", "DATE", 0, "31APR2014", kRawConversionFailed, 0},
};

TEST_P(ConvertNumericTest, WritesAnEightByteDoubleOrFails) {
  const ConvertCase& c = GetParam();
  ColumnDescription& age = description(2);
  // The field is blanked first and the name copied without its terminator, so "F" is followed by
  // seven blanks and an empty name leaves eight.
  std::memset(age.informatName, ' ', 8);
  std::memcpy(age.informatName, c.informat, std::strlen(c.informat));
  age.informatWidth = c.width;
  const int16_t columns[] = {2};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kInputFormats, columns, 1), 0);
  // A value no case expects, so a failed conversion can be seen to leave the output alone.
  double value = -99;
  InformatRequest r = request(c.text, &value, 8);
  EXPECT_EQ(formats::convertInput(&r, age.inputFormat), c.answer);
  // The bits are compared because missing values are NaNs, which are unequal even to themselves.
  // Bits also tell the codes apart, such as '.' from 'K'.
  EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.answer == 0 ? c.value : -99.0));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertNumericTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FormatServiceTest, CharacterInputIsCopiedBlankPadded) {
  const int16_t columns[] = {1};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kInputFormats, columns, 1), 0);
  // Nine bytes with an output length of 8: the ninth must still be zero afterwards.
  char output[9] = "xxxxxxxx";
  InformatRequest r = request("Ann", output, 8);
  ASSERT_EQ(formats::convertInput(&r, description(1).inputFormat), 0);
  EXPECT_EQ(std::string(output, 9), std::string("Ann     \0", 9));
  // The same buffer is used again, so the four blanks after "Maxi" must really be written over
  // what the first conversion left.
  InformatRequest longer = request("Maximilian", output, 8);
  longer.width = 4;
  ASSERT_EQ(formats::convertInput(&longer, description(1).inputFormat), 0);
  EXPECT_EQ(std::string(output, 8), "Maxi    ") << "the request's width reads 4 characters";
}

TEST_F(FormatServiceTest, ConversionNeedsALoadedInputFormatAndAnEightByteOutput) {
  const int16_t columns[] = {2};
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kInputFormats, columns, 1), 0);
  ASSERT_EQ(formats::load(owner_->owner(), handle_, kDisplayFormats, columns, 1), 0);
  double value = 0;
  InformatRequest r = request("1", &value, 8);
  EXPECT_EQ(formats::convertInput(&r, nullptr), kRawFormatNotLoaded);
  // A live format of the wrong kind is answered like no format at all.
  EXPECT_EQ(formats::convertInput(&r, description(2).displayFormat), kRawFormatNotLoaded);
  InformatRequest wrongSize = request("1", &value, 4);
  EXPECT_EQ(formats::convertInput(&wrongSize, description(2).inputFormat), kRawBadArgument);
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace qor::test
