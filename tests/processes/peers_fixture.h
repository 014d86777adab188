#pragma once
// A root directory of library files of the test's own, and peer programs
// started over it, each a host process of its own. Every test skips, with
// the reason, where no peer can be started.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/processes/peer_process.h"
#include "tests/support/storage_backends.h"

namespace qor::test {

class PeersFixture : public ::testing::Test {
 protected:
  // Starts the first peer; skips the test when it cannot be started.
  void SetUp() override;
  // Every peer still running ends at the end of its input, with status 0:
  // its DataSets closed and its host gone without a fault.
  void TearDown() override;

  const std::string& root() const { return root_.path(); }
  // The peer SetUp started.
  PeerProcess& firstPeer() { return *peers_.front(); }
  // Another peer over the root; a test failure when it cannot be started.
  PeerProcess& startPeer();

  TemporaryDirectory root_;
  std::vector<std::unique_ptr<PeerProcess>> peers_;
};

// Two peers, a and b, over SHARED.ITEMS, which a makes with `records()`
// records (r1, r2, ...).
class TwoPeersFixture : public PeersFixture {
 protected:
  explicit TwoPeersFixture(int records) : records_(records) {}
  void SetUp() override;

  PeerProcess& a() { return *a_; }
  PeerProcess& b() { return *b_; }

 private:
  int records_;
  PeerProcess* a_ = nullptr;
  PeerProcess* b_ = nullptr;
};

}  // namespace qor::test
