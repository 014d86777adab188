/*
 * Starts peers for a test and, at teardown, ends those still running and checks their exit status.
 */
#include "tests/processes/peers_fixture.h"

namespace qor::test {

void PeersFixture::SetUp() {
  if (std::string why = peerUnavailable(); !why.empty()) GTEST_SKIP() << why;
  peers_.push_back(std::make_unique<PeerProcess>(root()));
  if (!peers_.back()->started()) GTEST_SKIP() << "no peer can be started: " << peers_.back()->failure();
}

void PeersFixture::TearDown() {
  for (const std::unique_ptr<PeerProcess>& peer : peers_) {
    if (peer->started() && !peer->ended()) {
      EXPECT_EQ(peer->finish(), 0) << "peer " << peer->pid();
    }
  }
}

PeerProcess& PeersFixture::startPeer() {
  PeerProcess& peer = *peers_.emplace_back(std::make_unique<PeerProcess>(root()));
  EXPECT_TRUE(peer.started()) << peer.failure();
  return peer;
}

void TwoPeersFixture::SetUp() {
  PeersFixture::SetUp();
  // GTEST_SKIP in the base SetUp returns from that function alone, so the skip has to be checked
  // here.
  if (IsSkipped()) return;
  // These pointers stay valid as peers_ grows, since that moves the owners and not the peers.
  a_ = &firstPeer();
  b_ = &startPeer();
  ASSERT_TRUE(b_->started());
  ASSERT_EQ(a_->ask("create SHARED.ITEMS " + std::to_string(records_)), "ok");
}

}  // namespace qor::test
