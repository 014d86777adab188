// A writer process (the peer's write loop: AddRecords, UpdateRecords and
// DeleteRecords of several records a call) killed with SIGKILL at random
// moments, a hundred times, each new writer going on with the same library
// file. After every kill the file passes SQLite's integrity check, its
// catalog counts match its records, every call the writer said it had
// finished is there whole, and the call it was in when it died is there
// whole or not at all.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/processes/library_file.h"
#include "tests/processes/peers_fixture.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

const peer::TableName kLog{"KILLS", "LOG"};
constexpr int kKills = 100;
constexpr int32_t kFirstRecords = 10;
// The seed of the kill moments and of the writers' choices; QOR_KILL_SEED
// replaces it to try others. A failure prints the seed it ran with.
constexpr uint32_t kSeed = 20240917;
// Calls a writer finishes before the kill comes, at most; then up to this
// many microseconds more, which mostly ends inside a call.
constexpr uint32_t kMostCallsBeforeKill = 4;
constexpr uint32_t kMostMicrosecondsAfter = 2000;

uint32_t seedToUse() {
  const char* chosen = std::getenv("QOR_KILL_SEED");
  return chosen != nullptr && *chosen != '\0' ? static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10))
                                              : kSeed;
}

// One call as the writer's lines tell it (tests/peer/write_loop.h).
struct WriterCall {
  int64_t number = 0;
  std::string kind;  // add, update or delete
  std::vector<peer::Record> records;  // add and update; an add's have no numbers before it is done
  std::vector<int32_t> deleted;
};

// A "begin" or "done" line; nullopt when it is neither.
std::optional<WriterCall> parseCall(const std::vector<std::string>& words) {
  if (words.size() < 3) return std::nullopt;
  std::optional<int64_t> number = peer::parseNumber(words[1]);
  if (!number) return std::nullopt;
  WriterCall call{*number, words[2], {}, {}};
  bool begun = words[0] == "begin";
  for (size_t i = 3; i < words.size(); ++i) {
    if (call.kind == "delete") {
      std::optional<int64_t> deleted = peer::parseNumber(words[i]);
      if (!deleted) return std::nullopt;
      call.deleted.push_back(static_cast<int32_t>(*deleted));
      continue;
    }
    std::optional<peer::Record> record =
        begun && call.kind == "add" ? peer::parseNewRecord(words[i]) : peer::parseRecord(words[i]);
    if (!record) return std::nullopt;
    call.records.push_back(*record);
  }
  return call;
}

// The table as the writers' lines say it must be: every record ever added,
// deleted ones included, in number order.
class ExpectedTable {
 public:
  ExpectedTable() {
    for (int32_t n = 1; n <= kFirstRecords; ++n)
      records_.push_back({peer::Record{n, "r" + std::to_string(n), double(n)}});
  }
  const std::vector<StoredRecord>& records() const { return records_; }
  int32_t live() const {
    int32_t count = 0;
    for (const StoredRecord& record : records_) count += record.deleted ? 0 : 1;
    return count;
  }

  // The table after `call`; an add's records take the next numbers. Empty
  // (with a test failure) when the call cannot follow the table: a writer
  // that changed a record that is not live, or an add answered with other
  // numbers.
  std::optional<std::vector<StoredRecord>> after(const WriterCall& call) const {
    std::vector<StoredRecord> next = records_;
    if (call.kind == "add") {
      for (const peer::Record& record : call.records) {
        auto number = static_cast<int32_t>(next.size() + 1);
        if (record.number != 0 && record.number != number) {
          ADD_FAILURE() << "call " << call.number << " added record " << record.number
                        << " where the table's next number is " << number;
          return std::nullopt;
        }
        next.push_back({peer::Record{number, record.name, record.value}});
      }
      return next;
    }
    for (const peer::Record& record : call.records) {
      StoredRecord* target = liveRecord(next, record.number, call);
      if (target == nullptr) return std::nullopt;
      target->record = record;
    }
    for (int32_t number : call.deleted) {
      StoredRecord* target = liveRecord(next, number, call);
      if (target == nullptr) return std::nullopt;
      target->deleted = true;
    }
    return next;
  }
  void take(std::vector<StoredRecord> records) { records_ = std::move(records); }

 private:
  static StoredRecord* liveRecord(std::vector<StoredRecord>& records, int32_t number,
                                  const WriterCall& call) {
    if (number < 1 || number > static_cast<int32_t>(records.size()) ||
        records[static_cast<size_t>(number - 1)].deleted) {
      ADD_FAILURE() << "call " << call.number << " changed record " << number << ", which is not live";
      return nullptr;
    }
    return &records[static_cast<size_t>(number - 1)];
  }

  std::vector<StoredRecord> records_;
};

std::string describe(const std::vector<StoredRecord>& records) {
  std::ostringstream text;
  for (const StoredRecord& record : records)
    text << " " << peer::recordText(record.record) << (record.deleted ? "(deleted)" : "");
  return text.str();
}

