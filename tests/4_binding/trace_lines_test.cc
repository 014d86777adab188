// The trace lines of the gates and call-block entries (formats in
// framework/method_lines.h and the method catalog).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "2_framework/trace_line.h"
#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

// Gives lower-case digits without prefix or leading zeros, as the trace lines print numbers: 255
// becomes "ff". Eight digits and the end mark fit well within the 16 characters.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}
// Reduces the pointer with trace::address first, so an expected line holds the same 32-bit number
// as the traced one.
std::string hex(const void* address) { return hex(trace::address(address)); }

class TraceLinesTest : public DataSetFixture {
 protected:
  // Tracing is switched on after the DataSet is open and the recorded lines are dropped, so the
  // line indexes a test uses start at its own first call.
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
    host_.setTraceSwitch(true);
    host_.clearTraceLines();
  }
  // failWithErrorText leaves the component pointing at table_, a member of this fixture. The
  // class's own table goes back before the base class takes the DataSet down, so that no closing
  // call runs the replacement entry. A test may also end without a component.
  void TearDown() override {
    if (component() != nullptr)
      component()->methodTable = dataset().classData()->componentMethodTable;
    DataSetFixture::TearDown();
  }
  // Asks for the current object at each use, so after newDataSet() the expected lines name the new
  // reference and component.
  std::string ref() { return hex(dataset().reference()); }
  std::string comp() { return hex(component()); }
  const std::vector<std::string>& lines() { return host_.traceLines(); }
  int64_t traceCalls() { return host_.calls().count(kKernelVector, kKernelTrace); }

  // Entry 11 (RecordLengthGet) replaced by a method that fails with an error
  // text of errorTextLength characters.
  void failWithErrorText(int32_t length) {
    // The replacement must convert to a plain function pointer, so its lambda can capture nothing.
    // The wanted length reaches it through this static instead, and each call of failWithErrorText
    // changes it.
    static int32_t textLength;
    textLength = length;
    // Starts from a copy of the component's present table and changes a single entry, so the other
    // methods still work. The loop includes kMethodCount itself because entries are indexed by
    // method number.
    table_.fill(nullptr);
    for (int i = 0; i <= kMethodCount; ++i) table_[i] = component()->methodTable[i];
    table_[RecordLengthGetMethod::kNumber] = reinterpret_cast<HostEntry>(
        +[](Component*, CallContext* ctx, int32_t*) -> int32_t {
          char* text = nullptr;
          // A failed allocation gives a different result, which the callers' ASSERT_EQ on
          // kResultErrorText would report.
          if (context::allocateText(ctx, textLength, &text) != 0) return raw(kResultNoStorage);
          std::memset(text, 'e', static_cast<size_t>(textLength));
          ctx->errorText = text;
          return raw(kResultErrorText);
        });
    // Swapping the component's table affects the gate and the call-block entry alike: both reach
    // the method through it.
    component()->methodTable = table_.data();
  }

  // Lives in the fixture because the component keeps a pointer to it after failWithErrorText has
  // returned.
  std::array<HostEntry, kMethodCount + 1> table_{};
};

// The same three calls run with the switch on and then off, and their outcomes are compared field
// by field.
TEST_F(TraceLinesTest, SwitchOffWritesNothingAndChangesNoResult) {
  struct Outcome {
    int32_t name;
    std::string value;
    int32_t label;
    int32_t counts;
  };
  // Covers a getter that succeeds, a setter that is refused and a call-block entry, so results
  // with and without an error text are compared.
  auto run = [&] {
    Outcome outcome{};
    char* value = nullptr;
    outcome.name = dataset().callGate<NameGetMethod>(ctx_, &value);
    // The text is copied before release gives the client's buffer back.
    outcome.value = value ? value : "";
    if (value) release(value);
    outcome.label = dataset().callGate<LabelSetMethod>(ctx_, "x");  // read-only: refused
    ctx_.endCall();
    int32_t logical = 0, physical = 0;
    std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &logical),
                                        harness::pointerArgument(kArgumentIntOut, &physical)};
    outcome.counts = dataset().callBlock<GetRecordCountsMethod>(ctx_, 0, arguments);
    return outcome;
  };
  // Opened read-only, so LabelSet is refused in both runs and leaves no change that the second run
  // could see.
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.readOnly = true}), 0);
  host_.setTraceSwitch(true);
  Outcome traced = run();
  // Shows that the first run really traced; otherwise the comparison below would prove nothing.
  EXPECT_GT(traceCalls(), 0);
  host_.setTraceSwitch(false);
  // Drops the calls counted in the traced run, so the zero below speaks for the quiet run alone.
  host_.calls().clear();
  Outcome quiet = run();
  EXPECT_EQ(traceCalls(), 0);
  EXPECT_EQ(quiet.name, traced.name);
  EXPECT_EQ(quiet.value, traced.value);
  EXPECT_EQ(quiet.label, traced.label);
  // Pins the refusal itself, since two equal but wrong results would pass the comparison above.
  EXPECT_EQ(quiet.label, kResultErrorText);
  EXPECT_EQ(quiet.counts, traced.counts);
}

