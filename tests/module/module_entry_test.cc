// The shipped library file, loaded as the host loads it: its exports, its
// mcn_main, and the program that tests it holding no other copy.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <elf.h>
#endif

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "1_host/image_information.h"
#include "harness/module_source.h"
#include "host/modules/bound_module.h"
#include "host/modules/host_monitor.h"
#include "host/modules/library_loader.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

using ModuleEntryTest = HostFixture;

#if !defined(_WIN32)
// The names of the defined symbols of an ELF file's symbol tables of one
// type: the global and weak ones of SHT_DYNSYM (what `nm -D --defined-only`
// lists), every one of SHT_SYMTAB (what `nm --defined-only` lists: the
// linker makes hidden symbols local there).
template <typename Header, typename Section, typename Symbol>
std::vector<std::string> definedSymbols(const std::vector<char>& file, uint32_t tableType) {
  std::vector<std::string> names;
  const auto* header = reinterpret_cast<const Header*>(file.data());
  const auto* sections = reinterpret_cast<const Section*>(file.data() + header->e_shoff);
  for (size_t s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != tableType) continue;
    const Section& strings = sections[sections[s].sh_link];
    const auto* symbols = reinterpret_cast<const Symbol*>(file.data() + sections[s].sh_offset);
    size_t count = sections[s].sh_size / sizeof(Symbol);
    for (size_t i = 0; i < count; ++i) {
      unsigned binding = symbols[i].st_info >> 4;
      if (symbols[i].st_shndx == SHN_UNDEF) continue;
      if (tableType == SHT_DYNSYM && binding != STB_GLOBAL && binding != STB_WEAK) continue;
      names.emplace_back(file.data() + strings.sh_offset + symbols[i].st_name);
    }
  }
  return names;
}

std::vector<std::string> definedSymbolsOf(const char* path, uint32_t tableType) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> file(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {"?"};
  if (file[EI_CLASS] == ELFCLASS64)
    return definedSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, tableType);
  return definedSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, tableType);
}

std::vector<std::string> exportsOf(const char* path) { return definedSymbolsOf(path, SHT_DYNSYM); }
#endif

TEST(ModuleExportsTest, TheLibraryExportsMcnMainOnly) {
#if defined(_WIN32)
  GTEST_SKIP() << "reads ELF symbol tables; the DLL's exports are checked by windows_tests";
#else
  EXPECT_EQ(exportsOf(harness::moduleLibraryPath()), std::vector<std::string>{"mcn_main"});
#endif
}

TEST_F(ModuleEntryTest, AnswersTheImageInformationAndCallsNoHostService) {
  host::LoadedLibrary library(harness::moduleLibraryPath());
  auto main = reinterpret_cast<ModuleMainEntry>(library.symbol("mcn_main"));
  ASSERT_NE(main, nullptr);
  host_.calls().clear();
  host_.clearUseFlags();
  const ImageInformation* first = main(host_.hostBlock(), 1);
  const ImageInformation* second = main(host_.hostBlock(), 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "the block is constant data of the module";
  EXPECT_TRUE(host_.calls().calls().empty());
  for (uint32_t vector = 0; vector < host::kVectorCount; ++vector)
    EXPECT_EQ(host_.useFlag(vector), 0) << vector;
}

TEST_F(ModuleEntryTest, KeepsTheHostBlockForLaterHostCalls) {
  host::BoundModule module(host_, harness::moduleSource());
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

// The module of this program is the library file, and the program itself
// defines none of the module's entries or its bound host block.
TEST(ModuleTestsProgramTest, LoadsTheLibraryAndLinksNoCopyOfTheModule) {
  const host::ModuleSource source = harness::moduleSource();
  EXPECT_TRUE(source.isLibrary());
  EXPECT_EQ(source.name(), harness::moduleLibraryPath());
#if defined(_WIN32)
  GTEST_SKIP() << "reads the program's own ELF symbol table";
#else
  const std::vector<std::string> symbols = definedSymbolsOf("/proc/self/exe", SHT_SYMTAB);
  ASSERT_FALSE(symbols.empty()) << "the program's symbol table";
  for (const std::string& symbol : symbols) {
    for (const char* moduleEntry : {"mcn_main", "DataSetU_MAIN", "DataSetClassNew",
                                    "bindHostBlock", "boundHostBlock"}) {
      EXPECT_EQ(symbol.find(moduleEntry), std::string::npos) << symbol;
    }
  }
#endif
}

}  // namespace
}  // namespace qor::test
