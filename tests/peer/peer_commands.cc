/*
 * Turns text command lines into data set calls and each call's outcome back into an answer line.
 * The entry point splits the line, serves creating and opening itself because they need no
 * existing slot, and resolves the slot before passing any other command on. The slot map is the
 * state that lasts between lines: opening fills a slot, later commands use it, and closing frees
 * its number. Numbers and records are parsed before the data set is called, so a malformed line is
 * answered with an error and changes nothing.
 */
#include "tests/peer/peer_commands.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "tests/peer/peer_table.h"
#include "tests/peer/write_loop.h"

namespace qor::peer {

namespace {

// The fixed part needs 36 characters and a terminator, so it fits the buffer. The error text has
// no known length and is therefore appended to the string instead of being formatted into it. The
// casts print a negative result as eight hex digits: -1 becomes 0xFFFFFFFF.
std::string failed(const CallOutcome& outcome) {
  char text[64];
  std::snprintf(text, sizeof text, "fail rc=0x%08X status=0x%08X",
                static_cast<unsigned>(outcome.result), static_cast<unsigned>(outcome.status));
  std::string line = text;
  if (!outcome.errorText.empty()) line += " text=" + outcome.errorText;
  return line;
}

// A failed outcome wins over the payload, so callers may build the payload without checking the
// call first. An empty payload gives a bare "ok" with no trailing space.
std::string answer(const CallOutcome& outcome, const std::string& payload = "") {
  if (!outcome.ok()) return failed(outcome);
  return payload.empty() ? "ok" : "ok " + payload;
}

// The method status comes first even when there are no codes: status 0 alone gives "ok 0", and
// status 0 with codes 0 and 5 gives "ok 0 0 5".
std::string changeAnswer(const CallOutcome& outcome, const ChangeOutcome& change) {
  std::string payload = std::to_string(change.methodStatus);
  for (int32_t code : change.codes) payload += " " + std::to_string(code);
  return answer(outcome, payload);
}

}  // namespace

std::optional<int> PeerCommands::run(const std::string& line, const Say& say) {
  std::vector<std::string> words = splitWords(line);
  if (words.empty()) {
    say("error empty line");
    return std::nullopt;
  }
  // An exception derived from std::exception becomes an error answer, so a command that throws
  // does not end the peer.
  try {
    const std::string& command = words[0];
    if (command == "create") {
      say(create(words));
      return std::nullopt;
    }
    if (command == "open") {
      say(open(words));
      return std::nullopt;
    }
    // A missing slot word, an unreadable number and a slot that is not open all end up at end()
    // and share one answer. An unknown command without an open slot gets that answer too.
    std::optional<int64_t> slot = words.size() > 1 ? parseNumber(words[1]) : std::nullopt;
    auto found = slot ? slots_.find(*slot) : slots_.end();
    if (found == slots_.end()) {
      say("error no open slot in: " + line);
      return std::nullopt;
    }
    PeerDataSet& dataset = *found->second;
    if (command == "close") {
      // The outcome is taken before the erase, which destroys the data set that dataset refers to.
      // The slot is freed even when the close failed.
      CallOutcome closed = dataset.close();
      slots_.erase(found);
      say(answer(closed));
      return std::nullopt;
    }
    // Any other number of words falls through to onSlot, which answers that the arguments are
    // unknown.
    if (command == "write" && words.size() == 4) {
      std::optional<int64_t> seed = parseNumber(words[2]);
      std::optional<int64_t> first = parseNumber(words[3]);
      if (!seed || !first) {
        say("error write SLOT SEED FIRSTCALL");
        return std::nullopt;
      }
      return runWriteLoop(dataset, {static_cast<uint32_t>(*seed), *first}, say);
    }
    say(onSlot(dataset, words));
  } catch (const std::exception& e) {
    say(std::string("error ") + e.what());
  }
  return std::nullopt;
}

std::string PeerCommands::create(const std::vector<std::string>& words) {
  std::optional<TableName> table = words.size() == 3 ? parseTableName(words[1]) : std::nullopt;
  std::optional<int64_t> count = words.size() == 3 ? parseNumber(words[2]) : std::nullopt;
  // A wrong word count leaves both values empty, so this one test covers it as well. A count of
  // zero is accepted.
  if (!table || !count || *count < 0) return "error create TABLE COUNT";
  createPeerTable(host_.engine(), *table, static_cast<int32_t>(*count));
  return "ok";
}

std::string PeerCommands::open(const std::vector<std::string>& words) {
  if (words.size() != 4 && words.size() != 5) return "error open SLOT TABLE MODE [lock]";
  std::optional<int64_t> slot = parseNumber(words[1]);
  std::optional<TableName> table = parseTableName(words[2]);
  const std::string& mode = words[3];
  // 0 stands for a mode word that was not recognised and is turned down below.
  int32_t openMode = mode == "read"        ? kModeRead
                     : mode == "update"    ? kModeUpdate
                     : mode == "exclusive" ? kModeExclusive
                                           : 0;
  bool lock = words.size() == 5 && words[4] == "lock";
  if (!slot || !table || openMode == 0 || (words.size() == 5 && !lock)) {
    return "error open SLOT TABLE read|update|exclusive [lock]";
  }
  // Checked before a data set is built, so the assignment below cannot replace one that is still
  // open.
  if (slots_.count(*slot) != 0) return "error slot " + words[1] + " is open";
  auto dataset = std::make_unique<PeerDataSet>(host_, ctx_);
  CallOutcome opened = dataset->open(*table, openMode, lock);
  // A refused open leaves nothing in the slot.
  if (opened.ok()) slots_[*slot] = std::move(dataset);
  return answer(opened);
}

// The caller has already found the slot from words[1], so at least two words exist and skipping
// two is within range.
std::string PeerCommands::onSlot(PeerDataSet& dataset, const std::vector<std::string>& words) {
  const std::string& command = words[0];
  std::vector<std::string> rest(words.begin() + 2, words.end());
  if (command == "lock" && rest.size() == 1) {
    std::optional<int64_t> number = parseNumber(rest[0]);
    if (!number) return "error lock SLOT N";
    Record record;
    CallOutcome locked = dataset.lock(static_cast<int32_t>(*number), &record);
    return answer(locked, recordText(record));
  }
  if (command == "read" && rest.empty()) {
    std::vector<Record> records;
    CallOutcome read = dataset.readAll(&records);
    std::string payload;
    for (const Record& record : records) payload += (payload.empty() ? "" : " ") + recordText(record);
    if (read.ok() && payload.empty()) return "ok";
    return answer(read, payload);
  }
  if (command == "add" && !rest.empty()) {
    std::vector<Record> records;
    // Every word is parsed before the call, so one bad record means that none of them is added.
    for (const std::string& word : rest) {
      std::optional<Record> record = parseNewRecord(word);
      if (!record) return "error add SLOT NAME:VALUE ...";
      records.push_back(*record);
    }
    std::vector<int32_t> numbers;
    CallOutcome added = dataset.add(records, &numbers);
    std::string payload;
    for (int32_t number : numbers) payload += (payload.empty() ? "" : " ") + std::to_string(number);
    return answer(added, payload);
  }
  if (command == "update" && !rest.empty()) {
    std::vector<Record> records;
    for (const std::string& word : rest) {
      std::optional<Record> record = parseRecord(word);
      if (!record) return "error update SLOT N:NAME:VALUE ...";
      records.push_back(*record);
    }
    ChangeOutcome change;
    CallOutcome updated = dataset.update(records, &change);
    return changeAnswer(updated, change);
  }
  if (command == "delete" && !rest.empty()) {
    std::vector<int32_t> numbers;
    for (const std::string& word : rest) {
      std::optional<int64_t> number = parseNumber(word);
      if (!number) return "error delete SLOT N ...";
      numbers.push_back(static_cast<int32_t>(*number));
    }
    ChangeOutcome change;
    CallOutcome deleted = dataset.remove(numbers, &change);
    return changeAnswer(deleted, change);
  }
  if (command == "mode" && rest.size() == 1 && (rest[0] == "0" || rest[0] == "1")) {
    return answer(dataset.changeMode(rest[0] == "1" ? 1 : 0));
  }
  if (command == "alter" && rest.size() == 2) return answer(dataset.relabelColumn(rest[0], rest[1]));
  if (command == "label" && rest.size() == 1) return answer(dataset.setLabel(rest[0]));
  if (command == "addmany" && (rest.size() == 3 || rest.size() == 4)) return addMany(dataset, rest);
  // Also reached by a known command with the wrong arguments, such as "read 1 2", because each
  // test above includes the argument count.
  return "error unknown command or arguments: " + command;
}

// Here words starts after the command and the slot, so words[0] is CALLS and an optional PAUSE is
// words[3].
std::string PeerCommands::addMany(PeerDataSet& dataset, const std::vector<std::string>& words) {
  std::optional<int64_t> calls = parseNumber(words[0]);
  std::optional<int64_t> perCall = parseNumber(words[1]);
  const std::string& tag = words[2];
  // An omitted pause is 0, while an unreadable one is empty and is refused by the next test.
  std::optional<int64_t> pause = words.size() == 4 ? parseNumber(words[3]) : 0;
  if (!calls || !perCall || !pause || *calls < 1 || *perCall < 1 || *pause < 0) {
    return "error addmany SLOT CALLS PERCALL TAG [PAUSE]";
  }
  std::string payload;
  for (int64_t call = 1; call <= *calls; ++call) {
    // Sleeps only between calls: three calls pause twice.
    if (call > 1 && *pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(*pause));
    std::vector<Record> records;
    for (int64_t i = 0; i < *perCall; ++i) {
      // With tag "a", call 2 and i 1 this gives the name "a2.1" and the value 201. The number 0 is
      // a filler that add does not read, since the table assigns the numbers.
      records.push_back(Record{0, tag + std::to_string(call) + "." + std::to_string(i),
                               static_cast<double>(call * 100 + i)});
    }
    std::vector<int32_t> numbers;
    CallOutcome added = dataset.add(records, &numbers);
    // Stops at the first failed call and names it, counting from 1. The numbers gathered from
    // earlier calls are not part of this answer.
    if (!added.ok()) return failed(added) + " call=" + std::to_string(call);
    for (int32_t number : numbers) payload += (payload.empty() ? "" : " ") + std::to_string(number);
  }
  return "ok " + payload;
}

}  // namespace qor::peer