// The limit lies between 254 and 255: a longer text is left out together with its " : text="
// label, while an empty text still gets the label with nothing after it.
TEST_F(TraceLinesTest, ErrorTextIsShownBelow255Characters) {
  struct Case {
    int32_t length;
    bool shown;
  };
  for (const Case& c : {Case{254, true}, Case{255, false}, Case{0, true}}) {
    failWithErrorText(c.length);
    host_.clearTraceLines();
    int32_t length = 0;
    ASSERT_EQ(dataset().callGate<RecordLengthGetMethod>(ctx_, &length), kResultErrorText);
    ctx_.endCall();
    std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentIntOut, &length)};
    ASSERT_EQ(dataset().callBlock<RecordLengthGetMethod>(ctx_, 0, arguments), kResultErrorText);
    ctx_.endCall();
    std::string text = c.shown ? " : text=" + std::string(static_cast<size_t>(c.length), 'e') : "";
    // The gate writes a call line and a return line, then the call-block entry does the same, so
    // the returns are at indexes 1 and 3.
    ASSERT_EQ(lines().size(), 4u) << c.length;
    EXPECT_EQ(lines()[1], "WOI COMPREF-RETURN ffffffff={compRef:" + ref() + ",comp:" + comp() +
                              "}->DataSet::RecordLengthGet()" + text)
        << c.length;
    EXPECT_EQ(lines()[3], "WOI COMP-RETURN ffffffff={" + comp() +
                              "}->DataSet::RecordLengthGet()" + text)
        << c.length;
  }
}

// A value has the same limit as an error text, but one that is too long is replaced by a fixed
// message instead of being left out.
TEST_F(TraceLinesTest, TextOf255CharactersOrMoreCannotBeTranscoded) {
  struct Case {
    size_t length;
    bool whole;
  };
  for (const Case& c : {Case{254, true}, Case{255, false}, Case{300, false}}) {
    std::string name(c.length, 'N');
    // One byte more than the name, from cleared storage: memcpy writes no end mark, so the cleared
    // last byte serves as one.
    auto* copy = static_cast<char*>(
        poolAllocate(component()->pool, static_cast<int32_t>(c.length + 1), kPoolCleared));
    std::memcpy(copy, name.data(), c.length);
    // The old name goes back to the pool before the state takes over the new copy.
    poolReleaseCleared(component()->pool, state()->name);
    state()->name = copy;
    host_.clearTraceLines();
    char* value = nullptr;
    ASSERT_EQ(dataset().callGate<NameGetMethod>(ctx_, &value), 0);
    release(value);
    std::string shown = c.whole ? name : "<<WOI Trace: Cannot transcode string>>";
    EXPECT_EQ(lines().back(), "WOI COMPREF-RETURN WOIOK={compRef:" + ref() + ",comp:" + comp() +
                                  "}->DataSet::NameGet():  value=" + shown + " ")
        << c.length;
  }
}

TEST_F(TraceLinesTest, PlainCallBlockReturnShowsTheResultThenTheComponent) {
  char* value = nullptr;
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentTextOut, &value)};
  // Makes the next allocation fail, so NameGet ends with a result that has no error text and no
  // value to show.
  host_.allocationPlan().failNth(1);
  EXPECT_EQ(dataset().callBlock<NameGetMethod>(ctx_, 1, arguments), kResultNoStorage);
  // Lifted at once, so later allocations, those of the teardown included, succeed again.
  host_.allocationPlan().clear();
  const std::vector<std::string> expected = {
      "WOI COMP-CALL {" + comp() + "}->DataSet::NameGet()",
      "WOI COMP-RETURN 80000803={" + comp() + "}->DataSet::NameGet()",
  };
  EXPECT_EQ(lines(), expected);
}

// Without a component a gate stops before the method. RecordLengthGet has by then written its call
// line, whereas ChangeMode writes a single line, with its own spelling "RETN (Early)". Neither
// line can name a component.
TEST_F(TraceLinesTest, EarlyEndWritesTheEarlyLineOnly) {
  Component* saved = dataset().reference()->component;
  dataset().reference()->component = nullptr;
  int32_t length = 0;
  EXPECT_EQ(dataset().callGate<RecordLengthGetMethod>(ctx_, &length), kResultNotEntered);
  EXPECT_EQ(dataset().callGate<ChangeModeMethod>(ctx_, 1), kResultNotEntered);
  // Put back before the expectations, so the teardown finds a whole DataSet even when the
  // comparison fails.
  dataset().reference()->component = saved;
  const std::vector<std::string> expected = {
      "WOI COMPREF-CALL {compRef:" + ref() + "}->DataSet::RecordLengthGet()",
      "WOI COMPREF-RETURN (early) 8={compRef:" + ref() + "}->DataSet::RecordLengthGet()",
      "WOI COMPREF-RETN (Early) 8={compRef:" + ref() + "}->DataSet::ChangeMode()",
  };
  EXPECT_EQ(lines(), expected);
}

