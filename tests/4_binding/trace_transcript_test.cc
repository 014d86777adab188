// The trace lines of one whole session, compared with a transcript a reader
// can check line by line against the formats: the module bound, the class
// made, a DataSet opened, every method called through its gate (and some
// through their call-block entries), the DataSet closed, the class ended.
// Addresses are replaced by the names of the objects they belong to.
//
// To write the transcript anew after an intended change, run the test with
// QOR_UPDATE_TRANSCRIPT=1 and read the difference before keeping it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "2_framework/trace_line.h"
#include "3_dataset/open_request.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "host/modules/host_monitor.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// A relative path, so the test has to run from the directory that holds "tests"; elsewhere
// readLines finds nothing and the test stops with its "no transcript" message.
constexpr const char* kTranscript = "tests/4_binding/trace_transcript.golden";

// Replaces every hexadecimal word that is one of the known addresses.
class AddressNames {
 public:
  // The key is the address as a trace line prints it, not the full pointer. Should two objects
  // share their low 32 bits, the name added last would win.
  void add(const void* address, const std::string& name) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", trace::address(address));
    names_[text] = "<" + name + ">";
  }
  // Splits the line into runs of hexadecimal digits and other characters, and looks each run up
  // whole, so an address is not replaced inside a longer number. With 1f40 known as "comp",
  // "comp:1f40}" becomes "comp:<comp>}"; the "c" of the label is a run too, but is not known and
  // stays.
  std::string apply(const std::string& line) const {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
      size_t j = i;
      // isxdigit also accepts A to F, which %x does not print, so capitals end a run. Without the
      // test, a capital letter touching an address would make one word with it and spoil the
      // match.
      while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j])) &&
             !std::isupper(static_cast<unsigned char>(line[j])))
        ++j;
      // No digit here: one character is copied and i moves on, which keeps the loop from standing
      // still.
      if (j == i) {
        out += line[i++];
        continue;
      }
      std::string word = line.substr(i, j - i);
      auto found = names_.find(word);
      out += found != names_.end() ? found->second : word;
      i = j;
    }
    return out;
  }

 private:
  std::map<std::string, std::string> names_;
};

class TraceTranscriptTest : public HostFixture {
 protected:
  // The DataSet runs on the host, so it goes before the host does. The test normally resets it
  // itself; this covers a test that stopped early.
  void TearDown() override {
    dataset_.reset();
    HostFixture::TearDown();
  }

  // The bytes of bookmark `row` of a read's bookmark array.
  ContextArray* bookmarkOf(const ContextArray* bookmarks, int32_t row, int32_t length) {
    // Bookmarks lie one after the other without gaps: with length 8, row 2 starts at byte 16. The
    // result is an array of its own and stays usable after the read's array is released.
    const uint8_t* bytes = elements<uint8_t>(bookmarks) + row * length;
    return ctx_.bytes(std::vector<uint8_t>(bytes, bytes + length));
  }
  void releaseAll(std::initializer_list<ContextArray*> arrays) {
    // Outputs a call did not fill may be passed along, as null entries are skipped.
    for (ContextArray* array : arrays)
      if (array != nullptr) release(array);
  }

  // Every method through its gate, on WORK.PEOPLE opened for update.
  void callEveryMethodThroughItsGate(harness::DataSetHarness& ds);
  // Some methods again through their call-block entries, as a V1M1 client.
  void callSomeMethodsThroughCallBlocks(harness::DataSetHarness& ds);

  // Optional, so the test itself decides when the DataSet is made and unmade, both with tracing
  // on.
  std::optional<harness::DataSetHarness> dataset_;
};