class KilledWriterTest : public PeersFixture {};

TEST_F(KilledWriterTest, EveryFinishedCallIsKeptWholeAndTheCallInProgressWholeOrNotAtAll) {
  const uint32_t seed = seedToUse();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (QOR_KILL_SEED=" + std::to_string(seed) +
               " runs it again)");
  std::mt19937 random(seed);
  ASSERT_EQ(firstPeer().ask("create KILLS.LOG " + std::to_string(kFirstRecords)), "ok");
  ASSERT_EQ(firstPeer().finish(), 0);

  ExpectedTable expected;
  int64_t nextCall = 1;
  int finishedCalls = 0;
  int keptInProgress = 0;
  int lostInProgress = 0;
  int betweenCalls = 0;
  auto started = std::chrono::steady_clock::now();
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    auto writerSeed = static_cast<uint32_t>(random());
    auto callsBefore = static_cast<uint32_t>(random() % (kMostCallsBeforeKill + 1));
    auto after = std::chrono::microseconds(random() % (kMostMicrosecondsAfter + 1));

    PeerProcess writer(root());
    ASSERT_TRUE(writer.started()) << writer.failure();
    ASSERT_EQ(writer.ask("open 1 KILLS.LOG update"), "ok");
    writer.send("write 1 " + std::to_string(writerSeed) + " " + std::to_string(nextCall));
    std::vector<std::string> lines;
    for (uint32_t done = 0; lines.empty() || done < callsBefore;) {
      std::optional<std::string> line = writer.readLine();
      ASSERT_TRUE(line.has_value()) << "the writer stopped after:\n" << joinLines(lines);
      lines.push_back(*line);
      if (line->rfind("done ", 0) == 0) ++done;
    }
    std::this_thread::sleep_for(after);
    writer.kill();
    // What it wrote before it died.
    while (std::optional<std::string> line = writer.readLine()) lines.push_back(*line);

    std::optional<WriterCall> inProgress;
    for (const std::string& line : lines) {
      std::vector<std::string> words = peer::splitWords(line);
      ASSERT_FALSE(words.empty());
      if (words[0] == "ready") {
        EXPECT_EQ(line, "ready " + std::to_string(expected.live()))
            << "the writer's DataSet reads the live records";
        continue;
      }
      ASSERT_TRUE(words[0] == "begin" || words[0] == "done") << line;
      std::optional<WriterCall> call = parseCall(words);
      ASSERT_TRUE(call.has_value()) << line;
      if (words[0] == "begin") {
        ASSERT_FALSE(inProgress.has_value()) << "a call begun before the last was done: " << line;
        ASSERT_EQ(call->number, nextCall) << line;
        inProgress = call;
        ++nextCall;
        continue;
      }
      ASSERT_TRUE(inProgress.has_value() && inProgress->number == call->number &&
                  inProgress->kind == call->kind)
          << "done without its begin: " << line;
      // What it did is what it set out to do; an add has its numbers now.
      ASSERT_EQ(call->records.size(), inProgress->records.size()) << line;
      for (size_t i = 0; i < call->records.size(); ++i) {
        peer::Record promised = inProgress->records[i];
        if (call->kind == "add") promised.number = call->records[i].number;
        ASSERT_EQ(call->records[i], promised) << line;
      }
      ASSERT_EQ(call->deleted, inProgress->deleted) << line;
      std::optional<std::vector<StoredRecord>> next = expected.after(*call);
      ASSERT_TRUE(next.has_value()) << line;
      expected.take(std::move(*next));
      inProgress.reset();
      ++finishedCalls;
    }

    StoredTable stored = readStoredTable(root(), kLog);
    ASSERT_EQ(stored.integrity, "ok");
    std::optional<std::vector<StoredRecord>> withCall;
    if (inProgress) withCall = expected.after(*inProgress);
    if (stored.records == expected.records()) {
      ++(inProgress ? lostInProgress : betweenCalls);
    } else if (withCall && stored.records == *withCall) {
      ++keptInProgress;
      expected.take(std::move(*withCall));
    } else {
      FAIL() << "the file holds neither the finished calls nor them and the whole call in progress"
             << "\nfile:" << describe(stored.records) << "\nfinished calls:" << describe(expected.records())
             << "\nwith the call in progress:" << (withCall ? describe(*withCall) : " (none)")
             << "\nthe writer said:\n" << joinLines(lines);
    }
    EXPECT_EQ(stored.physicalCount, static_cast<int32_t>(stored.records.size())) << "catalog count";
    EXPECT_EQ(stored.logicalCount, expected.live()) << "catalog count";
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d kills in %.1f s, seed %u: %d calls finished; the call in progress was kept %d "
              "times and lost %d times; %d kills came between calls\n",
              kKills, seconds, seed, finishedCalls, keptInProgress, lostInProgress, betweenCalls);
}

}  // namespace
}  // namespace qor::test
