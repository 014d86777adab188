/*
 * Takes an open DataSet apart and checks what is given back, what other modules are told and what
 * is traced. Three ways lead to the same teardown: the Close method through the reference's gate,
 * the class delete, and a delete that is given the component. The fixture opens a DataSet and
 * keeps its reference, link block and class object, which are still examined when the component is
 * gone. Two helpers hold the expected counts before and after, so a test can make its call between
 * them or show that a refused call changed nothing.
 */
#include "4_binding/component_deletion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "1_host/link_block.h"
#include "4_binding/class_functions.h"
#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "host/contexts/component_references.h"
#include "host/format_service/format_service.h"
#include "host/modules/host_monitor.h"
#include "host/modules/sibling_modules.h"
#include "host/engine/table_engine.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/method_recorder.h"

namespace qor::test {
namespace {

using host::SiblingModules;

// An open DataSet with a container, taken down in the ways the class offers.
class ComponentDeletionTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
    // Taken while the DataSet is open, because a delete releases the component and the counts are
    // read through these pointers afterwards.
    reference_ = dataset().reference();
    link_ = reference_->linkBlock;
    classObject_ = dataset().classObject();
  }

  // Counts while the DataSet is open: the class object has the host's and
  // the component's, the reference the harness's, the component's and the
  // link block's, the container its own and the DataSet's.
  void expectOpenCounts() {
    EXPECT_EQ(classObject_->referenceCount, 2);
    EXPECT_EQ(reference_->referenceCount, 3);
    EXPECT_EQ(dataset().container().referenceCount(), 2);
    EXPECT_EQ(link_->backReference, reference_);
  }
  // Counts once the component is gone and the harness still holds its count.
  void expectDeletedCounts() {
    // Compared with the open state, the class object goes from 2 to 1, the reference from 3 to 1
    // as the component's and the link block's counts go, and the container from 2 to 1.
    EXPECT_EQ(classObject_->referenceCount, 1);
    EXPECT_EQ(reference_->referenceCount, 1);
    EXPECT_EQ(reference_->component, nullptr);
    EXPECT_EQ(link_->backReference, nullptr);
    EXPECT_EQ(dataset().container().referenceCount(), 1);
    EXPECT_EQ(dataset().container().departures(), std::vector<ComponentReference*>{reference_});
    EXPECT_EQ(host_.engine().openHandles(), 0);
    EXPECT_EQ(ctx_.objectCountAdjustments().back(), -1);
  }
  int32_t closeThroughGate() { return dataset().callGate<CloseMethod>(ctx_); }
  // iyoV1m1ClassDelete on the reference, without the harness's bookkeeping.
  int32_t classDelete() {
    auto remove =
        reinterpret_cast<ClassDeleteFunction>(classObject_->functionTable[kClassDelete]);
    return remove(classObject_, call(), reference_);
  }

  ComponentReference* reference_ = nullptr;
  LinkBlock* link_ = nullptr;
  ClassObject* classObject_ = nullptr;
};

TEST_F(ComponentDeletionTest, CloseGivesBackEveryCountTheDataSetHeld) {
  expectOpenCounts();
  // Saved before the close, which clears the reference's pointer to it; afterwards only the
  // address is looked up and nothing is read through it.
  Component* component = dataset().component();
  EXPECT_EQ(closeThroughGate(), 0);
  expectDeletedCounts();
  EXPECT_EQ(host_.poolHolding(component), nullptr) << "the component is released";
  EXPECT_TRUE(ctx_.destroyedReferences().empty()) << "the harness still holds its count";
  // Gives back the last count, from 1 to 0, and only this destroys the reference.
  dataset().releaseReference(ctx_);
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{reference_});
  EXPECT_EQ(host_.references().live(), 0);
}

