/*
 * Calls a DataSet's methods the way a host does, by reference gates, interface gates and
 * call-block entries, and checks where each call lands and what happens to the caller's context.
 * The fixture swaps the component's method table for one that records, so a test can compare the
 * lock owner, memory owner and member entries seen inside a call with those left after it. The
 * recorded calls and the result to return are static state, so tests clear or set them before the
 * call they measure. Later tests cover refusals, where no method may run, and reference counting
 * through call blocks.
 */
#include "4_binding/gates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "1_host/class_data.h"
#include "4_binding/call_block_entries.h"
#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "host/modules/class_information.h"
#include "host/contexts/component_references.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/method_recorder.h"

namespace qor::test {
namespace {

// A DataSet whose method table records the calls that reach it.
class GatesTest : public DataSetFixture {
 protected:
  // The recorder is shared by all tests, so calls or a result left by an earlier one must go
  // before anything is measured. Recording comes last because it needs the component that
  // newDataSet() makes.
  void SetUp() override {
    DataSetFixture::SetUp();
    newDataSet();
    MethodRecorder::calls().clear();
    MethodRecorder::result() = 0;
    recordIn(dataset());
  }
  void TearDown() override {
    // The saved tables go back while the harnesses still exist: replaced_ holds plain pointers,
    // one of which may point into other_, so this loop must run before other_.reset(). A harness
    // that has no component any more is skipped.
    for (auto& [harness, table] : replaced_)
      if (harness->component() != nullptr) harness->component()->methodTable = table;
    replaced_.clear();
    other_.reset();
    DataSetFixture::TearDown();
  }

  // Call this once per harness. A second call would save the recording table as the original one,
  // and TearDown would then leave it in place. Each call also refills the single table_, so all
  // recording components share the same array.
  void recordIn(harness::DataSetHarness& harness) {
    table_ = recordingTable(harness.classData(), DataSetMethods{});
    replaced_.push_back({&harness, harness.component()->methodTable});
    harness.component()->methodTable = table_.data();
  }

  // The fixture's DataSet with its class's own methods again.
  void useRealMethods() { component()->methodTable = dataset().classData()->componentMethodTable; }

  // A DataSet whose component comes from an owner other than the context's.
  harness::DataSetHarness& otherOwnersDataSet() {
    other_.emplace(host_.makeOwner("dataset"));
    recordIn(*other_);
    return *other_;
  }

  const MemberDescriptor* classMember(int entry) {
    return host_.classInformation().classMember(entry);
  }
  const MemberDescriptor* interfaceMember(int interfaceNumber, int entry) {
    return host_.classInformation().interfaceMember(interfaceNumber, entry);
  }
  std::vector<int> methodsCalled() {
    std::vector<int> methods;
    for (const RecordedCall& call : MethodRecorder::calls()) methods.push_back(call.method);
    return methods;
  }

