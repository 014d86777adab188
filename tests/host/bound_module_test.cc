/*
 * Checks how a BoundModule is built from a ModuleSource: its constructor calls the module's main
 * entry with the host block and a value, then takes the image information, module table and class
 * entry from the answer. The test entry records its arguments in a global and returns the image
 * chosen by the test, so SetUp must reset that global before each test. Sources without an entry,
 * image, table or loadable library must abort with a message naming the module.
 */
#include "host/modules/bound_module.h"

#include <gtest/gtest.h>

#include "host/modules/module_source.h"
#include "host/host.h"

namespace qor::host {
namespace {

// A module entry of the test's own: records how the host called it and
// answers the image information the test chose.
struct EntryRecord {
  HostBlock* hostBlock = nullptr;
  uint32_t hostValue = 0;
  int calls = 0;
  const ImageInformation* answer = nullptr;
};
// Global because recordingEntry must be a plain function and gets no pointer to the test.
EntryRecord g_entry;

const ImageInformation* recordingEntry(HostBlock* hostBlock, uint32_t hostValue) {
  g_entry.hostBlock = hostBlock;
  g_entry.hostValue = hostValue;
  ++g_entry.calls;
  return g_entry.answer;
}

int32_t noClassEntry(uint32_t, ClassDataRequest*) { return 0; }

class BoundModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_entry = EntryRecord{};
    table_.classEntry = &noClassEntry;
    tables_[0] = &table_;
    image_.moduleTables = tables_;
    g_entry.answer = &image_;
  }

  Host host_;
  ModuleTable table_{};
  const ModuleTable* tables_[2] = {nullptr, nullptr};
  ImageInformation image_{};
};

TEST_F(BoundModuleTest, ALinkedEntryIsBoundWithTheHostBlockAndValue) {
  BoundModule module(host_, ModuleSource::linked(&recordingEntry, "test module"), 0x77);
  EXPECT_EQ(g_entry.calls, 1);
  EXPECT_EQ(g_entry.hostBlock, host_.hostBlock());
  EXPECT_EQ(g_entry.hostValue, 0x77u);
  EXPECT_EQ(module.name(), "test module");
  EXPECT_EQ(module.mainEntry(), &recordingEntry);
  EXPECT_EQ(module.image(), &image_);
  EXPECT_EQ(module.moduleTable(), &table_);
  EXPECT_EQ(module.classEntry(), &noClassEntry);
}

TEST_F(BoundModuleTest, TheSourceSaysWhereTheModuleIs) {
  ModuleSource file = ModuleSource::library("/some/where/qoryhr2.so");
  EXPECT_TRUE(file.isLibrary());
  EXPECT_EQ(file.name(), "/some/where/qoryhr2.so");
  EXPECT_EQ(file.linkedEntry(), nullptr);
  ModuleSource linked = ModuleSource::linked(&recordingEntry, "linked");
  EXPECT_FALSE(linked.isLibrary());
  EXPECT_EQ(linked.linkedEntry(), &recordingEntry);
}

using BoundModuleDeathTest = BoundModuleTest;

// Every source fails with the same reports, naming the module.
TEST_F(BoundModuleDeathTest, FailuresAbortWithTheModulesName) {
  // The statement runs in a child process, so the abort does not end the test and each case can go
  // on changing the image in the parent.
  EXPECT_DEATH(BoundModule module(host_, ModuleSource::linked(nullptr, "entryless")),
               "host: entryless: no mcn_main");
  g_entry.answer = nullptr;
  EXPECT_DEATH(BoundModule module(host_, ModuleSource::linked(&recordingEntry, "imageless")),
               "host: imageless: image information without a module table");
  g_entry.answer = &image_;
  // The image itself is present again; only its first table is missing, and that gives the same
  // message as no image.
  tables_[0] = nullptr;
  EXPECT_DEATH(BoundModule module(host_, ModuleSource::linked(&recordingEntry, "tableless")),
               "host: tableless: image information without a module table");
  EXPECT_DEATH(BoundModule module(host_, ModuleSource::library("/no/such/qoryhr2.so")),
               "cannot load /no/such/qoryhr2.so");
}

}  // namespace
}  // namespace qor::host
