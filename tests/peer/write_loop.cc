/*
 * Runs add, update and delete calls on one data set until a call fails, while keeping its own
 * picture of the records in the table. Writer fills live_ from a first read; then each oneCall
 * draws a kind and a count, says the begin line, makes the call, brings live_ up to date and says
 * the done line. Updates and deletes take their record numbers from live_, so it has to follow
 * each successful call. One seeded generator serves all the draws, so adding or moving a draw
 * changes the whole run for a given seed.
 */
#include "tests/peer/write_loop.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace qor::peer {

namespace {

enum class Kind { kAdd, kUpdate, kDelete };

const char* kindText(Kind kind) {
  switch (kind) {
    case Kind::kAdd: return "add";
    case Kind::kUpdate: return "update";
    case Kind::kDelete: return "delete";
  }
  return "?";
}

// change is null where there is no ChangeOutcome to show: for the first read and for adds.
std::string failureText(int64_t call, const CallOutcome& outcome, const ChangeOutcome* change) {
  char text[80];
  std::snprintf(text, sizeof text, "fail %lld rc=0x%08X status=0x%08X",
                static_cast<long long>(call), static_cast<unsigned>(outcome.result),
                static_cast<unsigned>(outcome.status));
  std::string line = text;
  if (change != nullptr) {
    line += " methodStatus=" + std::to_string(change->methodStatus);
    for (int32_t code : change->codes) line += " " + std::to_string(code);
  }
  return line;
}

class Writer {
 public:
  // The data set and say are held by reference, so both must outlive the Writer.
  Writer(PeerDataSet& dataset, const WriteLoopSettings& settings,
         const std::function<void(const std::string&)>& say)
      : dataset_(dataset), random_(settings.seed), call_(settings.firstCall), say_(say) {}

  int run() {
    std::vector<Record> records;
    CallOutcome read = dataset_.readAll(&records);
    if (!read.ok()) {
      // The first read is reported as call 0, below the default first call of 1.
      say_(failureText(0, read, nullptr));
      return 1;
    }
    for (const Record& record : records) live_[record.number] = record;
    say_("ready " + std::to_string(live_.size()));
    // There is no normal end: only a nonzero status from oneCall leaves the loop.
    for (;; ++call_) {
      if (int status = oneCall(); status != 0) return status;
    }
  }

 private:
  // Small tables grow, large ones shrink: the table stays a few dozen records.
  Kind chooseKind() {
    // With fewer than four records only adds are chosen, so updates and deletes find records to
    // work on.
    if (live_.size() < 4) return Kind::kAdd;
    auto draw = random_() % 10;
    // Up to 40 records, ten draws split into 4 adds, 3 updates and 3 deletes; above 40 into 2, 4
    // and 4.
    uint32_t adds = live_.size() > 40 ? 2 : 4;
    if (draw < adds) return Kind::kAdd;
    return draw < adds + (10 - adds) / 2 ? Kind::kUpdate : Kind::kDelete;
  }

  // `count` different live records, in random order.
  std::vector<int32_t> chooseLive(size_t count) {
    std::vector<int32_t> numbers;
    for (const auto& [number, record] : live_) numbers.push_back(number);
    std::shuffle(numbers.begin(), numbers.end(), random_);
    // oneCall may ask for 5 records when only 4 are live; then it gets those 4.
    numbers.resize(std::min(count, numbers.size()));
    return numbers;
  }

  std::string name(char prefix, size_t index) const {
    return prefix + std::to_string(call_) + "." + std::to_string(index);
  }
  // count is at most 5, so index stays below 100 and calls do not share values: call 12, index 3
  // gives 1203 for an add and -1203 for an update.
  double value(size_t index, double sign) const {
    return sign * (static_cast<double>(call_) * 100 + static_cast<double>(index));
  }

  int oneCall() {
    Kind kind = chooseKind();
    size_t count = 2 + random_() % 4;
    std::string head = std::to_string(call_) + " " + kindText(kind);
    std::string begun = "begin " + head;
    std::string done = "done " + head;
    CallOutcome outcome;
    ChangeOutcome change;
    if (kind == Kind::kAdd) {
      std::vector<Record> added;
      for (size_t i = 0; i < count; ++i) added.push_back(Record{0, name('a', i), value(i, 1)});
      for (const Record& record : added) begun += " " + newRecordText(record);
      say_(begun);
      std::vector<int32_t> numbers;
      outcome = dataset_.add(added, &numbers);
      // The numbers are matched to the added records by position below, so a different count ends
      // the loop even when the call succeeded.
      if (!outcome.ok() || numbers.size() != added.size()) {
        say_(failureText(call_, outcome, nullptr) + " added=" + std::to_string(numbers.size()));
        return 1;
      }
      for (size_t i = 0; i < added.size(); ++i) {
        added[i].number = numbers[i];
        live_[numbers[i]] = added[i];
        done += " " + recordText(added[i]);
      }
    } else if (kind == Kind::kUpdate) {
      std::vector<Record> updated;
      // updated.size() is read before push_back grows the vector, so the first record gets index
      // 0.
      for (int32_t number : chooseLive(count))
        updated.push_back(Record{number, name('u', updated.size()), value(updated.size(), -1)});
      for (const Record& record : updated) begun += " " + recordText(record);
      say_(begun);
      outcome = dataset_.update(updated, &change);
      if (!outcome.ok() || change.methodStatus != 0) {
        say_(failureText(call_, outcome, &change));
        return 1;
      }
      for (const Record& record : updated) {
        live_[record.number] = record;
        done += " " + recordText(record);
      }
    } else {
      std::vector<int32_t> deleted = chooseLive(count);
      for (int32_t number : deleted) begun += " " + std::to_string(number);
      say_(begun);
      outcome = dataset_.remove(deleted, &change);
      if (!outcome.ok() || change.methodStatus != 0) {
        say_(failureText(call_, outcome, &change));
        return 1;
      }
      for (int32_t number : deleted) {
        live_.erase(number);
        done += " " + std::to_string(number);
      }
    }
    say_(done);
    return 0;
  }

  PeerDataSet& dataset_;
  std::mt19937 random_;
  int64_t call_;
  const std::function<void(const std::string&)>& say_;
  std::map<int32_t, Record> live_;
};

}  // namespace

int runWriteLoop(PeerDataSet& dataset, const WriteLoopSettings& settings,
                 const std::function<void(const std::string&)>& say) {
  return Writer(dataset, settings, say).run();
}

}  // namespace qor::peer