TEST_F(ComponentDeletionTest, AfterCloseEveryEntryOfTheReferenceEndsEarly) {
  ASSERT_EQ(closeThroughGate(), 0);
  host_.setTraceSwitch(true);
  // Runs the check once per method type. Zeros will do as arguments, because the entry has to end
  // before the method is reached.
  forEachMethod(DataSetMethods{}, [&]<typename M>() {
    host_.clearTraceLines();
    EXPECT_EQ(callWithZeros(dataset().gate<M>(), reference_, call()), kResultNotEntered);
    ASSERT_FALSE(host_.traceLines().empty()) << M::kNumber;
    const std::string& early = host_.traceLines().back();
    // The entries spell the early return in two ways, and either is accepted at the start of the
    // line.
    EXPECT_TRUE(early.rfind("WOI COMPREF-RETURN (early) 8={compRef:", 0) == 0 ||
                early.rfind("WOI COMPREF-RETN (Early) 8={compRef:", 0) == 0)
        << early;
  });
  // Tracing stays on here: the interface and block gates answer the same code but must leave the
  // list empty.
  host_.clearTraceLines();
  int32_t length = 0;
  EXPECT_EQ(dataset().callInterfaceGate<RecordLengthGetMethod>(ctx_, 1, &length),
            kResultNotEntered);
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &length)};
  EXPECT_EQ(dataset().callBlock<RecordLengthGetMethod>(ctx_, 1, arguments), kResultNotEntered);
  EXPECT_TRUE(host_.traceLines().empty());
  EXPECT_EQ(reference_->lock.ownerNode, nullptr);
}

// Rows differ only in the call and in the count left over. After Close or the delete through the
// component the reference lives on with the harness's count of 1; after the class delete it is
// destroyed and must not be read.
TEST_F(ComponentDeletionTest, EveryDeletePathRunsTheTeardown) {
  struct Case {
    const char* path;
    int32_t (*remove)(harness::DataSetHarness&, host::HostContext&);
    int64_t referencesLeft;  // the class delete also gives back the harness's count
  };
  const Case cases[] = {
      {"Close", [](harness::DataSetHarness& d, host::HostContext& c) {
         return d.callGate<CloseMethod>(c);
       }, 1},
      {"class delete", [](harness::DataSetHarness& d, host::HostContext& c) {
         return d.deleteThroughClass(c);
       }, 0},
      {"through the component", [](harness::DataSetHarness& d, host::HostContext& c) {
         auto remove = reinterpret_cast<DeleteThroughComponentFunction>(
             d.classObject()->functionTable[kClassDeleteThroughComponent]);
         return remove(d.classObject(), c.get(), d.component());
       }, 1},
  };
  for (const Case& c : cases) {
    // Every row uses up its DataSet, so each needs a fresh one, and the pointers are taken before
    // the call removes the component.
    newDataSet();
    ASSERT_EQ(openPeople(), 0);
    ComponentReference* reference = dataset().reference();
    ClassObject* classObject = dataset().classObject();
    ctx_.endCall();
    EXPECT_EQ(c.remove(dataset(), ctx_), 0) << c.path;
    EXPECT_EQ(classObject->referenceCount, 1) << c.path;
    EXPECT_EQ(dataset().container().departures(), std::vector<ComponentReference*>{reference})
        << c.path;
    EXPECT_EQ(dataset().container().referenceCount(), 1) << c.path;
    EXPECT_EQ(host_.engine().openHandles(), 0) << c.path;
    EXPECT_EQ(host_.references().live(), c.referencesLeft) << c.path;
    if (c.referencesLeft != 0) {
      EXPECT_EQ(reference->referenceCount, 1) << c.path;
    }
    EXPECT_EQ(call()->memoryOwner, host_.callOwner().owner()) << c.path;
  }
}

