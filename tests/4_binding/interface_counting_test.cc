/*
 * Checks the AddRef and Release entries of both interface method tables, which keep their count in
 * the handle and not in the component reference behind it. The fixture makes one handle full of
 * host garbage, and each test sets its count before calling an entry found through the class data
 * block. Ordinary counting may change nothing else, while the Release that reaches zero has the
 * context destroy the handle and returns the context's answer.
 */
#include "4_binding/interface_counting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "1_host/class_data.h"
#include "harness/dataset_harness.h"
#include "host/modules/class_information.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

using CountEntry = int32_t (*)(CustomHandle*, CallContext*, int32_t*);

// Entries 0 and 1 of both interface method tables, called as the host calls
// them: through the class data block, with a handle whose host words are
// not the module's.
class InterfaceCountingTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    newDataSet();
    // The fill comes first, since it would wipe out the reference. It also leaves garbage in
    // referenceCount, so a test must set the count before using the handle.
    std::memset(&handle_, harness::kHostGarbage, sizeof handle_);
    handle_.componentReference = dataset().reference();
    // Values a counting entry has no business changing.
    call()->status = -5;
    call()->classMember = host_.classInformation().classMember(7);
    call()->interfaceMember = host_.classInformation().interfaceMember(1, 19);
  }

  const HostEntry* methodTable(int interfaceNumber) {
    return interfaceNumber == 0 ? dataset().classData()->v1m0MethodTable
                                : dataset().classData()->v1m1MethodTable;
  }
  CountEntry addRef(int interfaceNumber) {
    // The table keeps its entries under one common function type, so an entry must be cast back to
    // its real signature before it is called.
    return reinterpret_cast<CountEntry>(methodTable(interfaceNumber)[0]);
  }
  CountEntry release(int interfaceNumber) {
    return reinterpret_cast<CountEntry>(methodTable(interfaceNumber)[1]);
  }

  // Counting changes the count and nothing else: not the host's words of the
  // handle, not its reference, not the context, and it calls no host vector.
  void expectOnlyTheCountChanged(const CallContext& contextBefore) {
    // The caller must clear the host's call log and copy the context just before the counting
    // call, or earlier activity would be taken for a change.
    for (uint32_t word : handle_.hostWords) EXPECT_EQ(word, 0xA5A5A5A5u);
    EXPECT_EQ(handle_.componentReference, dataset().reference());
    EXPECT_EQ(call()->status, contextBefore.status);
    EXPECT_EQ(call()->memoryOwner, contextBefore.memoryOwner);
    EXPECT_EQ(call()->classMember, contextBefore.classMember);
    EXPECT_EQ(call()->interfaceMember, contextBefore.interfaceMember);
    EXPECT_EQ(call()->errorKind, contextBefore.errorKind);
    EXPECT_EQ(call()->errorText, contextBefore.errorText);
    EXPECT_TRUE(host_.calls().calls().empty());
  }

  CustomHandle handle_;
};

// Both versions, with a result reference and with none.
struct CountCase {
  int interfaceNumber;
  bool withResult;
};
const CountCase kCountCases[] = {{0, true}, {0, false}, {1, true}, {1, false}};

TEST_F(InterfaceCountingTest, AddRefAddsOneAndReportsTheNewCount) {
  for (const CountCase& c : kCountCases) {
    handle_.referenceCount = 1;
    host_.calls().clear();
    const CallContext before = *call();
    // No count here is ever -7, so the value shows whether the entry wrote a result. Without a
    // result pointer it has to stay, though the handle still goes from 1 to 2.
    int32_t reported = -7;
    EXPECT_EQ(addRef(c.interfaceNumber)(&handle_, call(), c.withResult ? &reported : nullptr), 0);
    EXPECT_EQ(handle_.referenceCount, 2) << c.interfaceNumber;
    EXPECT_EQ(reported, c.withResult ? 2 : -7) << c.interfaceNumber;
    expectOnlyTheCountChanged(before);
  }
  EXPECT_TRUE(ctx_.destroyedInterfaceLinks().empty());
}

TEST_F(InterfaceCountingTest, ReleaseFromTwoToOneCallsNothing) {
  for (const CountCase& c : kCountCases) {
    handle_.referenceCount = 2;
    host_.calls().clear();
    const CallContext before = *call();
    int32_t reported = -7;
    EXPECT_EQ(release(c.interfaceNumber)(&handle_, call(), c.withResult ? &reported : nullptr), 0);
    EXPECT_EQ(handle_.referenceCount, 1) << c.interfaceNumber;
    EXPECT_EQ(reported, c.withResult ? 1 : -7) << c.interfaceNumber;
    expectOnlyTheCountChanged(before);
  }
  EXPECT_TRUE(ctx_.destroyedInterfaceLinks().empty());
}

TEST_F(InterfaceCountingTest, ReleaseToZeroDestroysTheHandleOnceAndAnswersTheHost) {
  // Zero, a positive and a negative answer: 0x80004005 becomes -2147467259 as a signed value.
  // Release must hand each one back unchanged.
  for (int32_t hostAnswer : {0, 0x4B, static_cast<int32_t>(0x80004005)}) {
    for (const CountCase& c : kCountCases) {
      // A new context for each case keeps its list of destroyed handles to that case alone; a
      // shared one would collect all twelve.
      host::HostContext ctx(host_);
      ctx.setDestroyInterfaceLinkResult(hostAnswer);
      handle_.referenceCount = 1;
      int32_t reported = -7;
      EXPECT_EQ(release(c.interfaceNumber)(&handle_, ctx.get(), c.withResult ? &reported : nullptr),
                hostAnswer)
          << c.interfaceNumber;
      EXPECT_EQ(handle_.referenceCount, 0);
      // The count is reported as 0 even when the host answers with a nonzero result.
      EXPECT_EQ(reported, c.withResult ? 0 : -7) << c.interfaceNumber;
      EXPECT_EQ(ctx.destroyedInterfaceLinks(), std::vector<CustomHandle*>{&handle_})
          << c.interfaceNumber << " " << c.withResult;
    }
  }
}

TEST_F(InterfaceCountingTest, BothVersionsCountTheSameHandle) {
  handle_.referenceCount = 1;
  int32_t reported = 0;
  // V1M0 AddRef, V1M1 AddRef, V1M0 Release, V1M1 Release, V1M0 Release.
  struct Step {
    CountEntry entry;
    int32_t count;
  };
  // Starting at 1, the count runs 2, 3, 2, 1, 0. Separate counts for the two versions would
  // already differ at the second step, where V1M1 must report 3.
  const Step steps[] = {{addRef(0), 2}, {addRef(1), 3}, {release(0), 2}, {release(1), 1},
                        {release(0), 0}};
  for (const Step& step : steps) {
    EXPECT_EQ(step.entry(&handle_, call(), &reported), 0);
    EXPECT_EQ(reported, step.count);
    EXPECT_EQ(handle_.referenceCount, step.count);
  }
  // Exactly one entry in the list means that only the last step, the one reaching zero, destroyed
  // the handle.
  EXPECT_EQ(ctx_.destroyedInterfaceLinks(), std::vector<CustomHandle*>{&handle_});
}

}  // namespace
}  // namespace qor::test