  // Components point straight into this array while they record, so it has to stay in place until
  // TearDown has detached them.
  std::array<HostEntry, kMethodCount + 1> table_{};
  std::vector<std::pair<harness::DataSetHarness*, const HostEntry*>> replaced_;
  std::optional<harness::DataSetHarness> other_;
};

// Which entry reaches which method -------------------------------------------

TEST_F(GatesTest, EachGateReachesItsOwnMethodWithTheReferenceLocked) {
  // The lambda runs once for each method type. Zeros do as arguments because the recording table,
  // not the real method, receives the call.
  forEachMethod(DataSetMethods{}, [&]<typename M>() {
    MethodRecorder::calls().clear();
    EXPECT_EQ(callWithZeros(dataset().gate<M>(), dataset().reference(), call()), 0);
    // A failed ASSERT leaves just this lambda, and it keeps the index [0] below from reading an
    // empty list.
    ASSERT_EQ(methodsCalled(), std::vector<int>{M::kNumber});
    EXPECT_EQ(MethodRecorder::calls()[0].component, component());
    EXPECT_NE(MethodRecorder::calls()[0].lockOwner, nullptr) << M::kNumber;
  });
  EXPECT_EQ(dataset().reference()->lock.ownerNode, nullptr) << "every gate released its lock";
}

TEST_F(GatesTest, EachInterfaceGateReachesItsMethodAsAMemberOfItsInterface) {
  struct Case {
    int interfaceNumber;
    int lastMethod;
    int32_t level;
  };
  for (const Case& c : {Case{0, kV1M0LastMethod, 1}, Case{1, kV1M1LastMethod, 2}}) {
    forEachMethod(ClientMethods{}, [&]<typename M>() {
      // The two interfaces state their own last method number, so a method beyond it is not looked
      // up in that interface. The return ends this one visit, not the loop over the interfaces.
      if (M::kNumber > c.lastMethod) return;
      MethodRecorder::calls().clear();
      EXPECT_EQ(callWithZeros(dataset().interfaceGate<M>(c.interfaceNumber), dataset().handle(),
                              call()),
                0);
      ASSERT_EQ(methodsCalled(), std::vector<int>{M::kNumber});
      const RecordedCall& seen = MethodRecorder::calls()[0];
      // A method has two separate indexes, one among the interface's members and one among the
      // class's, and an interface gate must set both entries in the context.
      EXPECT_EQ(seen.interfaceMember, interfaceMember(c.interfaceNumber, M::kInterfaceMember));
      EXPECT_EQ(seen.interfaceMember->interface->level, c.level);
      EXPECT_EQ(seen.classMember, classMember(M::kClassMember));
      EXPECT_NE(seen.lockOwner, nullptr);
    });
  }
}

TEST_F(GatesTest, EachCallBlockEntrySitsTwoPlacesAfterItsMethodNumber) {
  forEachMethod(ClientMethods{}, [&]<typename M>() {
    MethodRecorder::calls().clear();
    std::vector<CallArgument> zeros = zeroArguments<M>();
    EXPECT_EQ(dataset().callBlock<M>(ctx_, 1, zeros), 0);
    ASSERT_EQ(methodsCalled(), std::vector<int>{M::kNumber});
    EXPECT_EQ(MethodRecorder::calls()[0].lockOwner, nullptr) << "call-block entries take no lock";
  });
  // With the shift of two, places 2 and 3 would belong to method numbers 0 and 1, which have no
  // call-block entry.
  EXPECT_EQ(dataset().classData()->callBlockTable[2], nullptr);
  EXPECT_EQ(dataset().classData()->callBlockTable[3], nullptr);
}

TEST_F(GatesTest, CallBlockEntriesRefuseAnArgumentOfAnotherKind) {
  forEachMethod(ClientMethods{}, [&]<typename M>() {
    // Spoils one argument at a time while the others keep their proper kinds, so a check that
    // skips any position shows up. Methods without arguments pass through with nothing to test.
    for (int32_t wrong = 0; wrong < kArity<M>; ++wrong) {
      MethodRecorder::calls().clear();
      std::vector<CallArgument> arguments = zeroArguments<M>();
      arguments[static_cast<size_t>(wrong)].argumentKind = kArgumentIntIn + 100;
      EXPECT_EQ(dataset().callBlock<M>(ctx_, 1, arguments), kResultOutOfRange)
          << M::kDescription.name << " argument " << wrong;
      EXPECT_TRUE(MethodRecorder::calls().empty());
    }
  });
}

TEST_F(GatesTest, CallBlockEntriesReadShortArgumentsAsSixteenBitsWidenedWithTheirSign) {
  // The host fills only the low half of a 16-bit argument's word; the rest
  // is whatever was there before.
  auto alter = [&]<typename M>() {
    MethodRecorder::calls().clear();
    std::vector<CallArgument> arguments = zeroArguments<M>();
    // Only the low halves count: 0x0005 gives 5, 0xFFFE gives -2, 0x0007 gives 7, and -65536 is
    // 0xFFFF0000, whose low half gives 0. An entry that passed the whole word would fail on each
    // of them.
    const int32_t words[] = {0x12340005, static_cast<int32_t>(0xABCDFFFE), 0x00010007, -65536};
    for (size_t i = 0, k = 0; i < arguments.size(); ++i) {
      // The index k moves only on short arguments, so the words reach them in order whatever other
      // kinds stand between. There are four words, so a method tested here may have at most four
      // short arguments.
      if (arguments[i].argumentKind == kArgumentShortIn) arguments[i].value.int32 = words[k++];
    }
    EXPECT_EQ(dataset().callBlock<M>(ctx_, 1, arguments), 0);
    ASSERT_EQ(MethodRecorder::calls().size(), 1u);
    EXPECT_EQ(MethodRecorder::calls()[0].numbers, (std::vector<int32_t>{5, -2, 7, 0}))
        << M::kDescription.name;
  };
  // The lambda's type parameter cannot be deduced from a call without arguments, so operator() is
  // named to state it.
  alter.template operator()<AlterColumnDefMethod>();
  alter.template operator()<AlterColumnDef2Method>();
}

TEST_F(GatesTest, InterfaceGatesFindTheReferenceBehindTheHostsWordsOfTheHandle) {
  // Every byte the module does not own is the host's; only the reference is set.
  CustomHandle handle;
  // Filling with one repeated byte makes each host word 0xA5A5A5A5, the value compared after the
  // call. The reference has to be set after the fill or it would be overwritten.
  std::memset(&handle, harness::kHostGarbage, sizeof handle);
  handle.componentReference = dataset().reference();
  const int32_t count = handle.referenceCount;
  for (int interfaceNumber : {0, 1}) {
    MethodRecorder::calls().clear();
    int32_t length = 0;
    EXPECT_EQ(dataset().interfaceGate<RecordLengthGetMethod>(interfaceNumber)(&handle, call(),
                                                                             &length),
              0);
    ASSERT_EQ(methodsCalled(), std::vector<int>{RecordLengthGetMethod::kNumber});
    EXPECT_EQ(MethodRecorder::calls()[0].component, component());
    // The gate leaves the handle alone.
    for (uint32_t word : handle.hostWords) EXPECT_EQ(word, 0xA5A5A5A5u);
    EXPECT_EQ(handle.referenceCount, count);
    EXPECT_EQ(handle.componentReference, dataset().reference());
  }
}

// The context during and after a call ----------------------------------------

TEST_F(GatesTest, ReferenceGatePreparesTheContextForTheComponent) {
  // The component's owner must differ from the caller's, or a gate that never switched memoryOwner
  // would pass as well.
  harness::DataSetHarness& other = otherOwnersDataSet();
  MemoryOwner* callerOwner = call()->memoryOwner;
  const MemberDescriptor* callerInterfaceMember = interfaceMember(0, 1);
  call()->interfaceMember = callerInterfaceMember;
  int32_t length = 0;
  ASSERT_EQ(other.callGate<RecordLengthGetMethod>(ctx_, &length), 0);
  ASSERT_EQ(MethodRecorder::calls().size(), 1u);
  const RecordedCall& seen = MethodRecorder::calls()[0];
  EXPECT_EQ(seen.memoryOwner, other.component()->owner);
  EXPECT_NE(seen.memoryOwner, callerOwner);
  EXPECT_EQ(seen.classMember, classMember(RecordLengthGetMethod::kClassMember));
  EXPECT_EQ(seen.interfaceMember, callerInterfaceMember) << "a reference gate leaves it alone";
  // The owner is switched for the length of the call only; the caller gets its own back.
  EXPECT_EQ(call()->memoryOwner, callerOwner);
  EXPECT_EQ(call()->interfaceMember, callerInterfaceMember);
}

TEST_F(GatesTest, OnlyAnErrorTextResultRestoresTheMemberEntries) {
  struct Case {
    int32_t result;
    bool restored;
  };
  // The starting entries differ from those of the called method, so an entry that was put back can
  // be told from one that was left as the gate set it.
  const MemberDescriptor* before = classMember(0);
  const MemberDescriptor* beforeInterface = interfaceMember(1, 0);
  const MemberDescriptor* entered = classMember(NameGetMethod::kClassMember);
  const MemberDescriptor* enteredInterface = interfaceMember(1, NameGetMethod::kInterfaceMember);
  for (const Case& c : {Case{raw(kResultErrorText), true}, Case{raw(kResultOutOfRange), false},
                        Case{raw(kResultOk), false}, Case{raw(kResultNoStorage), false}}) {
    MethodRecorder::result() = c.result;
    // Three of the four results leave the method's entry in the context, so each round has to
    // start by setting both entries again.
    call()->classMember = before;
    call()->interfaceMember = beforeInterface;
    char* name = nullptr;
    EXPECT_EQ(dataset().callGate<NameGetMethod>(ctx_, &name), c.result);
    EXPECT_EQ(call()->classMember, c.restored ? before : entered) << c.result;
    EXPECT_EQ(call()->interfaceMember, beforeInterface) << c.result;

    // Only the class entry needs setting again, because the reference gate above did not touch the
    // interface entry.
    call()->classMember = before;
    EXPECT_EQ(dataset().callInterfaceGate<NameGetMethod>(ctx_, 1, &name), c.result);
    EXPECT_EQ(call()->classMember, c.restored ? before : entered) << c.result;
    EXPECT_EQ(call()->interfaceMember, c.restored ? beforeInterface : enteredInterface)
        << c.result;
    // Unlike the member entries, the memory owner is put back whatever the result was.
    EXPECT_EQ(call()->memoryOwner, host_.callOwner().owner());
  }
}

TEST_F(GatesTest, CallBlockEntryPreparesTheContextAndRestoresNothing) {
  harness::DataSetHarness& other = otherOwnersDataSet();
  // A member number of the caller's choosing: the entry takes the block's.
  constexpr int kMemberNumber = 5;
  for (int32_t result : {raw(kResultOk), raw(kResultErrorText)}) {
    MethodRecorder::result() = result;
    // The entry leaves its changes in the context even for kResultErrorText, where a gate would
    // undo the member entries. Without this reset the second round would pass on values left by
    // the first.
    call()->memoryOwner = host_.callOwner().owner();
    call()->classMember = nullptr;
    call()->interfaceMember = nullptr;
    int32_t length = 0;
    std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &length)};
    // The table position is the method number plus two. The interface entry follows the block's
    // interface and member numbers, here 0 and 5, while the class entry follows the method itself.
    EXPECT_EQ(other.runCallBlock(ctx_, RecordLengthGetMethod::kNumber + 2, 0, kMemberNumber,
                                 arguments),
              result);
    EXPECT_EQ(call()->memoryOwner, other.component()->owner) << result;
    EXPECT_EQ(call()->classMember, classMember(RecordLengthGetMethod::kClassMember));
    EXPECT_EQ(call()->interfaceMember, interfaceMember(0, kMemberNumber));
  }
}

