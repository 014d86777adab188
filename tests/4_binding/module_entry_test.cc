#include "4_binding/image_information.h"
#include "4_binding/module_entry.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness/dataset_harness.h"
#include "standin/bound_module.h"
#include "standin/host_monitor.h"
#include "standin/library_loader.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

using ModuleEntryTest = HostFixture;

// The names of the defined global and weak symbols of a shared library's
// dynamic symbol table (what `nm -D --defined-only` lists).
template <typename Header, typename Section, typename Symbol>
std::vector<std::string> definedDynamicSymbols(const std::vector<char>& file) {
  std::vector<std::string> names;
  const auto* header = reinterpret_cast<const Header*>(file.data());
  const auto* sections = reinterpret_cast<const Section*>(file.data() + header->e_shoff);
  for (size_t s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_DYNSYM) continue;
    const Section& strings = sections[sections[s].sh_link];
    const auto* symbols = reinterpret_cast<const Symbol*>(file.data() + sections[s].sh_offset);
    size_t count = sections[s].sh_size / sizeof(Symbol);
    for (size_t i = 0; i < count; ++i) {
      unsigned binding = symbols[i].st_info >> 4;
      if (symbols[i].st_shndx == SHN_UNDEF) continue;
      if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
      names.emplace_back(file.data() + strings.sh_offset + symbols[i].st_name);
    }
  }
  return names;
}

std::vector<std::string> exportsOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {"?"};
  if (file[EI_CLASS] == ELFCLASS64)
    return definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
  return definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

TEST(ModuleExportsTest, TheLibraryExportsMcnMainOnly) {
  EXPECT_EQ(exportsOf(harness::moduleLibraryPath()), std::vector<std::string>{"mcn_main"});
}

TEST_F(ModuleEntryTest, AnswersTheImageInformationAndCallsNoHostService) {
  standin::LoadedLibrary library(harness::moduleLibraryPath());
  auto main = reinterpret_cast<ModuleMainEntry>(library.symbol("mcn_main"));
  ASSERT_NE(main, nullptr);
  host_.calls().clear();
  host_.clearUseFlags();
  const ImageInformation* first = main(host_.hostBlock(), 1);
  const ImageInformation* second = main(host_.hostBlock(), 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "the block is constant data of the module";
  EXPECT_TRUE(host_.calls().calls().empty());
  for (uint32_t vector = 0; vector < standin::kVectorCount; ++vector)
    EXPECT_EQ(host_.useFlag(vector), 0) << vector;
}

TEST_F(ModuleEntryTest, KeepsTheHostBlockForLaterHostCalls) {
  standin::BoundModule module(host_, harness::moduleLibraryPath());
  host_.setTraceSwitch(true);
  ClassData* classData = nullptr;
  uint32_t zero = 1;
  ClassDataRequest request{host_.monitor().get(), &classData, &zero};
  ASSERT_EQ(module.classEntry()(0, &request), 0);
  ASSERT_FALSE(host_.traceLines().empty());
  EXPECT_EQ(host_.traceLines().front().rfind("WOI ENTRY DataSetU_MAIN()", 0), 0u);
  EXPECT_EQ(host_.useFlag(kKernelVector), 1);
  classData->termClassData(classData);
}

// The static library's own copy, for the unit tests that link it.
TEST_F(ModuleEntryTest, BindsTheHostBlockAndKeepsTheHostValue) {
  const ImageInformation* image = mcn_main(host_.hostBlock(), 0xC0FFEE);
  EXPECT_EQ(image, imageInformation());
  EXPECT_EQ(boundHostBlock(), host_.hostBlock());
  EXPECT_EQ(boundHostValue(), 0xC0FFEEu);
}

}  // namespace
}  // namespace qor::test