// With a sibling handle of 0 only QORPECOM is told, with the reference as subject. With 0x4242
// QORPEBRG is told second, and its subject is the handle itself.
TEST_F(ComponentDeletionTest, SiblingsAreToldThroughTheMonitorsRegistry) {
  struct Case {
    uint32_t siblingHandle;
    std::vector<std::string> told;
  };
  for (const Case& c : {Case{0, {"QORPECOM"}}, Case{0x4242, {"QORPECOM", "QORPEBRG"}}}) {
    newDataSet();
    ASSERT_EQ(openPeople(), 0);
    ComponentReference* reference = dataset().reference();
    reference->siblingHandle = c.siblingHandle;
    host_.siblings().clear();
    ASSERT_EQ(dataset().callGate<CloseMethod>(ctx_), 0);
    const auto& notices = host_.siblings().notices();
    ASSERT_EQ(notices.size(), c.told.size());
    EXPECT_EQ(notices[0].module, "QORPECOM");
    EXPECT_EQ(notices[0].value, SiblingModules::kQorpecomValue);
    EXPECT_EQ(notices[0].ctx, call());
    EXPECT_EQ(notices[0].subject, reinterpret_cast<uintptr_t>(reference));
    if (c.told.size() == 2) {
      EXPECT_EQ(notices[1].module, "QORPEBRG");
      EXPECT_EQ(notices[1].value, SiblingModules::kQorpebrgValue);
      EXPECT_EQ(notices[1].subject, 0x4242u);
    }
    for (const auto& lookup : host_.moduleLookups())
      EXPECT_EQ(lookup.registry, host_.monitor().registry()) << lookup.name;
  }
}

TEST_F(ComponentDeletionTest, WithoutQorpebrgTheReferenceIsStillTakenDown) {
  host_.unregisterModule("QORPEBRG");
  // A handle other than 0 is what makes the close turn to QORPEBRG; with that module not
  // registered the notice is left out and the result stays 0.
  reference_->siblingHandle = 7;
  host_.siblings().clear();
  EXPECT_EQ(closeThroughGate(), 0);
  expectDeletedCounts();
  ASSERT_EQ(host_.siblings().notices().size(), 1u);
  EXPECT_EQ(host_.siblings().notices()[0].module, "QORPECOM");
}

TEST_F(ComponentDeletionTest, LinkAttachmentIsToldOnceWhileTheLinkHoldsItsCount) {
  host_.references().attachNotifier(reference_);
  EXPECT_EQ(closeThroughGate(), 0);
  EXPECT_EQ(host_.references().notifications(), std::vector<LinkBlock*>{link_});
  // A second destruction finds no back reference: no handler, no count.
  int32_t count = reference_->referenceCount;
  destroyLinkBlock(call(), link_);
  EXPECT_EQ(host_.references().notifications().size(), 1u);
  EXPECT_EQ(reference_->referenceCount, count);
}

// The refusal comes before anything is given back, so the code 3 comes out of all three ways with
// the counts, the container and the state as they were.
TEST_F(ComponentDeletionTest, RefusedDeleteLeavesTheDataSetOpen) {
  constexpr int32_t kRefusal = 3;
  ctx_.setBeginDeleteResult(kRefusal);
  EXPECT_EQ(closeThroughGate(), kRefusal);
  expectOpenCounts();
  EXPECT_EQ(dataset().deleteThroughClass(ctx_), kRefusal);
  expectOpenCounts();
  EXPECT_EQ(reference_->lock.ownerNode, nullptr) << "the class delete released its lock";
  EXPECT_EQ(dataset().deleteThroughComponent(ctx_), kRefusal);
  expectOpenCounts();
  EXPECT_TRUE(dataset().container().departures().empty());
  EXPECT_NE(dataset().state(), nullptr);
  ctx_.setBeginDeleteResult(0);
}

// Two things keep the class delete from entering: a reference without a component, and a lock
// whose status is not 0. In the second case that status, 77 here, also ends up in the call.
TEST_F(ComponentDeletionTest, ClassDeleteIsNotEnteredWithoutLockOrComponent) {
  host_.setTraceSwitch(true);
  // A refusal would show if beginComponentDelete were called.
  ctx_.setBeginDeleteResult(3);
  Component* component = reference_->component;
  reference_->component = nullptr;
  EXPECT_EQ(classDelete(), kResultNotEntered);
  EXPECT_EQ(reference_->lock.ownerNode, nullptr);
  reference_->component = component;

  reference_->lock.status = 77;
  EXPECT_EQ(classDelete(), kResultNotEntered);
  EXPECT_EQ(call()->status, 77);
  reference_->lock.status = 0;

  EXPECT_EQ(host_.traceLines(),
            std::vector<std::string>(2, "WOI RETURN 8=iyoV1m1ClassDelete: failed to enter method"));
  expectOpenCounts();
  ctx_.setBeginDeleteResult(0);
}