TEST_F(GatesTest, CallBlockPassesEachArgumentValueInOrder) {
  // Real counts are wanted here, so the class's own methods return before the data is opened.
  // TearDown can still write the saved table back.
  useRealMethods();
  ASSERT_EQ(openPeople(), 0);
  int32_t logical = -1, physical = -1;
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &logical),
                                      harness::pointerArgument(kArgumentIntOut, &physical)};
  EXPECT_EQ(dataset().callBlock<GetRecordCounts2Method>(ctx_, 1, arguments), 0);
  EXPECT_EQ(logical, 3);
  EXPECT_EQ(physical, 3);
}

TEST_F(GatesTest, CallBlockWithTooFewArgumentsIsNotRun) {
  int32_t logical = 0;
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &logical)};
  // Too few arguments give the same result as an argument of a wrong kind, and in both cases the
  // method is not reached.
  EXPECT_EQ(dataset().callBlock<GetRecordCountsMethod>(ctx_, 0, arguments), kResultOutOfRange);
  EXPECT_TRUE(MethodRecorder::calls().empty());
}

// A reference without its component ----------------------------------------

TEST_F(GatesTest, ReferenceWithoutComponentIsRefusedByEveryEntry) {
  ComponentReference* reference = dataset().reference();
  Component* component = reference->component;
  reference->component = nullptr;
  // The lock itself is obtained here, so the status goes from -5 to 0 although the call is
  // refused. The missing component is told by the return value alone.
  call()->status = -5;
  int32_t length = 0;
  EXPECT_EQ(dataset().callGate<RecordLengthGetMethod>(ctx_, &length), kResultNotEntered);
  EXPECT_EQ(call()->status, 0) << "the lock's result";
  EXPECT_EQ(dataset().callInterfaceGate<RecordLengthGetMethod>(ctx_, 0, &length),
            kResultNotEntered);
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &length)};
  EXPECT_EQ(dataset().callBlock<RecordLengthGetMethod>(ctx_, 0, arguments), kResultNotEntered);
  EXPECT_TRUE(MethodRecorder::calls().empty());
  EXPECT_EQ(reference->lock.ownerNode, nullptr) << "the gates released the lock";
  // Teardown works on the component, so it has to be back by then. The checks above are all
  // EXPECTs, which do not end the test, so this line is reached even when one fails.
  reference->component = component;
}

