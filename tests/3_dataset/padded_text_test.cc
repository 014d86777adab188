// The engine's blank-padded name fields: copying into them and reading names back.
#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "3_dataset/padded_text.h"

namespace qor::test {
namespace {

// Checks fixed-width name fields that are padded with blanks and carry no terminator, from writing
// them to finding where the name ends. Text longer than the field is cut, and a negative source
// length yields all blanks. The buffer is filled with '#' beforehand, so the ninth character
// reveals a write past the width of 8.
TEST(CopyPaddedTest, CutsOrPadsToTheFieldWithoutTerminator) {
  struct Case {
    const char* source;
    int32_t length;
    const char* field;  // the 8 characters written
  };
  const Case cases[] = {
      {"DATA", 4, "DATA    "},
      {"LONGERNAME", 10, "LONGERNA"},
      {"EXACTLY8", 8, "EXACTLY8"},
      {"", 0, "        "},
      {"AB CD", 5, "AB CD   "},
      {"IGNORED", -1, "        "},
  };
  for (const Case& c : cases) {
    char field[10];
    std::fill(std::begin(field), std::end(field), '#');
    copyPadded(c.source, c.length, field, 8);
    EXPECT_EQ(std::string(field, 8), c.field) << c.source;
    EXPECT_EQ(field[8], '#') << c.source;
  }
}

TEST(PaddedNameLengthTest, NamesEndAtTheirFirstBlank) {
  struct Case {
    const char* field;
    int32_t length;
  };
  // The scan stops at the first blank, so text after an inner blank is dropped and a leading blank
  // gives 0.
  const Case cases[] = {
      {"DATA    ", 4}, {"AB CD   ", 2}, {"EXACTLY8", 8}, {"        ", 0}, {" LEADING", 0},
      {"A      B", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(paddedNameLength(c.field, 8), c.length) << c.field;
}

TEST(PaddedTextTest, FieldsWithoutWidthAreLeftAlone) {
  char field[2] = {'#', '#'};
  copyPadded("AB", 2, field, 0);
  // A negative width must write nothing, just like zero.
  copyPadded("AB", 2, field, -1);
  EXPECT_EQ(field[0], '#');
  EXPECT_EQ(paddedNameLength("AB", 0), 0);
  EXPECT_EQ(paddedNameLength("AB", -3), 0);
  EXPECT_EQ(textLength(nullptr), 0);
  EXPECT_EQ(textLength("abc"), 3);
}

}  // namespace
}  // namespace qor::test
