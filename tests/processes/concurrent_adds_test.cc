// AddRecords calls of two host processes at the same time on one table:
// each record number is given once, a call's records are one block of
// numbers (its writes are one transaction), and every record added by
// either process is in the file once, with its values, at the end.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/processes/library_file.h"
#include "tests/processes/peer_answers.h"
#include "tests/processes/peers_fixture.h"

namespace qor::test {
namespace {

const peer::TableName kAdds{"SHARED", "ADDS"};
constexpr int32_t kFirstRecords = 5;  // made before the adds
constexpr int32_t kCalls = 150;        // by each process
constexpr int32_t kPerCall = 3;
// Between calls, as a client does its own work: without it one process
// may be through all its calls while the other waits out its first back-off
// for the write lock, and the two hardly take turns.
constexpr int32_t kPauseMicroseconds = 300;

class ConcurrentAddsTest : public PeersFixture {};

// The record the peer's addmany adds as record `index` (from 0) of its calls.
peer::Record addedRecord(const std::string& tag, int32_t index, int32_t number) {
  int32_t call = index / kPerCall + 1;
  int32_t within = index % kPerCall;
  return peer::Record{number, tag + std::to_string(call) + "." + std::to_string(within),
                      static_cast<double>(call * 100 + within)};
}

TEST_F(ConcurrentAddsTest, NoRecordNumberIsGivenTwiceAndEveryAddIsKeptOnce) {
  PeerProcess& a = firstPeer();
  PeerProcess& b = startPeer();
  ASSERT_TRUE(b.started());
  ASSERT_EQ(a.ask("create SHARED.ADDS " + std::to_string(kFirstRecords)), "ok");
  ASSERT_EQ(a.ask("open 1 SHARED.ADDS update"), "ok");
  ASSERT_EQ(b.ask("open 1 SHARED.ADDS update"), "ok");

  // Both start before either answers: their calls run side by side.
  std::string pause = " " + std::to_string(kPauseMicroseconds);
  std::string command = " " + std::to_string(kCalls) + " " + std::to_string(kPerCall);
  a.send("addmany 1" + command + " A" + pause);
  b.send("addmany 1" + command + " B" + pause);
  std::map<std::string, std::vector<int32_t>> numbers;
  for (auto [tag, peer] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
    std::optional<std::string> answer = peer->readLine();
    ASSERT_TRUE(answer.has_value()) << tag << " gave no answer";
    std::optional<std::vector<int32_t>> given = answeredNumbers(*answer);
    ASSERT_TRUE(given.has_value()) << tag << ": " << *answer;
    ASSERT_EQ(given->size(), static_cast<size_t>(kCalls * kPerCall)) << tag;
    numbers[tag] = *given;
  }

  std::set<int32_t> all;
  for (const auto& [tag, given] : numbers) {
    for (size_t i = 0; i < given.size(); ++i) {
      EXPECT_TRUE(all.insert(given[i]).second) << "record " << given[i] << " given twice";
      if (i % kPerCall != 0) {
        EXPECT_EQ(given[i], given[i - 1] + 1) << tag << ": a call's records are not one block";
      }
    }
  }
  const int32_t total = kFirstRecords + 2 * kCalls * kPerCall;
  ASSERT_EQ(all.size(), static_cast<size_t>(2 * kCalls * kPerCall));
  EXPECT_EQ(*all.begin(), kFirstRecords + 1);
  EXPECT_EQ(*all.rbegin(), total) << "numbers with gaps";

  std::vector<StoredRecord> expected(static_cast<size_t>(total));
  for (int32_t n = 1; n <= kFirstRecords; ++n)
    expected[static_cast<size_t>(n - 1)] = {peer::Record{n, "r" + std::to_string(n), double(n)}};
  for (const auto& [tag, given] : numbers) {
    for (size_t i = 0; i < given.size(); ++i) {
      expected[static_cast<size_t>(given[i] - 1)] =
          {addedRecord(tag, static_cast<int32_t>(i), given[i])};
    }
  }
  StoredTable stored = readStoredTable(root(), kAdds);
  EXPECT_EQ(stored.integrity, "ok");
  EXPECT_EQ(stored.physicalCount, total);
  EXPECT_EQ(stored.logicalCount, total);
  EXPECT_TRUE(stored.records == expected) << "the file's records differ from the adds";

  // Each process's DataSet sees them all too.
  for (PeerProcess* peer : {&a, &b}) {
    std::vector<std::string> words = peer::splitWords(peer->ask("read 1"));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "ok");
    EXPECT_EQ(words.size(), static_cast<size_t>(total + 1));
  }

  // How far the two ran side by side (not a condition of the test: a slow
  // start of one may leave few changes of hands).
  int32_t changes = 0;
  for (int32_t n = kFirstRecords + 2; n <= total; ++n) {
    auto tagOf = [&](int32_t number) { return expected[static_cast<size_t>(number - 1)].record.name[0]; };
    if (tagOf(n) != tagOf(n - 1)) ++changes;
  }
  std::printf("the write lock changed hands %d times between the two processes\n", changes);
}

}  // namespace
}  // namespace qor::test
