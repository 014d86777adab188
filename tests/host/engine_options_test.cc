/*
 * Feeds option texts to parseOpenOptions and checks the items it returns, or that it refuses the
 * text as a whole.
 */
#include "host/engine/engine_options.h"

#include <gtest/gtest.h>

namespace qor::host {
namespace {

TEST(EngineOptionsTest, ReadsEveryItemInAnyCase) {
  std::optional<ParsedOptions> options = parseOpenOptions(
      "  label='Sales ''24' type=AUDIT Compress=RLE BOOKMARK=12 sequential ");
  ASSERT_TRUE(options.has_value());
  // A quote inside a label is written twice.
  EXPECT_EQ(options->label, "Sales '24");
  EXPECT_EQ(options->type, "AUDIT");
  EXPECT_EQ(options->compression, "RLE");
  EXPECT_EQ(options->bookmarkLength, 12);
  EXPECT_TRUE(options->sequential);
}

TEST(EngineOptionsTest, EmptyTextSetsNothing) {
  std::optional<ParsedOptions> options = parseOpenOptions("   ");
  ASSERT_TRUE(options.has_value());
  // Items not given stay unset, which is not the same as an empty label.
  EXPECT_FALSE(options->label || options->type || options->compression ||
               options->bookmarkLength || options->sequential);
}

TEST(EngineOptionsTest, LabelsKeepBlanksAndMayBeEmpty) {
  EXPECT_EQ(parseOpenOptions("LABEL='  a  b '")->label, "  a  b ");
  EXPECT_EQ(parseOpenOptions("LABEL=''")->label, "");
}

TEST(EngineOptionsTest, RefusesWhatItDoesNotUnderstand) {
  // For example, 'a'b runs on after the closing quote, and bookmark lengths 3 and 65 are out of
  // range while 12 is accepted above.
  for (const char* text : {"FROB", "LABEL=x", "LABEL='open", "LABEL='a'b", "TYPE=",
                           "TYPE=TOOLONGNAME", "BOOKMARK=3", "BOOKMARK=65", "BOOKMARK=x8",
                           "SEQUENTIAL=1", "COMPRESS", "=x"}) {
    EXPECT_FALSE(parseOpenOptions(text).has_value()) << text;
  }
  // The limit is 260 characters, that number included.
  EXPECT_FALSE(parseOpenOptions("LABEL='" + std::string(261, 'x') + "'").has_value());
  EXPECT_TRUE(parseOpenOptions("LABEL='" + std::string(260, 'x') + "'").has_value());
}

}  // namespace
}  // namespace qor::host