// Swaps in a copy of the method table whose destructor slot notes the owner and the lock, then
// runs the real destructor. The variables are static because a lambda used as a function pointer
// cannot capture.
TEST_F(ComponentDeletionTest, ClassDeleteRunsUnderTheLockWithTheComponentsOwner) {
  static MemoryOwner* ownerDuringDelete;
  static LockNode* lockDuringDelete;
  static CompDtorEntry realDestructor;
  std::array<HostEntry, kMethodCount + 1> table{};
  for (int i = 0; i <= kMethodCount; ++i) table[i] = dataset().component()->methodTable[i];
  // Read before the slot is overwritten; otherwise the replacement would call itself without end.
  realDestructor = reinterpret_cast<CompDtorEntry>(table[kCompDtorEntry]);
  table[kCompDtorEntry] =
      reinterpret_cast<HostEntry>(+[](Component* component, CallContext* ctx) -> int32_t {
        ownerDuringDelete = ctx->memoryOwner;
        lockDuringDelete = component->reference->lock.ownerNode;
        return realDestructor(component, ctx);
      });
  dataset().component()->methodTable = table.data();
  // A second owner makes the caller's differ from the component's, so the test can tell that the
  // delete switches owners and puts the caller's back.
  host::HostOwner& other = host_.makeOwner("caller");
  call()->memoryOwner = other.owner();
  MemoryOwner* componentOwner = dataset().component()->owner;
  EXPECT_EQ(dataset().deleteThroughClass(ctx_), 0);
  EXPECT_EQ(ownerDuringDelete, componentOwner);
  EXPECT_NE(lockDuringDelete, nullptr);
  EXPECT_EQ(call()->memoryOwner, other.owner());
  EXPECT_EQ(ctx_.destroyedReferences(), std::vector<ComponentReference*>{reference_});
  call()->memoryOwner = host_.callOwner().owner();
}

// The real destructor does its work and only the answer is changed to 7. The gate returns that 7,
// yet the deletion is complete: a failure code from the destructor does not stop the counts from
// being given back.
TEST_F(ComponentDeletionTest, DeleteFuncAnswersTheDestructorsFailure) {
  static CompDtorEntry realDestructor;
  std::array<HostEntry, kMethodCount + 1> table{};
  for (int i = 0; i <= kMethodCount; ++i) table[i] = dataset().component()->methodTable[i];
  realDestructor = reinterpret_cast<CompDtorEntry>(table[kCompDtorEntry]);
  table[kCompDtorEntry] =
      reinterpret_cast<HostEntry>(+[](Component* component, CallContext* ctx) -> int32_t {
        realDestructor(component, ctx);
        return 7;
      });
  dataset().component()->methodTable = table.data();
  EXPECT_EQ(closeThroughGate(), 7);
  expectDeletedCounts();
}

// Fixes the order of the steps: the destructor's lines lie inside those of the delete function,
// and the class object's count drops to 1 after the destructor has returned.
TEST_F(ComponentDeletionTest, TraceOfADeletion) {
  host_.setTraceSwitch(true);
  Component* component = dataset().component();
  ASSERT_EQ(dataset().deleteThroughComponent(ctx_), 0);
  auto shown = [](const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", trace::address(p));
    return std::string(text);
  };
  std::string comp = shown(component);
  const std::vector<std::string> expected = {
      "WOI ENTRY {" + comp + "}->DataSetDeleteFunc()",
      "WOI ENTRY DataSet {" + comp + "}->CompDtor()",
      "WOI RETURN DataSet 0={" + comp + "}->CompDtor()",
      "WOI CLASS-REFCNT DataSet {" + shown(classObject_) + "}->Release(): new-refcnt=1",
      "WOI RETURN 0={" + comp + "}->DataSetDeleteFunc()",
  };
  EXPECT_EQ(host_.traceLines(), expected);
}

}  // namespace
}  // namespace qor::test
