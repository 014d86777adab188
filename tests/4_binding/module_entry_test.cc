#include "4_binding/image_information.h"
#include "4_binding/module_entry.h"

#include <gtest/gtest.h>

#include "4_binding/class_entry.h"
#include "harness/dataset_harness.h"
#include "harness/module_source.h"
#include "host/modules/bound_module.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

using ModuleEntryTest = HostFixture;

TEST_F(ModuleEntryTest, BindsTheHostBlockAndKeepsTheHostValue) {
  const ImageInformation* image = mcn_main(host_.hostBlock(), 0xC0FFEE);
  EXPECT_EQ(image, imageInformation());
  EXPECT_EQ(boundHostBlock(), host_.hostBlock());
  EXPECT_EQ(boundHostValue(), 0xC0FFEEu);
}

// The program holds one copy of the module: the host binds the linked
// mcn_main, and what that binding reaches is what the direct calls use.
TEST_F(ModuleEntryTest, TheHostBindsTheCopyTheTestsCallDirectly) {
  const host::ModuleSource source = harness::moduleSource();
  ASSERT_FALSE(source.isLibrary());
  EXPECT_EQ(source.linkedEntry(), &mcn_main);

  mcn_main(nullptr, 0);
  host::BoundModule module(host_, source, 0x1234);
  EXPECT_EQ(module.mainEntry(), &mcn_main);
  EXPECT_EQ(boundHostBlock(), host_.hostBlock());
  EXPECT_EQ(boundHostValue(), 0x1234u);
  EXPECT_EQ(module.image(), imageInformation());
  EXPECT_EQ(module.classEntry(), &DataSetU_MAIN);
}

// A DataSet the harness makes runs on the same copy: its gates are in the
// class data the linked class entry built.
TEST_F(ModuleEntryTest, TheHarnessesDataSetRunsOnTheLinkedCopy) {
  host::HostOwner& owner = host_.makeOwner("one copy");
  harness::DataSetHarness dataset(owner);
  EXPECT_EQ(dataset.module().classEntry(), &DataSetU_MAIN);
  EXPECT_EQ(boundHostBlock(), host_.hostBlock());
  EXPECT_EQ(dataset.classData()->termClassData, &DataSetTermClassData);
}

}  // namespace
}  // namespace qor::test
