// QueryInterface, AddRef and Release of the three client interfaces and the
// support-error-info answer (5_interface/interface_identity.cc), through the
// loaded module's function tables.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/interface_fixture.h"

namespace qor::test {
namespace {

// Calls the first slots of the module's interface function tables on chains built by the fixture,
// then compares the answers with the link's count and with what the fake runtime recorded. The
// runtime's log, queries, finishes and released links run on from one chain to the next, so a test
// clears the log or notes the old sizes before the call it judges. Slots are plain positions: the
// table of a face must be called with the signature that the face has at that slot, and on a chain
// made for that face unless a mismatch is the point.
constexpr int kQueryInterfaceSlot = 0;
constexpr int kAddRefSlot = 1;
constexpr int kReleaseSlot = 2;
// The first slot after the three of IUnknown. Only the support-error-info table has this function
// here; in the custom tables slot 3 is GetTypeInfoCount, which has another signature.
constexpr int kSupportsErrorInfoSlot = 3;

const Face kFaces[] = {Face::kV1M0, Face::kV1M1, Face::kSupportErrorInfo};

class InterfaceIdentityTest : public InterfaceFixture {
 protected:
  ULONG addRef(ClientChain& chain, Face face) {
    return slot<CountSlot>(face, kAddRefSlot)(&chain.object);
  }
  ULONG release(ClientChain& chain, Face face) {
    return slot<CountSlot>(face, kReleaseSlot)(&chain.object);
  }
};

TEST_F(InterfaceIdentityTest, AddRefAndReleaseCountTheLinkAndAnswerTheNewCount) {
  for (Face face : kFaces) {
    SCOPED_TRACE(faceName(face));
    // The new variable hides the fixture's chain() inside its own initializer, so this-> is needed
    // to reach the function.
    std::unique_ptr<ClientChain> chain = this->chain(face);
    runtime().clearLog();
    // A new chain starts at a count of 1, so the answers run 2, 3 and then back 2, 1. The count
    // stays above 0 here on purpose; the step to 0 has its own test.
    EXPECT_EQ(addRef(*chain, face), 2u);
    EXPECT_EQ(addRef(*chain, face), 3u);
    EXPECT_EQ(chain->link.refcnt, 3u);
    EXPECT_EQ(release(*chain, face), 2u);
    EXPECT_EQ(release(*chain, face), 1u);
    EXPECT_TRUE(runtime().log().empty()) << "nothing is told above 0: "
                                         << joinLines(runtime().log());
    EXPECT_EQ(chain->link.refcnt, 1u);
  }
}

TEST_F(InterfaceIdentityTest, TheReleaseThatReachesZeroTellsTheRuntimeOnceWithAFreshContext) {
  for (Face face : kFaces) {
    SCOPED_TRACE(faceName(face));
    std::unique_ptr<ClientChain> chain = this->chain(face);
    runtime().clearLog();
    int64_t contextsBefore = runtime().contextsMade();
    size_t releasedBefore = runtime().releasedLinks().size();
    // The chain starts at 1, so this single call is the one that reaches 0. The chain belongs to
    // the test's unique_ptr and not to the count, which is why its link can still be read
    // afterwards.
    EXPECT_EQ(release(*chain, face), 0u);
    EXPECT_EQ(chain->link.refcnt, 0u);
    EXPECT_EQ(runtime().log(), (std::vector<std::string>{"initContext", "linkReleased"}));
    EXPECT_EQ(runtime().contextsMade(), contextsBefore + 1);
    // Stops the test here on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(runtime().releasedLinks().size(), releasedBefore + 1);
    EXPECT_EQ(runtime().releasedLinks().back(), &chain->link);
    EXPECT_TRUE(reports_.empty());
  }
}

TEST_F(InterfaceIdentityTest, OfTwoThreadsReleasingTheLastTwoReferencesExactlyOneTellsTheRuntime) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<ClientChain> chain = this->chain(Face::kV1M1);
    // Stored before either thread exists, so both threads see 2 without further synchronisation.
    chain->link.refcnt = 2;
    size_t releasedBefore = runtime().releasedLinks().size();
    std::atomic<int> ready{0};
    // 99 can be no right answer, so a thread that stored nothing shows up in the sum.
    ULONG results[2] = {99, 99};
    auto releaser = [&](int i) {
      ready.fetch_add(1);
      // Each thread spins until both have arrived, so that the two releases overlap as closely as
      // possible. Without this the first thread would often be done before the second one starts.
      while (ready.load() < 2) {
      }
      results[i] = release(*chain, Face::kV1M1);
    };
    std::thread first(releaser, 0);
    std::thread second(releaser, 1);
    first.join();
    second.join();
    // The answers must be 0 and 1 in either order. If both threads read 2 and each stored 1, the
    // sum would be 2 and nobody would tell the runtime.
    EXPECT_EQ(results[0] + results[1], 1u) << results[0] << " and " << results[1];
    // Unsigned addition wraps, so a sum of 1 alone does not prove that one of the two answers was
    // 0.
    EXPECT_TRUE(results[0] == 0 || results[1] == 0);
    EXPECT_EQ(chain->link.refcnt, 0u);
    EXPECT_EQ(runtime().releasedLinks().size(), releasedBefore + 1);
  }
  EXPECT_TRUE(reports_.empty());
}

// QueryInterface hands the question to the runtime and maps its answer.
struct QueryCase {
  const char* name;
  int32_t status;
  int32_t found;
  HRESULT expected;
};

