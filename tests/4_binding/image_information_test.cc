#include "1_host/image_information.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "1_host/class_data.h"
#include "1_host/layout_check.h"
#include "harness/dataset_harness.h"
#include "host/modules/bound_module.h"
#include "host/modules/host_monitor.h"
#include "tests/support/guid_bytes.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// The image information as the host sees it: through mcn_main.
class ImageInformationTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    module_.emplace(host_, harness::moduleSource());
  }
  void TearDown() override {
    module_.reset();
    HostFixture::TearDown();
  }
  const ImageInformation& image() { return *module_->image(); }
  const ModuleTable& table() { return *module_->moduleTable(); }

  std::optional<host::BoundModule> module_;
};

// Characters of a zero-padded field up to its first zero, and whether
// everything behind them is zero.
struct PaddedField {
  std::string text;
  bool zeroPadded;
};
template <size_t N>
PaddedField padded(const char (&field)[N]) {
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

// Bytes the host reads at a stated offset of a record.
struct StatedBytes {
  const char* field;
  size_t offset;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> word32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
std::vector<uint8_t> word16(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
// The characters, then zeros up to the width.
std::vector<uint8_t> characters(const std::string& text, size_t width) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(width, 0);
  return bytes;
}

// Compares each run with the record's bytes at its offset. The offsets are
// those of the 32-bit host; on 64-bit builds pointers widen and move every
// field behind the first of them, so only the runs before it are compared
// there (the 32-bit build compares them all).
void expectStatedBytes(const void* record, size_t firstPointerOffset,
                       const std::vector<StatedBytes>& runs) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (const StatedBytes& run : runs) {
    if (!QOR_LAYOUT_32 && run.offset + run.bytes.size() > firstPointerOffset) continue;
    std::vector<uint8_t> actual(bytes + run.offset, bytes + run.offset + run.bytes.size());
    EXPECT_EQ(actual, run.bytes) << run.field << " at " << run.offset;
  }
}

TEST_F(ImageInformationTest, FixedFieldsHoldTheirBytesAtTheirOffsets) {
  expectStatedBytes(
      &image(), 84,
      {
          {"marker", 0, characters("QOR_Image_Information=", 24)},
          {"magic", 24, word32(0xB0BDEBED)},
          {"eight", 28, word32(8)},
          {"series", 92, characters("001", 4)},
          {"identifier", 96, registryGuidBytes("{440196D4-90F0-11D0-9F41-00A024BB830C}")},
      });
}

TEST_F(ImageInformationTest, TextFieldsHaveTheirFormsAndAreZeroPadded) {
  PaddedField version = padded(image().version);
  EXPECT_TRUE(version.zeroPadded);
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

TEST_F(ImageInformationTest, ModuleTableHoldsItsBytesAtTheirOffsets) {
  expectStatedBytes(&table(), 24,
                    {
                        {"zero", 0, word16(0)},
                        {"all ones", 2, word16(0xFFFF)},
                        {"first size", 4, word32(1024)},
                        {"second size", 8, word32(1024)},
                        {"zero word", 20, word32(0)},
                        {"one", 28, word32(1)},
                        {"fifteen", 40, word32(15)},
                        {"zero tail", 44, std::vector<uint8_t>(12, 0)},
                    });
}

TEST_F(ImageInformationTest, ModuleNameIsBlankPaddedNotTerminated) {
  EXPECT_EQ(std::string(table().moduleName, 8), "qoryhr2 ");
}

TEST_F(ImageInformationTest, ModuleTableNamesTheClassEntry) {
  // The entry the table names builds a class data block for a monitor.
  ClassData* classData = nullptr;
  uint32_t zero = 7;
  ClassDataRequest request{host_.monitor().get(), &classData, &zero};
  ASSERT_EQ(table().classEntry(0, &request), 0);
  ASSERT_NE(classData, nullptr);
  EXPECT_EQ(std::memcmp(classData->eye, "CLAD", 4), 0);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(classData->termClassData(classData), 0);
}

}  // namespace
}  // namespace qor::test
