// The DataSet teardown, run by CompDtor whichever way the DataSet goes away:
// what it asks the host for, and how it leaves its container.
#include "3_dataset/teardown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "1_host/engine_services.h"
#include "3_dataset/bind_keys.h"
#include "4_binding/method_catalog.h"
#include "host/format_service/format_service.h"
#include "tests/support/read_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;

class TeardownTest : public ReadFixture {
 public:
  using ReadFixture::read;
  using ReadFixture::state;

 protected:
  int32_t closeThroughGate() { return dataset().callGate<CloseMethod>(ctx_); }
  int64_t descriptionsFetched() {
    return host_.calls().count(kColumnServiceVector, kColumnDescribe);
  }
  int64_t timesDestroyed(ComponentReference* reference) {
    const std::vector<ComponentReference*>& destroyed = ctx_.destroyedReferences();
    return std::count(destroyed.begin(), destroyed.end(), reference);
  }
};

// The container keeps a count of its own while its creator holds one; when
// the creator has given its count back, the DataSet's is the last.
TEST_F(TeardownTest, ContainerIsToldAndGivenBackAfterAnyInit) {
  struct Case {
    const char* what;
    const char* member;  // a table that does not exist fails init before opening
    bool creatorKeepsItsCount;
  };
  const Case cases[] = {
      {"open, creator holds", "PEOPLE", true},
      {"open, last count", "PEOPLE", false},
      {"init failed, creator holds", "NOSUCH", true},
      {"init failed, last count", "NOSUCH", false},
  };
  for (const Case& c : cases) {
    newDataSet();
    int32_t opened = openPeople(OpenSpec{.member = c.member});
    EXPECT_EQ(opened == 0, std::string(c.member) == "PEOPLE") << c.what;
    ctx_.endCall();
    host::ContainerObject& container = dataset().container();
    ASSERT_EQ(container.referenceCount(), 2) << c.what << ": init took a count";
    if (!c.creatorKeepsItsCount) --container.reference()->referenceCount;
    ComponentReference* ours = dataset().reference();
    int32_t oursBefore = ours->referenceCount;
    // Each case's container may sit where the previous one did.
    int64_t destroyedBefore = timesDestroyed(container.reference());
    host_.calls().clear();

    ASSERT_EQ(closeThroughGate(), 0) << c.what;
    EXPECT_EQ(container.departures(), std::vector<ComponentReference*>{ours}) << c.what;
    EXPECT_EQ(container.referenceCount(), c.creatorKeepsItsCount ? 1 : 0) << c.what;
    EXPECT_EQ(timesDestroyed(container.reference()) - destroyedBefore,
              c.creatorKeepsItsCount ? 0 : 1)
        << c.what;
    // The count added for the container's class was taken over by it (and
    // given back by it); the component's own count went with CompDtor.
    EXPECT_EQ(ours->referenceCount, oursBefore - 2) << c.what;
    if (opened != 0) {
      EXPECT_EQ(host_.calls().count(kEngineVector, kEngineCloseTable), 0)
          << c.what << ": no table to close";
    }
    EXPECT_EQ(host_.engine().openHandles(), 0) << c.what;
  }
}

TEST_F(TeardownTest, ColumnDescriptionsAreFetchedOnlyWhenFormatsWereLoaded) {
  constexpr int64_t kVisibleColumns = 4;
  struct Case {
    const char* what;
    void (*arrange)(TeardownTest&);
    int64_t fetched;
  };
  const Case cases[] = {
      {"nothing loaded", [](TeardownTest&) {}, 0},
      {"display formats of a formatted read",
       [](TeardownTest& t) { ASSERT_EQ(t.read(kReadFromFirst, kKeyFormatted, 1).result, 0); },
       kVisibleColumns},
      {"input formats",
       [](TeardownTest& t) { t.state()->informatsLoaded = 1; }, kVisibleColumns},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(), 0) << c.what;
    c.arrange(*this);
    host_.calls().clear();
    ASSERT_EQ(closeThroughGate(), 0) << c.what;
    EXPECT_EQ(descriptionsFetched(), c.fetched) << c.what;
    EXPECT_EQ(host_.formats().liveFormats(), 0) << c.what;
  }
}

}  // namespace
}  // namespace qor::test
