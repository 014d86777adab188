/*
 * Checks the fixed data a loaded module library shows its host. Each test gets a fresh host and a
 * module bound to it, then reads the image information or the module table it leads to and
 * compares fields with literal values. Text fields are first split into their characters and their
 * padding. The last test goes beyond reading: it calls the class entry found in the table and ends
 * the block that entry builds.
 */
#include "module/image_information.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "framework/class_data.h"
#include "harness/dataset_harness.h"
#include "standin/bound_module.h"
#include "standin/host_monitor.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// The image information as the host sees it: through the loaded library.
class ImageInformationTest : public HostFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the module is bound to host_.
    HostFixture::SetUp();
    module_.emplace(host_, harness::moduleLibraryPath());
  }
  void TearDown() override {
    // The module is let go while host_ is still up, the reverse of SetUp.
    module_.reset();
    HostFixture::TearDown();
  }
  // The reference holds only while module_ is engaged, so between SetUp and TearDown.
  const ImageInformation& image() { return *module_->image(); }
  const ModuleTable& table() { return *module_->moduleTable(); }

  std::optional<standin::BoundModule> module_;
};

// Characters of a zero-padded field up to its first zero, and whether
// everything behind them is zero.
struct PaddedField {
  std::string text;
  bool zeroPadded;
};
template <size_t N>
PaddedField padded(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its last character gives length N and counts as
  // zero-padded, with nothing left to check.
  size_t length = strnlen(field, N);
  bool zeros = true;
  for (size_t i = length; i < N; ++i) zeros = zeros && field[i] == 0;
  return {std::string(field, length), zeros};
}

bool allOf(const std::string& text, int (*accept)(int)) {
  for (char c : text)
    if (!accept(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST_F(ImageInformationTest, StartsWithTheMarkerAndTwoZeroBytes) {
  // The literal has 22 characters; the array's other two bytes are zero-filled, so the comparison
  // covers the padding too.
  const char expected[24] = "QOR_Image_Information=";
  EXPECT_EQ(std::memcmp(image().marker, expected, 24), 0);
  EXPECT_EQ(image().marker[22], 0);
  EXPECT_EQ(image().marker[23], 0);
}

TEST_F(ImageInformationTest, FixedWordsAndIdentifier) {
  EXPECT_EQ(image().magic, 0xB0BDEBEDu);
  EXPECT_EQ(image().eight, 8u);
  EXPECT_EQ(std::memcmp(image().series, "001", 4), 0);
  const Guid expected = {
      0x440196D4, 0x90F0, 0x11D0, {0x9F, 0x41, 0x00, 0xA0, 0x24, 0xBB, 0x83, 0x0C}};
  EXPECT_TRUE(sameGuid(image().identifier, expected));
}

TEST_F(ImageInformationTest, TextFieldsHaveTheirFormsAndAreZeroPadded) {
  PaddedField version = padded(image().version);
  EXPECT_TRUE(version.zeroPadded);
  // A wrong length ends the test here, before the indexing and substr calls that rely on four
  // characters.
  ASSERT_EQ(version.text.size(), 4u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.text[0])));
  EXPECT_EQ(version.text[1], '.');
  EXPECT_TRUE(allOf(version.text.substr(2), isdigit));

  PaddedField release = padded(image().releaseLevel);
  EXPECT_TRUE(release.zeroPadded);
  ASSERT_EQ(release.text.size(), 16u);
  for (char c : release.text) EXPECT_TRUE(std::isdigit(c) || c == '.' || std::isupper(c)) << c;

  // "Mmm dd yyyy"
  PaddedField date = padded(image().buildDate);
  EXPECT_TRUE(date.zeroPadded);
  ASSERT_EQ(date.text.size(), 11u);
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(date.text[0])));
  // In the 11 characters, 0 to 2 are the month, 3 and 6 blanks, and 7 to 10 the year.
  EXPECT_TRUE(allOf(date.text.substr(1, 2), islower));
  EXPECT_EQ(date.text[3], ' ');
  EXPECT_EQ(date.text[6], ' ');
  EXPECT_TRUE(allOf(date.text.substr(7), isdigit));

  ASSERT_NE(image().notice, nullptr);
  std::string notice = image().notice;
  EXPECT_EQ(notice.size(), 88u);
  EXPECT_EQ(notice.find('\n'), std::string::npos);
}

TEST_F(ImageInformationTest, ListHoldsOneModuleTableThenNull) {
  ASSERT_NE(image().moduleTables[0], nullptr);
  EXPECT_EQ(image().moduleTables[1], nullptr);
}

TEST_F(ImageInformationTest, ModuleTableWordsInOrder) {
  EXPECT_EQ(table().zero, 0);
  EXPECT_EQ(table().allOnes, 0xFFFF);
  EXPECT_EQ(table().size1, 1024u);
  EXPECT_EQ(table().size2, 1024u);
  EXPECT_EQ(table().zeroWord, 0u);
  EXPECT_EQ(table().one, 1u);
  EXPECT_EQ(table().fifteen, 15u);
  for (uint8_t byte : table().zeroTail) EXPECT_EQ(byte, 0);
  EXPECT_NE(table().classEntry, nullptr);
}

TEST_F(ImageInformationTest, ModuleNameIsBlankPaddedNotTerminated) {
  // The length is given explicitly because no zero ends the name: seven characters and one blank
  // fill all eight.
  EXPECT_EQ(std::string(table().moduleName, 8), "qoryhr2 ");
}

TEST_F(ImageInformationTest, ModuleTableNamesTheClassEntry) {
  // The entry the table names builds a class data block for a monitor.
  ClassData* classData = nullptr;
  // Starts nonzero so that the later check for 0 shows the entry wrote it.
  uint32_t zero = 7;
  ClassDataRequest request{host_.monitor().get(), &classData, &zero};
  ASSERT_EQ(table().classEntry(0, &request), 0);
  ASSERT_NE(classData, nullptr);
  EXPECT_EQ(std::memcmp(classData->eye, "CLAD", 4), 0);
  EXPECT_EQ(zero, 0u);
  // The block is ended through its own function pointer, before TearDown lets the module go.
  EXPECT_EQ(classData->termClassData(classData), 0);
}

}  // namespace
}  // namespace qor::test