void TraceTranscriptTest::callEveryMethodThroughItsGate(harness::DataSetHarness& ds) {
  // A parameter block for a table that is not being created.
  DefineVariablesBlock block{};
  // This call is meant to fail; its trace lines are part of the transcript as well.
  EXPECT_NE(ds.callGate<DefineVariablesMethod>(ctx_, &block), 0);
  ctx_.endCall();

  void* container = nullptr;
  EXPECT_EQ(ds.callGate<ContainerGetMethod>(ctx_, &container), 0);
  // These four getters have the same signature, so one loop can call them through member pointers.
  // Each text handed out is released by the caller.
  for (auto getter : {&harness::DataSetHarness::callGate<NameGetMethod, char**>,
                      &harness::DataSetHarness::callGate<LabelGetMethod, char**>,
                      &harness::DataSetHarness::callGate<TypeGetMethod, char**>,
                      &harness::DataSetHarness::callGate<CompressionRoutineGetMethod, char**>}) {
    char* value = nullptr;
    EXPECT_EQ((ds.*getter)(ctx_, &value), 0);
    release(value);
  }
  EXPECT_EQ(ds.callGate<LabelSetMethod>(ctx_, "Town people"), 0);
  EXPECT_EQ(ds.callGate<TypeSetMethod>(ctx_, "DATA"), 0);
  double date = 0;
  EXPECT_EQ(ds.callGate<DateCreatedGetMethod>(ctx_, &date), 0);
  EXPECT_EQ(ds.callGate<DateModifiedGetMethod>(ctx_, &date), 0);
  int32_t number = 0, other = 0;
  EXPECT_EQ(ds.callGate<RecordLengthGetMethod>(ctx_, &number), 0);
  EXPECT_EQ(ds.callGate<BookmarkLengthGetMethod>(ctx_, &number), 0);
  // Kept apart because number is written again by the calls below, while the bookmarks are cut out
  // with this length later.
  const int32_t bookmarkLength = number;
  uint8_t flag = 0;
  EXPECT_EQ(ds.callGate<IsIndexedGetMethod>(ctx_, &flag), 0);
  EXPECT_EQ(ds.callGate<IsOffsetAddressableGetMethod>(ctx_, &flag), 0);
  EXPECT_EQ(ds.callGate<GetRecordCountsMethod>(ctx_, &number, &other), 0);

  // One place for each of the twelve arrays that describe the columns. The caller owns those it
  // gets and releases them one by one.
  ContextArray* defs[12] = {};
  EXPECT_EQ(ds.callGate<GetColumnDefsMethod>(ctx_, nullptr, &number, &defs[0], &defs[1], &defs[2],
                                             &defs[3], &defs[4], &defs[5], &defs[6], &defs[7],
                                             &defs[8], &defs[9], &defs[10], &defs[11]),
            0);
  for (ContextArray* array : defs) releaseAll({array});

  // Key 5: NAME as stored, HEIGHT shown with E10.
  ContextArray* columns = ctx_.shorts({1, 4});
  ContextArray* names = ctx_.texts({std::nullopt, "E"});
  ContextArray* widths = ctx_.shorts({0, 10});
  int32_t key = 0;
  // Gives the key of the new projection, which ReadRecords2 below reads with.
  EXPECT_EQ(ds.callGate<ProjectColumnsMethod>(ctx_, 2, columns, names, widths, nullptr, nullptr,
                                              nullptr, nullptr, &key, &number),
            0);
  releaseAll({columns, names, widths});

  ContextArray *text = nullptr, *numbers = nullptr, *codes = nullptr, *marks = nullptr;
  // Key 0 reads the whole records. Bookmarks are asked for because the lock, the update and the
  // delete below each need one.
  EXPECT_EQ(ds.callGate<ReadRecordsMethod>(ctx_, kReadFromFirst | kReadBookmarks | kReadMissingCodes,
                                           0, nullptr, 10, 0, &text, &numbers, &codes, &marks,
                                           &number),
            0);
  // The three bookmarks are copied out before the array they come from is released. The second
  // record is locked, the first updated and the third deleted, so no step needs a record that an
  // earlier one removed.
  ContextArray* second = bookmarkOf(marks, 1, bookmarkLength);
  ContextArray* first = bookmarkOf(marks, 0, bookmarkLength);
  ContextArray* third = bookmarkOf(marks, 2, bookmarkLength);
  releaseAll({text, numbers, codes, marks});
  // Cleared so that the next read does not start with pointers to released arrays. It asks for no
  // bookmarks or missing codes, and what is null afterwards is skipped by releaseAll.
  text = numbers = codes = marks = nullptr;
  EXPECT_EQ(ds.callGate<ReadRecords2Method>(ctx_, kReadFromFirst, key, nullptr, 2, 0, &text,
                                            &numbers, &codes, &marks, &number),
            0);
  releaseAll({text, numbers, codes, marks});
  text = numbers = codes = nullptr;
  EXPECT_EQ(ds.callGate<LockRecordMethod>(ctx_, 0, 2, second, &text, &numbers, &codes), 0);
  releaseAll({text, numbers, codes, second});

  // One row with two numbers and two texts: number columns and text columns travel in separate
  // matrices.
  ContextArray* addNumbers = ctx_.doubleMatrix(1, 2, {52, 1.9});
  ContextArray* addTexts = ctx_.textMatrix(1, 2, {"Dora", "Narvik"});
  ContextArray* added = nullptr;
  EXPECT_EQ(ds.callGate<AddRecordsMethod>(ctx_, 2, addNumbers, nullptr, addTexts, &added, &number),
            0);
  releaseAll({addNumbers, addTexts, added});

  ContextArray* newNumbers = ctx_.doubleMatrix(1, 2, {32, 1.69});
  ContextArray* newTexts = ctx_.textMatrix(1, 2, {"Alice", "Oslo"});
  ContextArray* recordStatus = nullptr;
  EXPECT_EQ(ds.callGate<UpdateRecordsMethod>(ctx_, first, 2, nullptr, newNumbers, nullptr, nullptr,
                                             newTexts, &number, &recordStatus),
            0);
  releaseAll({newNumbers, newTexts, recordStatus, first});
  // Released just above and used again as an output, so it must not keep the old pointer.
  recordStatus = nullptr;
  EXPECT_EQ(ds.callGate<DeleteRecordsMethod>(ctx_, third, &number, &recordStatus), 0);
  releaseAll({recordStatus, third});

  // Columns are renamed after the record calls.
  EXPECT_EQ(ds.callGate<AlterColumnDefMethod>(ctx_, "CITY", "TOWN", "Home town", "$", 12, 0, "$",
                                              12, 0),
            0);
  // The widths and decimals are written as int16_t because callGate deduces its argument types
  // from what it is given; plain literals would be passed as int, as in the call above.
  EXPECT_EQ(ds.callGate<AlterColumnDef2Method>(ctx_, "AGE", "YEARS", "Age in years", "F",
                                               int16_t{4}, int16_t{0}, "F", int16_t{4},
                                               int16_t{0}),
            0);
  EXPECT_EQ(ds.callGate<ChangeModeMethod>(ctx_, 0), 0);
  EXPECT_EQ(ds.callGate<GetRecordCounts2Method>(ctx_, &number, &other), 0);
}

