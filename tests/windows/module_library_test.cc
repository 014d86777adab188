// qoryhr2.dll loaded by LoadLibrary as the host loads it: its one export
// answers with the image-information block, and nothing else is exported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/automation.h"
#include "tests/windows/windows_paths.h"

namespace qor::test {
namespace {

using ModuleEntry = const unsigned char* (*)(void* hostBlock, uint32_t hostValue);

class ModuleLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(windowsPath(QOR_MODULE_LIBRARY_FILE).c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
};

TEST_F(ModuleLibraryTest, McnMainAnswersWithTheImageInformationBlock) {
  // Through void*: FARPROC takes no arguments.
  auto entry = reinterpret_cast<ModuleEntry>(
      reinterpret_cast<void*>(GetProcAddress(module_, "mcn_main")));
  ASSERT_NE(entry, nullptr);
  // mcn_main keeps the block and calls no host service.
  alignas(16) unsigned char hostBlock[512] = {};
  const unsigned char* image = entry(hostBlock, 0x1234);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::memcmp(image, "QOR_Image_Information=\0", 23), 0);
}

TEST_F(ModuleLibraryTest, ExportsNothingButMcnMain) {
  for (const char* name : {"DataSetU_MAIN", "DllMain", "mcn_main@8", "_mcn_main"}) {
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace qor::test
