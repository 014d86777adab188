#pragma once
// A GoogleTest fixture with a host bound to the program's linked
// module (when it links one) and a default call context. The host keeps its
// tables where TestStorage says (memory unless QOR_TEST_STORAGE names another). TearDown checks
// that the test left nothing behind: no live pool blocks, no pool or service
// misuse, no open engine handles and no loaded formats.
#include <gtest/gtest.h>

#include "1_host/call_context.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "tests/support/result_words.h"
#include "tests/support/test_storage.h"

namespace qor::test {

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The default context's CallContext.
  CallContext* call() { return ctx_.get(); }
  // Frees an array or text the module gave the test (or a helper made).
  void release(ContextArray* array) { ctx_.release(array); }
  void release(char* text) { ctx_.release(text); }

  TestStorage storage_;  // first: it outlives the host that keeps its tables there
  host::Host host_{storage_.take()};
  host::HostContext ctx_{host_};
};

// Gtest-readable list of lines, for failure messages.
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace qor::test