void TraceTranscriptTest::callSomeMethodsThroughCallBlocks(harness::DataSetHarness& ds) {
  char* name = nullptr;
  double date = 0;
  uint8_t flag = 0;
  int32_t logical = 0, physical = 0, status = 0;
  // Shortens the argument lists: wraps the address of a local variable as an output argument of
  // the given kind.
  auto out = [](ArgumentKind kind, void* place) { return harness::pointerArgument(kind, place); };
  EXPECT_EQ(ds.callBlock<NameGetMethod>(ctx_, 1, {out(kArgumentTextOut, &name)}), 0);
  release(name);
  EXPECT_EQ(ds.callBlock<DateCreatedGetMethod>(ctx_, 1, {out(kArgumentDateTimeOut, &date)}), 0);
  EXPECT_EQ(ds.callBlock<DateModifiedGetMethod>(ctx_, 1, {out(kArgumentDateTimeOut, &date)}), 0);
  EXPECT_EQ(ds.callBlock<IsIndexedGetMethod>(ctx_, 1, {out(kArgumentBooleanOut, &flag)}), 0);
  EXPECT_EQ(ds.callBlock<GetRecordCounts2Method>(
                ctx_, 1, {out(kArgumentIntOut, &logical), out(kArgumentIntOut, &physical)}),
            0);
  ContextArray *text = nullptr, *numbers = nullptr, *codes = nullptr, *marks = nullptr;
  // The arguments stand in the method's parameter order: flags, key, position bookmark, row count,
  // offset, four arrays and the status. A null bookmark is passed since the flags read from the
  // first record.
  EXPECT_EQ(ds.callBlock<ReadRecords2Method>(
                ctx_, 1,
                {harness::intArgument(kReadFromFirst | kReadBookmarks), harness::intArgument(2),
                 harness::pointerArgument(kArgumentArray, nullptr), harness::intArgument(5),
                 harness::intArgument(0), out(kArgumentArray, &text),
                 out(kArgumentArray, &numbers), out(kArgumentArray, &codes),
                 out(kArgumentArray, &marks), out(kArgumentIntOut, &status)}),
            0);
  releaseAll({text, numbers, codes, marks});
  EXPECT_EQ(ds.callBlock<LabelSetMethod>(ctx_, 1,
                                         {harness::pointerArgument(kArgumentTextIn, "People")}),
            0);
}

