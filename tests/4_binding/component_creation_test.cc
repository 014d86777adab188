/*
 * Creates DataSet components through a class object and checks the fields, the counts, the trace
 * line and the undoing of a creation that fails. The fixture loads a module, builds the class from
 * it and creates on its own call context. References in made_ are deleted by TearDown while class
 * and module still exist. The failure tests make one allocation or host call fail at a time, then
 * compare live blocks and counts with those from before.
 */
#include "4_binding/component_creation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "1_host/class_ids.h"
#include "1_host/link_block.h"
#include "2_framework/trace_line.h"
#include "3_dataset/dataset_state.h"
#include "harness/dataset_harness.h"
#include "host/modules/bound_module.h"
#include "host/contexts/component_references.h"
#include "host/modules/host_class.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// DataSetClassNew of the bound module, called through the class object.
class ComponentCreationTest : public HostFixture {
 protected:
  void SetUp() override {
    // The order is fixed: the module needs a host that is ready, and the class needs the loaded
    // module.
    HostFixture::SetUp();
    module_.emplace(host_, harness::moduleSource());
    class_.emplace(host_.monitor(), host_.classInformation(), *module_);
  }
  void TearDown() override {
    // Components go first, since deleting one calls a function of the class object; then the
    // class, then the module it was built from.
    for (ComponentReference* reference : made_) deleteComponent(reference);
    class_.reset();
    module_.reset();
    HostFixture::TearDown();
  }

  ClassObject* classObject() { return class_->classObject(); }
  int32_t create(ComponentReference** out) { return class_->newComponent(call(), out); }
  ComponentReference* created() {
    ComponentReference* reference = nullptr;
    EXPECT_EQ(create(&reference), 0);
    made_.push_back(reference);
    return reference;
  }
  // The class delete, which also gives back the creator's count.
  void deleteComponent(ComponentReference* reference) {
    EXPECT_EQ(class_->classFunction<ClassDeleteFunction>(kClassDelete)(classObject(), call(),
                                                                      reference),
              0);
  }
  host::CountedPool& callPool() { return host_.callOwner().pool(); }

  std::optional<host::BoundModule> module_;
  std::optional<host::HostClass> class_;
  std::vector<ComponentReference*> made_;
};

// The thread record 0x66 with bytes 7 and 8 is what the tag must show: identifier 0x66, length 2,
// and the bytes in a block of the call owner's pool.
TEST_F(ComponentCreationTest, ComponentFieldsInOrder) {
  host_.setThreadRecord(0x66, {7, 8});
  ComponentReference* reference = created();
  Component* component = reference->component;
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->methodTable, class_->classData()->componentMethodTable);
  EXPECT_EQ(std::string(component->eye, 4), "COMP");
  EXPECT_TRUE(sameGuid(component->classId, IYO_V1M1_CLSID));
  EXPECT_EQ(component->classObject, classObject());
  EXPECT_EQ(component->owner, host_.callOwner().owner());
  EXPECT_EQ(component->pool, host_.callOwner().owner()->pool);
  EXPECT_EQ(component->emptyWord, 0u);
  EXPECT_EQ(component->creatorTag.identifier, 0x66u);
  ASSERT_EQ(component->creatorTag.length, 2);
  EXPECT_EQ(component->creatorTag.bytes[1], 8);
  EXPECT_TRUE(callPool().owns(component->creatorTag.bytes));
  EXPECT_EQ(component->reference, reference);
  for (uint32_t word : component->emptyWords) EXPECT_EQ(word, 0u);
  EXPECT_EQ(callPool().blockSize(component), static_cast<int32_t>(sizeof(Component)));
  EXPECT_EQ(callPool().blockFlags(component), kPoolPlain);
}

TEST_F(ComponentCreationTest, StateStartsClearedFromTheOwnersPool) {
  Component* component = created()->component;
  DataSetState* state = component->state;
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(callPool().blockFlags(state), kPoolCleared);
  // Comparing raw bytes covers padding and fields added later, which a check field by field would
  // miss.
  std::vector<uint8_t> bytes(sizeof(DataSetState));
  std::memcpy(bytes.data(), state, bytes.size());
  EXPECT_EQ(bytes, std::vector<uint8_t>(sizeof(DataSetState), 0));
}

TEST_F(ComponentCreationTest, ReferenceCarriesTheCallersCountAndTwoMore) {
  ComponentReference* reference = created();
  EXPECT_EQ(std::string(reference->eye, 4), "CREF");
  EXPECT_EQ(reference->referenceCount, 3) << "the caller's, the component's, the link block's";
  EXPECT_EQ(reference->pClassObject, classObject());
  // The class object starts at 1, the host's own count, and the component adds one.
  EXPECT_EQ(classObject()->referenceCount, 2);
  LinkBlock* link = reference->linkBlock;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->backReference, reference);
  EXPECT_EQ(link->attachment, nullptr);
  EXPECT_EQ(callPool().blockSize(link), static_cast<int32_t>(sizeof(LinkBlock)));
  EXPECT_EQ(ctx_.objectCountAdjustments(), std::vector<int32_t>{1});
}

