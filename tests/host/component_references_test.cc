/*
 * Checks how component references are made, recorded and destroyed through the context functions
 * and the host's reference store. Creating one fills the reference, links it with its component in
 * both directions and enters it in the store; destroying it gives back its storage and that of its
 * link block. The tests create through one helper and destroy by hand, then compare the store's
 * and the host's counts.
 */
#include "host/contexts/component_references.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_host/class_object.h"
#include "host/runtime/container_object.h"
#include "tests/support/host_fixture.h"

namespace qor::host {
namespace {

class ComponentReferencesTest : public test::HostFixture {
 protected:
  ReferenceStore& store() { return host_.references(); }
  // Passes the status through raw() so that it can be compared with plain numbers, such as the
  // refusal 77 below.
  int32_t create(ComponentReference** out) {
    return raw(context::createComponentReference(&component_, call(), out));
  }
  Component component_{};
};

// The component needs its class object beforehand, because creation copies that pointer into the
// reference.
TEST_F(ComponentReferencesTest, MadeReferenceIsCountedFreeAndKnowsItsComponent) {
  ClassObject classObject{};
  component_.classObject = &classObject;
  ComponentReference* reference = nullptr;
  ASSERT_EQ(create(&reference), 0);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(std::string(reference->eye, 4), "CREF");
  EXPECT_EQ(reference->referenceCount, 1);
  EXPECT_EQ(reference->lock.eye, kFastLockEye);
  EXPECT_EQ(reference->lock.status, 0);
  EXPECT_EQ(reference->lock.ownerNode, nullptr);
  EXPECT_EQ(reference->component, &component_);
  EXPECT_EQ(reference->pClassObject, &classObject);
  EXPECT_EQ(reference->linkBlock, nullptr);
  EXPECT_EQ(reference->siblingHandle, 0u);
  EXPECT_EQ(component_.reference, reference);
  EXPECT_TRUE(store().madeHere(reference));
  EXPECT_TRUE(store().owner().pool().owns(reference));
  EXPECT_EQ(context::destroyComponentReference(call(), reference), 0);
  EXPECT_EQ(store().live(), 0);
}

// The first creation finds no free lock node and adds one; the second finds it and adds none, so
// one node is made for two references.
TEST_F(ComponentReferencesTest, AnEmptyFreeListGetsOneNode) {
  ComponentReference* first = nullptr;
  ComponentReference* second = nullptr;
  ASSERT_EQ(create(&first), 0);
  EXPECT_EQ(host_.freeLockNodes(), 1);
  ASSERT_EQ(create(&second), 0);
  EXPECT_EQ(host_.freeLockNodes(), 1) << "a list with a node is left alone";
  EXPECT_EQ(host_.lockNodesMade(), 1);
  context::destroyComponentReference(call(), first);
  context::destroyComponentReference(call(), second);
}

TEST_F(ComponentReferencesTest, DestroyReclaimsTheLinkBlockWithTheReference) {
  ComponentReference* reference = nullptr;
  ASSERT_EQ(create(&reference), 0);
  // The block comes from the call owner's pool with plain flags, and the empty misuse list shows
  // that destroy returns it by matching rules.
  reference->linkBlock = static_cast<LinkBlock*>(
      poolAllocate(host_.callOwner().owner()->pool, sizeof(LinkBlock), kPoolPlain));
  EXPECT_EQ(context::destroyComponentReference(call(), reference), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
  EXPECT_TRUE(host_.poolMisuse().empty());
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{reference});
}

// A container's reference was not made by the store, so destroy reports success and notes the call
// but frees and changes nothing.
TEST_F(ComponentReferencesTest, OtherObjectsAreOnlyRecorded) {
  ContainerObject container;
  EXPECT_EQ(context::destroyComponentReference(call(), container.reference()), 0);
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{container.reference()});
  EXPECT_EQ(std::string(container.reference()->eye, 4), "CREF") << "left as it was";
}

TEST_F(ComponentReferencesTest, NoStorageOrARefusalStoresNothing) {
  struct Case {
    bool noStorage;
    int32_t refusal;
    int32_t result;
  };
  for (const Case& c : {Case{true, 0, raw(kResultNoStorage)}, Case{false, 77, 77}}) {
    if (c.noStorage) host_.allocationPlan().failNth(1);
    store().setCreateResult(c.refusal);
    // Only a marker to compare with and never followed: a failed creation must leave the caller's
    // variable unwritten, not cleared.
    ComponentReference* untouched = reinterpret_cast<ComponentReference*>(0x10);
    ComponentReference* reference = untouched;
    EXPECT_EQ(create(&reference), c.result);
    // Both causes are lifted after each case so that the next one fails for its own reason alone.
    host_.allocationPlan().clear();
    store().setCreateResult(0);
    EXPECT_EQ(reference, untouched);
    EXPECT_EQ(component_.reference, nullptr);
    EXPECT_EQ(store().live(), 0);
    EXPECT_EQ(host_.liveBlocks(), 0);
  }
}

TEST_F(ComponentReferencesTest, AttachedNotifierRecordsEachNotice) {
  ComponentReference* reference = nullptr;
  ASSERT_EQ(create(&reference), 0);
  LinkBlock link{};
  reference->linkBlock = &link;
  store().attachNotifier(reference);
  ASSERT_NE(link.attachment, nullptr);
  ASSERT_NE(link.attachment->notify, nullptr);
  link.attachment->notify(&link);
  EXPECT_EQ(store().notifications(), std::vector<LinkBlock*>{&link});
  // The link block is a local variable, so it must be unhooked before destroy, which would
  // otherwise release it to a pool.
  reference->linkBlock = nullptr;
  context::destroyComponentReference(call(), reference);
}

}  // namespace
}  // namespace qor::host