// A lock that is not obtained ------------------------------------------------

TEST_F(GatesTest, InterfaceGateWithoutTheLockCallsNothingAndKeepsTheContext) {
  constexpr int32_t kRefused = 77;
  struct Case {
    const char* how;
    bool hostTake;  // the lock does not admit the fast path: the host's take refuses
  };
  ComponentReference* reference = dataset().reference();
  for (const Case& c : {Case{"fast claim with another status", false},
                        Case{"host's take refuses", true}}) {
    for (int interfaceNumber : {0, 1}) {
      if (c.hostTake) {
        // Any other eye turns the gate away from the fast path to the host's take, whose first
        // call is set to fail with 77.
        reference->lock.eye = kFastLockEye + 1;
        host_.slotFailures().failNth(kKernelVector, kKernelTakeLock, 1, kRefused);
      } else {
        // The eye still admits the fast path, but the lock's nonzero status becomes the result, so
        // the gate must give up its claim and leave no owner.
        reference->lock.status = kRefused;
      }
      call()->classMember = classMember(0);
      call()->interfaceMember = interfaceMember(interfaceNumber, 0);
      call()->status = -5;
      // A copy, taken after the entries and status are set, so that the fields can be compared
      // once the gate has returned.
      const CallContext expected = *call();
      host_.calls().clear();
      MethodRecorder::calls().clear();
      char* name = nullptr;
      EXPECT_EQ(dataset().callInterfaceGate<NameGetMethod>(ctx_, interfaceNumber, &name),
                kResultNotEntered)
          << c.how;
      EXPECT_TRUE(MethodRecorder::calls().empty()) << c.how;
      // Only status changes, to the lock's result.
      EXPECT_EQ(call()->status, kRefused) << c.how;
      EXPECT_EQ(call()->memoryOwner, expected.memoryOwner) << c.how;
      EXPECT_EQ(call()->classMember, expected.classMember) << c.how;
      EXPECT_EQ(call()->interfaceMember, expected.interfaceMember) << c.how;
      EXPECT_EQ(call()->errorKind, expected.errorKind) << c.how;
      EXPECT_EQ(call()->errorText, expected.errorText) << c.how;
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(reference->lock.ownerNode, nullptr) << c.how;
      EXPECT_EQ(host_.calls().count(kKernelVector, kKernelReleaseLock), 0)
          << c.how << ": a lock not obtained is not released";
      // All four rounds use the same reference, so the lock and the planned failures are reset
      // before the next round and before teardown.
      reference->lock.eye = kFastLockEye;
      reference->lock.status = 0;
      host_.slotFailures().clear();
    }
  }
}