TEST_F(ComponentCreationTest, TraceNamesTheClassObjectComponentAndReference) {
  host_.setTraceSwitch(true);
  ComponentReference* reference = created();
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "WOI RETURN WOIOK={%x}->DataSetClassNew(): new-comp={%x}, new-compref={%x}",
                trace::address(classObject()), trace::address(reference->component),
                trace::address(reference));
  ASSERT_EQ(host_.traceLines().size(), 2u);
  EXPECT_EQ(host_.traceLines()[1], expected);
}

// The sweep fails one allocation per attempt and moves on until an attempt succeeds. The tag gets
// three bytes so that copying them is one of the allocations.
TEST_F(ComponentCreationTest, NoStorageUndoesEverythingAndStoresNothing) {
  host_.setThreadRecord(0x66, {7, 8, 9});
  host_.setTraceSwitch(true);
  // A marker, not a real reference: starting from null could not tell an untouched output from one
  // set to null.
  ComponentReference* stored = reinterpret_cast<ComponentReference*>(0x5678);
  int32_t result = 0;
  int64_t failures = runAllocationSweep(host_, {
      .arrange =
          [&] {
            ctx_.endCall();
            // A failed attempt can leave its code in the status, so it is cleared before the next
            // one.
            call()->status = 0;
            host_.clearTraceLines();
          },
      .act = [&] { result = create(&stored); },
      .check =
          [&](const AllocationAttempt& attempt) {
            EXPECT_EQ(result, kResultNoStorage) << attempt.failedAllocation;
            EXPECT_EQ(stored, reinterpret_cast<ComponentReference*>(0x5678));
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
            EXPECT_EQ(classObject()->referenceCount, 1);
            EXPECT_EQ(host_.references().live(), 0);
            EXPECT_EQ(host_.traceLines().back().rfind("WOI RETURN 80000803={", 0), 0u);
          },
  });
  // The component, the tag copy, the host's reference, the link block, the state.
  EXPECT_EQ(failures, 5);
  // Stops here if the last attempt failed, since stored would still be the marker and TearDown
  // would hand it to the class delete.
  ASSERT_EQ(result, 0);
  made_.push_back(stored);
}

// Each row says what the nth failing allocation leaves on the context. The host's reference
// already exists when allocation 4 or 5 fails, so those rows expect one destroyed reference. Row 3
// leaves the status 0, though the call still returns no storage.
TEST_F(ComponentCreationTest, NoStorageIsRaisedExceptWhenTheHostsReferenceFails) {
  struct Case {
    int64_t failedAllocation;
    std::vector<int32_t> raised;
    std::vector<int32_t> adjustments;
    size_t destroyed;
  };
  const std::vector<Case> cases = {
      {1, {raw(kResultNoStorage)}, {0}, 0},  // the component
      {2, {raw(kResultNoStorage)}, {}, 0},   // the tag copy
      {3, {}, {}, 0},                   // the host's reference: its code as it gave it
      {4, {raw(kResultNoStorage)}, {}, 1},   // the link block
      {5, {raw(kResultNoStorage)}, {}, 1},   // the state
  };
  host_.setThreadRecord(0x66, {7});
  for (const Case& c : cases) {
    // A new context per row keeps codes and adjustments from adding up. It is made before the
    // failure is armed, so its own allocations do not count.
    host::HostContext ctx(host_);
    host_.allocationPlan().failNth(c.failedAllocation);
    ComponentReference* stored = nullptr;
    EXPECT_EQ(class_->newComponent(ctx.get(), &stored), kResultNoStorage);
    host_.allocationPlan().clear();
    EXPECT_EQ(ctx.raisedCodes(), c.raised) << c.failedAllocation;
    EXPECT_EQ(ctx->status, c.raised.empty() ? 0 : raw(kResultNoStorage));
    EXPECT_EQ(ctx.objectCountAdjustments(), c.adjustments) << c.failedAllocation;
    EXPECT_EQ(ctx.destroyedReferences().size(), c.destroyed) << c.failedAllocation;
  }
}

// The host's refusal is returned unchanged and not raised on the context. The component made
// before it is released again, as the unchanged block count shows.
TEST_F(ComponentCreationTest, RefusedReferenceEndsWithTheHostsCode) {
  constexpr int32_t kRefusal = static_cast<int32_t>(0x8001F977);
  host_.references().setCreateResult(kRefusal);
  ComponentReference* stored = nullptr;
  int64_t before = host_.liveBlocks();
  EXPECT_EQ(create(&stored), kRefusal);
  EXPECT_EQ(stored, nullptr);
  EXPECT_TRUE(ctx_.raisedCodes().empty());
  EXPECT_EQ(host_.liveBlocks(), before);
  EXPECT_EQ(classObject()->referenceCount, 1);
  host_.references().setCreateResult(0);
}

// A failing thread record does not stop the creation: created() still expects 0, and the tag stays
// empty.
TEST_F(ComponentCreationTest, RefusedThreadRecordLeavesTheTagEmpty) {
  host_.setThreadRecordResult(9);
  Component* component = created()->component;
  EXPECT_EQ(component->creatorTag.identifier, 0u);
  EXPECT_EQ(component->creatorTag.length, 0);
  EXPECT_EQ(component->creatorTag.bytes, nullptr);
}

}  // namespace
}  // namespace qor::test