TEST_F(InterfaceIdentityTest, QueryInterfaceMapsTheRuntimesAnswer) {
  // Differs from S_OK and E_NOINTERFACE, so a case that gets it back got the finish answer set
  // below.
  constexpr HRESULT kFinished = static_cast<HRESULT>(0x8004F123);
  // The status is judged before the flag: the fourth case has found 1 but status 0x55, and still
  // expects the failure.
  const QueryCase cases[] = {
      {"found", 0, 1, S_OK},
      {"found (any non-zero flag)", 0, 7, S_OK},
      {"not found", 0, 0, E_NOINTERFACE},
      {"runtime failed", 0x55, 1, kFinished},
      {"runtime failed without storage", static_cast<int32_t>(0x80000803), 0, kFinished},
  };
  // Ids the module implements and one made up for the test share the same expectations, since the
  // module is not to judge the id itself.
  const Guid ids[] = {registryGuid(kSupportErrorInfoIidText), registryGuid(kV1M0IidText),
                      registryGuid(kV1M1IidText),
                      registryGuid("{00000000-0000-0000-C000-000000000046}"),
                      registryGuid("{12345678-9ABC-DEF0-1234-56789ABCDEF0}")};
  runtime().setFinishFailure(kFinished);
  for (Face face : kFaces) {
    for (const QueryCase& queryCase : cases) {
      for (const Guid& id : ids) {
        SCOPED_TRACE(std::string(faceName(face)) + ": " + queryCase.name);
        std::unique_ptr<ClientChain> chain = this->chain(face);
        runtime().setQueryInterfaceAnswer(queryCase.status, queryCase.found);
        runtime().clearLog();
        size_t queriesBefore = runtime().queries().size();
        size_t finishesBefore = runtime().finishes().size();
        void* out = reinterpret_cast<void*>(0x4242);

        HRESULT result =
            slot<QueryInterfaceSlot>(face, kQueryInterfaceSlot)(&chain->object, &id, &out);

        EXPECT_EQ(result, queryCase.expected);
        ASSERT_EQ(runtime().queries().size(), queriesBefore + 1);
        const FakeDualRuntime::Query& query = runtime().queries().back();
        EXPECT_EQ(query.runtime, runtime().record());
        EXPECT_EQ(query.manager, &chain->manager);
        EXPECT_EQ(query.iid, &id) << "the client's id is passed on as it is";
        EXPECT_EQ(query.out, &out);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x4242)) << "only the runtime stores into it";
        EXPECT_EQ(chain->link.refcnt, 1u) << "no reference added by the module";
        if (queryCase.status == 0) {
          EXPECT_EQ(runtime().log(), std::vector<std::string>{"queryInterface"});
          EXPECT_EQ(runtime().finishes().size(), finishesBefore);
        } else {
          // The query, the context made for the failure, and the finish, whose contents are
          // checked through its record below.
          ASSERT_EQ(runtime().log().size(), 3u);
          EXPECT_EQ(runtime().log()[1], "initContext");
          ASSERT_EQ(runtime().finishes().size(), finishesBefore + 1);
          const FakeDualRuntime::Finish& finish = runtime().finishes().back();
          EXPECT_EQ(finish.status, queryCase.status);
          EXPECT_FALSE(finish.hasErrorKind) << "a fresh context carries no error";
          EXPECT_EQ(finish.errorText, "");
        }
      }
    }
  }
  EXPECT_TRUE(reports_.empty());
}

// InterfaceSupportsErrorInfo answers from the id alone.
struct SupportCase {
  const char* idText;
  HRESULT expected;
};

TEST_F(InterfaceIdentityTest, InterfaceSupportsErrorInfoAnswersForTheTwoCustomIdsOnAnyPointer) {
  const SupportCase cases[] = {
      {kV1M0IidText, S_OK},
      {kV1M1IidText, S_OK},
      {kSupportErrorInfoIidText, S_FALSE},
      {"{00000000-0000-0000-C000-000000000046}", S_FALSE},  // IUnknown
      {"{00020400-0000-0000-C000-000000000046}", S_FALSE},  // IDispatch
      {"{00000000-0000-0000-0000-000000000000}", S_FALSE},
      {kClassIdText, S_FALSE},
  };
  std::unique_ptr<ClientChain> sound = this->chain(Face::kSupportErrorInfo);
  std::unique_ptr<ClientChain> broken = this->chain(Face::kSupportErrorInfo);
  // A missing link makes the chain checks of the other functions fail; here it must change
  // nothing.
  broken->object.pIfaceLink = nullptr;
  std::unique_ptr<ClientChain> custom = this->chain(Face::kV1M0);
  // Every id is asked on a sound object, one without a link, one of a custom interface, and none:
  // 7 ids on 4 objects make 28 calls, and the object may not affect any answer.
  InterfaceObject* objects[] = {&sound->object, &broken->object, &custom->object, nullptr};
  runtime().clearLog();
  for (const SupportCase& supportCase : cases) {
    for (InterfaceObject* object : objects) {
      SCOPED_TRACE(std::string(supportCase.idText) + (object ? "" : " on no object"));
      Guid id = registryGuid(supportCase.idText);
      EXPECT_EQ(slot<SupportsErrorInfoSlot>(Face::kSupportErrorInfo, kSupportsErrorInfoSlot)(
                    object, &id),
                supportCase.expected);
    }
  }
  // A client may pass none for the id: it names neither interface.
  for (InterfaceObject* object : objects) {
    EXPECT_EQ(slot<SupportsErrorInfoSlot>(Face::kSupportErrorInfo, kSupportsErrorInfoSlot)(
                  object, nullptr),
              S_FALSE);
  }
  EXPECT_TRUE(reports_.empty()) << "no checks are made";
  EXPECT_TRUE(runtime().log().empty());
}

}  // namespace
}  // namespace qor::test