// Call-block AddRef and Release ------------------------------------------------

TEST_F(GatesTest, CallBlockAddRefAndReleaseCountTheTargetReference) {
  ComponentReference* reference = dataset().reference();
  int32_t start = reference->referenceCount;
  int32_t count = -1;
  // The count argument is optional. The test passes a pointer, no argument at all and a null
  // pointer, and the reference is counted each time: start, +1, +2, +1, start.
  std::vector<CallArgument> out{harness::pointerArgument(kArgumentIntOut, &count)};
  std::vector<CallArgument> none;
  EXPECT_EQ(dataset().runCallBlock(ctx_, kCallBlockAddRef, 0, 0, out), 0);
  EXPECT_EQ(count, start + 1);
  EXPECT_EQ(dataset().runCallBlock(ctx_, kCallBlockAddRef, 0, 0, none), 0);
  EXPECT_EQ(reference->referenceCount, start + 2);
  EXPECT_EQ(dataset().runCallBlock(ctx_, kCallBlockRelease, 0, 0, out), 0);
  EXPECT_EQ(count, start + 1);
  std::vector<CallArgument> nullOut{harness::pointerArgument(kArgumentIntOut, nullptr)};
  EXPECT_EQ(dataset().runCallBlock(ctx_, kCallBlockRelease, 0, 0, nullOut), 0);
  EXPECT_EQ(reference->referenceCount, start);
  // The count never fell below its starting value, so nothing may have been destroyed.
  EXPECT_TRUE(ctx_.destroyedReferences().empty());
}

TEST_F(GatesTest, CallBlockReleaseOfTheLastCountDestroysTheReference) {
  host::ContainerObject container;
  CallBlock block{};
  int32_t count = -1;
  CallArgument out = harness::pointerArgument(kArgumentIntOut, &count);
  // The block is built by hand because its target is the container's reference. The entry comes
  // from the DataSet's class but counts whatever reference the block names.
  block.target = container.reference();
  block.context = call();
  block.argumentCount = 1;
  block.arguments = &out;
  // The entry reports through the block, so a value it would not produce shows that the 0 below
  // was really written.
  block.result = -99;
  harness::DataSetHarness& ds = dataset();
  ds.callBlockEntry(kCallBlockRelease)(&block);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(block.result, 0);
  EXPECT_EQ(ctx_.destroyedReferences(),
            std::vector<ComponentReference*>{container.reference()});
}

}  // namespace
}  // namespace qor::test
