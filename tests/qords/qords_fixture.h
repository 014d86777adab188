#pragma once
// Runs qords command lines in the test's process, as the program runs them
// (runCommandLine), over a fresh root directory that holds the sample
// library DEMO (demo/sample.qtab put into DEMO.sqlite), and keeps what each
// wrote to standard output and standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/storage_backends.h"

namespace qor::test {

struct QordsRun {
  int code = -1;
  std::string out;
  std::string err;
};

class QordsTest : public ::testing::Test {
 protected:
  QordsTest();

  // Runs `qords --root ROOT ARGUMENTS...`.
  QordsRun run(const std::vector<std::string>& arguments);
  // The same with standard input read from `input` (for commands that read
  // records from "-").
  QordsRun runWithInput(const std::vector<std::string>& arguments, const std::string& input);

  const std::string& root() const { return root_.path(); }
  // A path for a file of the test under the root's directory.
  std::string file(const std::string& name) const { return root() + "/" + name; }

 private:
  TemporaryDirectory root_;
};

// The text of a file; empty when it cannot be read.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// The expected output tests/qords/expected/NAME; QORDS_UPDATE_EXPECTED=1 in
// the environment writes `actual` there instead (to make or refresh it).
std::string expectedOutput(const std::string& name, const std::string& actual);

}  // namespace qor::test
