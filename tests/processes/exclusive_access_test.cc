// Exclusive access between two host processes over one library file: what
// needs it (AlterColumnDef, LabelSet, an exclusive open) is refused with the
// table-in-use code while any DataSet of the other process has the table
// open, in any mode, and granted once the last of them closes; the shared
// modes a DataSet moves between with ChangeMode need no such thing.
#include <string>

#include "tests/processes/peer_answers.h"
#include "tests/processes/peers_fixture.h"

namespace qor::test {
namespace {

constexpr uint32_t kTableInUse = 0x8001F8A2;
constexpr uint32_t kNotOpenForUpdate = 0x8001F8C3;

class ExclusiveAccessTest : public TwoPeersFixture {
 protected:
  ExclusiveAccessTest() : TwoPeersFixture(3) {}

  // a's three DataSets on the table: one for reading, one for updates, one
  // whose updates need the record lock.
  void openA() {
    ASSERT_EQ(a().ask("open 1 SHARED.ITEMS read"), "ok");
    ASSERT_EQ(a().ask("open 2 SHARED.ITEMS update"), "ok");
    ASSERT_EQ(a().ask("open 3 SHARED.ITEMS update lock"), "ok");
  }
};

TEST_F(ExclusiveAccessTest, IsRefusedWhileTheOtherProcessHasTheTableOpenAndGrantedAfterItsLastClose) {
  struct Case {
    const char* what;
    const char* before;   // b's own DataSet the request needs, if any
    const char* request;  // in b's slot 1
  };
  const Case cases[] = {
      {"AlterColumnDef", "open 1 SHARED.ITEMS update", "alter 1 VALUE Amount"},
      {"LabelSet", "open 1 SHARED.ITEMS update", "label 1 Renamed"},
      {"an exclusive open", nullptr, "open 1 SHARED.ITEMS exclusive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openA();
    if (c.before != nullptr) {
      ASSERT_EQ(b().ask(c.before), "ok");
    }
    std::string refused = b().ask(c.request);
    EXPECT_EQ(raisedCode(refused), kTableInUse) << refused;
    for (const char* close : {"close 1", "close 2"}) {
      ASSERT_EQ(a().ask(close), "ok");
      refused = b().ask(c.request);
      EXPECT_EQ(raisedCode(refused), kTableInUse) << "after a's " << close << ": " << refused;
    }
    ASSERT_EQ(a().ask("close 3"), "ok");
    EXPECT_EQ(b().ask(c.request), "ok") << "a has closed every DataSet";
    ASSERT_EQ(b().ask("close 1"), "ok");
  }
}

TEST_F(ExclusiveAccessTest, AnExclusiveOpenKeepsTheOtherProcessOutUntilItCloses) {
  ASSERT_EQ(b().ask("open 1 SHARED.ITEMS exclusive"), "ok");
  for (const char* open : {"open 1 SHARED.ITEMS read", "open 1 SHARED.ITEMS update",
                           "open 1 SHARED.ITEMS update lock", "open 1 SHARED.ITEMS exclusive"}) {
    std::string refused = a().ask(open);
    EXPECT_EQ(raisedCode(refused), kTableInUse) << open << ": " << refused;
  }
  ASSERT_EQ(b().ask("close 1"), "ok");
  EXPECT_EQ(a().ask("open 1 SHARED.ITEMS read"), "ok");
}

TEST_F(ExclusiveAccessTest, ChangeModeBetweenReadingAndUpdatingIsGrantedWhileTheOtherHasItOpen) {
  openA();
  ASSERT_EQ(b().ask("open 1 SHARED.ITEMS read"), "ok");
  EXPECT_EQ(b().ask("mode 1 1"), "ok");
  EXPECT_EQ(b().ask("add 1 b4:40"), "ok 4");
  EXPECT_EQ(b().ask("mode 1 0"), "ok");
  EXPECT_EQ(a().ask("mode 1 1"), "ok");
  EXPECT_EQ(a().ask("update 1 4:a4:41"), "ok 0");
  EXPECT_EQ(b().ask("read 1"), "ok 1:r1:1 2:r2:2 3:r3:3 4:a4:41");
  // Each DataSet's mode is its own: the one back to reading refuses writes.
  std::string refused = b().ask("add 1 b5:50");
  EXPECT_EQ(raisedCode(refused), kNotOpenForUpdate) << refused;
}

}  // namespace
}  // namespace qor::test
