/*
 * Checks how a finished call's status becomes an HRESULT and, for failures that carry information,
 * an automation error object on the thread. Each test sets up the call's status or its error kind
 * and text, reports it, and then reads the thread's error information back as a client would. That
 * information belongs to the thread and outlives a call, so several tests first leave a stale
 * error there to prove that reporting replaces or clears it. The last test makes the allocations
 * behind the error object fail one after another.
 */
#include "host/runtime/finish_call.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "tests/support/guid_bytes.h"
#include "tests/support/host_fixture.h"
#include "tests/support/ole_text.h"
#include "tests/support/platform_probes.h"

namespace qor::host {
namespace {

using test::OleText;

// The thread's error information as a client reads it.
struct ClientError {
  // Stays false when the thread has no error information; the other fields then keep their empty
  // defaults.
  bool present = false;
  GUID guid{};
  OleText description;
  OleText source;
};

// Takes ownership of the string: it copies and then frees it. The length comes from the string's
// own prefix, so embedded zeros survive, and a null pointer counts as an empty text.
OleText take(BSTR text) {
  OleText copy = text != nullptr ? OleText(text, SysStringLen(text)) : OLESTR("");
  SysFreeString(text);
  return copy;
}

ClientError clientError() {
  ClientError error;
  IErrorInfo* info = nullptr;
  // Fetching also removes the error object from the thread, so a second call without a new report
  // finds nothing. Read it once and keep the result.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return error;
  error.present = true;
  info->GetGUID(&error.guid);
  BSTR text = nullptr;
  info->GetDescription(&text);
  error.description = take(text);
  // Reset because take has just freed the string. If GetSource left the variable untouched, the
  // old pointer would be freed a second time.
  text = nullptr;
  info->GetSource(&text);
  error.source = take(text);
  info->Release();
  return error;
}

// Leaves an error object for the thread, as an earlier call would have.
void leaveStaleError() {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  OleText text = OLESTR("stale");
  create->SetDescription(text.data());
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // The queried interface holds its own reference, and SetErrorInfo takes another for the thread,
  // so both local references can be released.
  create->Release();
  SetErrorInfo(0, info);
  info->Release();
}

// Copies the platform's GUID into the module's own type, which has the same layout, so both sides
// are compared through one byte conversion.
std::vector<uint8_t> bytesOf(const GUID& guid) {
  Guid copy;
  std::memcpy(&copy, &guid, sizeof copy);
  return test::guidBytes(copy);
}

// An error kind as the module's table holds them: {A007B4B4-0204-11D2-9FA6-0060970E77E9}.
const ErrorKind kFirstKind{{0xA007B4B4, 0x0204, 0x11D2, {0x9F, 0xA6, 0x00, 0x60, 0x97, 0x0E, 0x77, 0xE9}},
                           static_cast<int32_t>(0x80047000)};

class FinishCallTest : public test::HostFixture {
 protected:
  void TearDown() override {
    // The error information would otherwise stay on the thread and reach the next test that runs
    // there.
    SetErrorInfo(0, nullptr);
    test::HostFixture::TearDown();
  }
  // Reports an error with text the way a method does.
  void methodError(const ErrorKind* kind, const std::string& message) {
    char* text = nullptr;
    // The text is allocated from the call, which frees it when it ends; a test must not free it.
    ASSERT_EQ(context::allocateText(call(), static_cast<int32_t>(message.size()), &text), 0);
    std::memcpy(text, message.data(), message.size());
    // Only the pointer is kept, so the error kind must live until the report has been made.
    call()->errorKind = kind;
    call()->errorText = text;
  }
};

struct StatusCase {
  int32_t status;
  HRESULT expected;
  bool errorInformation;  // the client finds error information naming the code
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  char text[24];
  std::snprintf(text, sizeof text, "status 0x%08X", static_cast<unsigned>(c.status));
  *os << text;
}

class StatusTableTest : public FinishCallTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTableTest, StatusBecomesItsHresultWithMatchingErrorInformation) {
  const StatusCase& c = GetParam();
  // Gives the cases without error information something to clear; without it they would pass even
  // if reporting left the thread alone.
  leaveStaleError();
  // The plain conversion must agree with the reporting one. The client reads only after both have
  // run.
  EXPECT_EQ(reportStatus(call(), c.status), c.expected);
  EXPECT_EQ(hresultOfStatus(call(), c.status), c.expected);
  ClientError error = clientError();
  ASSERT_EQ(error.present, c.errorInformation) << "a stale error must never reach the client";
  if (c.errorInformation) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(c.status));
    // Narrows character by character, which is enough to search for the ASCII digits of the code.
    std::string narrow(error.description.begin(), error.description.end());
    EXPECT_NE(narrow.find(code), std::string::npos) << narrow;
    EXPECT_EQ(error.source, kErrorSource);
    EXPECT_EQ(bytesOf(error.guid), bytesOf(GUID_NULL));
  }
}

