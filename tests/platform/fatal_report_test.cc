// The fatal report calls and their hook (platform/fatal_report.cc).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace {

// Checks the three calls of a fatal report, OutputDebugStringA, MessageBoxA and DebugBreak, both
// with a hook that takes them over and without one. The hook, recordCall, appends a copy of each
// call to the fixture's calls_ through the context pointer. Teardown removes the hook because that
// pointer leads into the fixture, which is about to be destroyed. Tests whose break ends the
// process run it in a child process through EXPECT_EXIT.
struct ReportedCall {
  QorFatalReportCall call;
  std::string text;
  std::string caption;
  UINT style;
  // Tells a null text from an empty one, since both are stored as an empty string.
  bool hasText;
  bool hasCaption;
};

void WINAPI recordCall(void* context, QorFatalReportCall call, LPCSTR text, LPCSTR caption, UINT style) {
  // The context must be the vector given when the hook was set. Null strings are replaced before
  // they reach std::string, which cannot be built from a null pointer.
  static_cast<std::vector<ReportedCall>*>(context)->push_back(
      {call, text ? text : "", caption ? caption : "", style, text != nullptr, caption != nullptr});
}

class FatalReportTest : public ::testing::Test {
 protected:
  void TearDown() override { qorPlatformSetFatalReportHook(nullptr, nullptr); }
  std::vector<ReportedCall> calls_;
};

TEST_F(FatalReportTest, AHookSeesTheThreeCallsInOrderInsteadOfTheirEffect) {
  qorPlatformSetFatalReportHook(recordCall, &calls_);
  const char* text = "QOR DRX fatal error: (pSelf)";
  ::testing::internal::CaptureStderr();
  OutputDebugStringA(text);
  EXPECT_EQ(MessageBoxA(nullptr, text, "QOR DRX fatal error", MB_OK | MB_ICONHAND), IDOK);
  DebugBreak();  // returns: the hook took it
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing written";
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].call, QOR_REPORT_OUTPUT_DEBUG_STRING);
  EXPECT_EQ(calls_[0].text, text);
  EXPECT_FALSE(calls_[0].hasCaption);
  EXPECT_EQ(calls_[1].call, QOR_REPORT_MESSAGE_BOX);
  EXPECT_EQ(calls_[1].text, text);
  EXPECT_EQ(calls_[1].caption, "QOR DRX fatal error");
  // MB_OK is 0, so the style is MB_ICONHAND alone.
  EXPECT_EQ(calls_[1].style, 0x10u);
  EXPECT_EQ(calls_[2].call, QOR_REPORT_DEBUG_BREAK);
  EXPECT_FALSE(calls_[2].hasText);
}

TEST_F(FatalReportTest, RemovingTheHookRestoresTheOutput) {
  qorPlatformSetFatalReportHook(recordCall, &calls_);
  qorPlatformSetFatalReportHook(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  OutputDebugStringA("a line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a line\n");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(FatalReportTest, DebuggerOutputIsOneLine) {
  struct Case {
    const char* text;
    const char* written;
  };
  // A newline is added only where the text does not already end with one, and null is written like
  // an empty text.
  for (Case c : {Case{"text", "text\n"}, Case{"ends the line\n", "ends the line\n"}, Case{"", "\n"},
                 Case{nullptr, "\n"}}) {
    ::testing::internal::CaptureStderr();
    OutputDebugStringA(c.text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
  }
}

TEST_F(FatalReportTest, TheMessageBoxWritesCaptionAndTextAndAnswersOk) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "the caption", MB_OK | MB_ICONHAND), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "no caption", nullptr, MB_OK), IDOK);
  // The line is caption, colon, text; a null caption is replaced by "Error".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "the caption: the text\nError: no caption\n");
}

TEST_F(FatalReportTest, TheBreakEndsTheProcessBySigtrap) {
  EXPECT_EXIT(DebugBreak(), ::testing::KilledBySignal(SIGTRAP), "");
}

TEST_F(FatalReportTest, TheFullReportWithoutAHookWritesBothLinesThenEndsTheProcess) {
  // The box line joins caption and text, and this text already starts with the caption, so the
  // phrase appears twice there.
  EXPECT_EXIT(
      {
        OutputDebugStringA("QOR DRX fatal error: Name__SBCS");
        MessageBoxA(nullptr, "QOR DRX fatal error: Name__SBCS", "QOR DRX fatal error", 0x10);
        DebugBreak();
      },
      ::testing::KilledBySignal(SIGTRAP),
      "QOR DRX fatal error: Name__SBCS\nQOR DRX fatal error: QOR DRX fatal error: Name__SBCS\n");
}

// volatile sig_atomic_t is the plain type that a signal handler may write and the interrupted code
// may read.
volatile sig_atomic_t trapsTaken = 0;
void takeTrap(int) { trapsTaken = trapsTaken + 1; }

TEST_F(FatalReportTest, TheBreakReturnsWhenSomethingTakesTheTrap) {
  // A handler stands in for a debugger that resumes the process.
  struct sigaction resume {};
  struct sigaction previous {};
  resume.sa_handler = takeTrap;
  sigemptyset(&resume.sa_mask);
  ASSERT_EQ(sigaction(SIGTRAP, &resume, &previous), 0);
  DebugBreak();
  // Puts the former handling back before the check, so that a later DebugBreak is not swallowed by
  // this handler.
  sigaction(SIGTRAP, &previous, nullptr);
  EXPECT_EQ(trapsTaken, 1);
}

}  // namespace