// On success a setter's return line starts with "0=" where a getter's has "WOIOK=", and it repeats
// no value; the value stands in the call line, followed by a blank.
TEST_F(TraceLinesTest, SettersWriteThePlainLineOnSuccessAndABlankInTheirTextLine) {
  // Open for update, so the label can be set.
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.openMode = kModeUpdate}), 0);
  host_.clearTraceLines();
  EXPECT_EQ(dataset().callGate<LabelSetMethod>(ctx_, "New label"), 0);
  std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentTextIn, "Other")};
  EXPECT_EQ(dataset().callBlock<LabelSetMethod>(ctx_, 0, arguments), 0);
  std::string both = "compRef:" + ref() + ",comp:" + comp();
  std::vector<std::string> expected = {
      "WOI COMPREF-CALL {" + both + "}->DataSet::LabelSet():  value=New label ",
      "WOI COMPREF-RETURN 0={" + both + "}->DataSet::LabelSet()",
      "WOI COMP-CALL {" + comp() + "}->DataSet::LabelSet():  value=Other ",
      "WOI COMP-RETURN 0={" + comp() + "}->DataSet::LabelSet()",
  };
  EXPECT_EQ(lines(), expected);

  // Refused: the read-only text, with a blank after the comma on the gate's line only.
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.readOnly = true}), 0);
  host_.clearTraceLines();
  ASSERT_EQ(dataset().callGate<TypeSetMethod>(ctx_, "VIEW"), kResultErrorText);
  // Copied before endCall finishes the failed call. The call-block line is expected to carry the
  // same text.
  std::string text = ctx_.errorText();
  ctx_.endCall();
  ASSERT_EQ(dataset().callBlock<TypeSetMethod>(ctx_, 0, arguments), kResultErrorText);
  ctx_.endCall();
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_EQ(lines()[1], "WOI COMPREF-RETURN ffffffff={compRef:" + ref() + ", comp:" + comp() +
                            "}->DataSet::TypeSet() : text=" + text);
  EXPECT_EQ(lines()[3], "WOI COMP-RETURN ffffffff={" + comp() + "}->DataSet::TypeSet() : text=" + text);
}

// The gate's line ends after "value=". The call-block line drops the fraction and shows the low 32
// bits unsigned: -2.7 becomes -2, shown as 4294967294, and 5000000000.9 becomes 5000000000 -
// 4294967296 = 705032704.
TEST_F(TraceLinesTest, DatesAreShownOnCallBlockLinesOnly) {
  struct Case {
    double date;
    const char* shown;
  };
  for (const Case& c : {Case{1.5e9, "1500000000"}, Case{-2.7, "4294967294"},
                        Case{5e9 + 0.9, "705032704"}, Case{0.99, "0"}}) {
    // Written straight into the state, which DateCreatedGet reads, so no stored table needs such a
    // date.
    state()->dateCreated = c.date;
    host_.clearTraceLines();
    double value = 0;
    ASSERT_EQ(dataset().callGate<DateCreatedGetMethod>(ctx_, &value), 0);
    std::vector<CallArgument> arguments{harness::pointerArgument(kArgumentDateTimeOut, &value)};
    ASSERT_EQ(dataset().callBlock<DateCreatedGetMethod>(ctx_, 0, arguments), 0);
    ASSERT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines()[1], "WOI COMPREF-RETURN WOIOK={compRef:" + ref() + ",comp:" + comp() +
                              "}->DataSet::DateCreatedGet():  value=");
    EXPECT_EQ(lines()[3], "WOI COMP-RETURN WOIOK={" + comp() + "}->DataSet::DateCreatedGet():  value=" +
                              c.shown + "l ");
  }
}

TEST_F(TraceLinesTest, AddressesAreShownByTheirLow32Bits) {
  int32_t length = 0;
  ASSERT_EQ(dataset().callGate<RecordLengthGetMethod>(ctx_, &length), 0);
  // Works out the low half without trace::address, on which hex() relies, so a mistake there
  // cannot hide on both sides of the comparison.
  auto low32 = [](const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
    return std::string(text);
  };
  EXPECT_EQ(lines()[1], "WOI COMPREF-RETURN WOIOK={compRef:" + low32(dataset().reference()) +
                            ",comp:" + low32(component()) +
                            "}->DataSet::RecordLengthGet():  value=38 ");
}

}  // namespace
}  // namespace qor::test