// A file that cannot be opened gives an empty list and no error; the test has to check for that.
// The newline after the last line adds no empty entry.
std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TraceTranscriptTest, WholeSessionMatchesTheTranscript) {
  // The table is built before tracing starts, so the transcript begins with the work of the
  // module.
  host::Table& table = host_.engine().createTable(peopleSpec());
  addPeople(host_.engine(), table);
  host_.setTraceSwitch(true);

  // Making the harness binds the module and makes the class, and both steps write trace lines, so
  // the switch has to be on by now.
  dataset_.emplace(host_.callOwner());
  harness::DataSetHarness& ds = *dataset_;
  AddressNames names;
  // Names can be given only once the objects exist, by which time lines about them are already
  // recorded. The recorded lines keep raw addresses, and names.apply replaces them at the end.
  names.add(host_.monitor().get(), "monitor");
  names.add(ds.classData(), "classdata");
  names.add(ds.classObject(), "class");
  names.add(ds.component(), "comp");
  names.add(ds.reference(), "compref");
  names.add(host::HostContext::interfaceOf(ds.container().reference()), "container");

  harness::OpenSpec opening;
  opening.member = "PEOPLE";
  opening.openMode = kModeUpdate;
  ASSERT_EQ(ds.open(ctx_, opening), 0);
  callEveryMethodThroughItsGate(ds);
  callSomeMethodsThroughCallBlocks(ds);
  ASSERT_EQ(ds.close(ctx_), 0);
  // Ends the class while tracing is still on, so that its last lines are recorded before the
  // transcript is built.
  dataset_.reset();

  std::vector<std::string> transcript;
  for (const std::string& line : host_.traceLines()) transcript.push_back(names.apply(line));
  // Writes the new transcript and then goes on to the comparison, which reads the same file back.
  // An update run therefore compares the lines with themselves, and what changed shows only in the
  // difference of the file.
  if (std::getenv("QOR_UPDATE_TRANSCRIPT") != nullptr) {
    std::ofstream out(kTranscript);
    for (const std::string& line : transcript) out << line << "\n";
  }
  std::vector<std::string> expected = readLines(kTranscript);
  ASSERT_FALSE(expected.empty()) << "no transcript at " << kTranscript;
  // A different length does not stop the test: the lines both sides have are still compared, which
  // shows where they part. The loop ends with the shorter list and stays inside both.
  EXPECT_EQ(transcript.size(), expected.size());
  for (size_t i = 0; i < std::min(transcript.size(), expected.size()); ++i)
    EXPECT_EQ(transcript[i], expected[i]) << "line " << i + 1;
}

}  // namespace
}  // namespace qor::test