// Zero is success, and the module's named results have fixed HRESULTs without information. Other
// positive values such as 2 and 12304 become E_FAIL, since a positive HRESULT would count as
// success. Other negative values, -2 included, pass through unchanged with information that names
// the code.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTableTest,
    ::testing::Values(StatusCase{0, S_OK, false},
                      StatusCase{raw(kResultNoStorage), E_OUTOFMEMORY, false},
                      StatusCase{raw(kResultOutOfRange), E_INVALIDARG, false},
                      StatusCase{raw(kResultBadBindKey), E_INVALIDARG, false},
                      StatusCase{raw(kResultNotEntered), E_UNEXPECTED, false},
                      StatusCase{kStatusWorkItemGivenUp, static_cast<HRESULT>(0x80010002), false},
                      StatusCase{2, E_FAIL, false}, StatusCase{12304, E_FAIL, false},
                      StatusCase{static_cast<int32_t>(0x80047003), static_cast<HRESULT>(0x80047003),
                                 true},
                      StatusCase{static_cast<int32_t>(0x8001F904), static_cast<HRESULT>(0x8001F904),
                                 true},
                      StatusCase{-2, -2, true}),
    [](const ::testing::TestParamInfo<StatusCase>& param) {
      char name[32];
      // Written in hexadecimal because a test name cannot hold a minus sign: -2 becomes
      // StatusFFFFFFFE.
      std::snprintf(name, sizeof name, "Status%08X", static_cast<unsigned>(param.param.status));
      return std::string(name);
    });

TEST_F(FinishCallTest, ErrorWithTextReachesTheClientWithItsKindAndLatin1Text) {
  // "ERROR: caf\xE9 closed." in ISO-8859-1.
  methodError(&kFirstKind, "ERROR: caf\xE9 closed.");
  EXPECT_EQ(reportStatus(call(), raw(kResultErrorText)), static_cast<HRESULT>(0x80047000));
  ClientError error = clientError();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(bytesOf(error.guid), test::registryGuidBytes("{A007B4B4-0204-11D2-9FA6-0060970E77E9}"));
  // Each byte becomes the character with the same number, so E9 arrives as U+00E9.
  EXPECT_EQ(error.description, OLESTR("ERROR: caf\u00E9 closed."));
  EXPECT_EQ(error.source, OLESTR("QORYHR2.DataSet"));
  EXPECT_NE(call()->errorText, nullptr) << "reporting frees nothing; the call's end does";
}

TEST_F(FinishCallTest, ErrorWithTextWhoseKindIsNoFailureCodeIsEFail) {
  // 0x7000 is positive and would read as success, so E_FAIL takes its place while the text still
  // reaches the client.
  const ErrorKind success{kFirstKind.identifier, 0x7000};
  methodError(&success, "ERROR: odd.");
  EXPECT_EQ(reportStatus(call(), raw(kResultErrorText)), E_FAIL);
  ClientError error = clientError();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(error.description, OLESTR("ERROR: odd."));
}

TEST_F(FinishCallTest, ErrorWithTextWithoutKindOrTextStillReportsEFail) {
  // No error kind or text is set here. The empty description shows that the stale text was
  // replaced and not left standing.
  leaveStaleError();
  EXPECT_EQ(reportStatus(call(), raw(kResultErrorText)), E_FAIL);
  ClientError error = clientError();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(bytesOf(error.guid), bytesOf(GUID_NULL));
  EXPECT_EQ(error.description, OLESTR(""));
}

// The error object comes from the automation library: when it cannot be
// made, the HRESULT is the same and no stale error is left for the client.
TEST_F(FinishCallTest, ErrorObjectWithoutStorageKeepsTheHresultAndClearsTheThread) {
  if (!test::platformHasProbes()) {
    GTEST_SKIP() << "the system's automation runtime fails no allocation on request";
  }
  // Set once for all rounds, which works because reporting does not free the text.
  methodError(&kFirstKind, "ERROR: x.");
  int failures = 0;
  // Round n makes the nth allocation fail. The loop ends with the first round whose planned
  // failure is not reached, since that report had all its storage; the bound of 50 keeps it
  // finite.
  for (ULONG nth = 1; nth < 50; ++nth) {
    // Comes before the plan, so the allocations for the stale error are not counted as part of the
    // report.
    leaveStaleError();
    test::planPlatformAllocationFailure(nth);
    // Counted with the stale object in place. Reporting drops that object, so the count may fall
    // but must not rise.
    LONG before = test::platformLiveBlocks();
    HRESULT result = reportStatus(call(), raw(kResultErrorText));
    bool reached = test::platformAllocationFailureReached();
    // Switched off before the client reads, because reading allocates strings too; whether the
    // failure was reached is asked first.
    test::planPlatformAllocationFailure(0);
    EXPECT_EQ(result, static_cast<HRESULT>(0x80047000)) << "allocation " << nth;
    if (!reached) {
      EXPECT_TRUE(clientError().present);
      break;
    }
    ++failures;
    EXPECT_FALSE(clientError().present) << "allocation " << nth;
    EXPECT_LE(test::platformLiveBlocks(), before) << "allocation " << nth;
  }
  // Guards against a loop that ends in its first round without a single failure having been tried.
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace qor::host
