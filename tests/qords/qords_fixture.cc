/*
 * Gives the tests a root with the sample library and runs commands against it inside the test's
 * own process. The constructor loads the library and destroys its host before a command opens the
 * same root. A run passes its input and outputs through temporary files, and the outputs are read
 * back from the start once the command has returned. Expected texts are read from the source tree,
 * or first written there in update mode.
 */
#include "tests/qords/qords_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "host/table_files/table_file.h"
#include "qords/app/command_line.h"

namespace qor::test {

namespace {

std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace

QordsTest::QordsTest() {
  host::Host host(std::make_unique<host::SqliteStorage>(root()));
  host::loadTableFile(host.engine(), "demo/sample.qtab");
}

QordsRun QordsTest::run(const std::vector<std::string>& arguments) {
  return runWithInput(arguments, "");
}

QordsRun QordsTest::runWithInput(const std::vector<std::string>& arguments,
                                 const std::string& input) {
  std::vector<std::string> full = {"--root", root()};
  full.insert(full.end(), arguments.begin(), arguments.end());
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  QordsRun result;
  result.code = qords::runCommandLine(full, in, out, err);
  result.out = contents(out);
  result.err = contents(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return result;
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

std::string expectedOutput(const std::string& name, const std::string& actual) {
  std::string path = "tests/qords/expected/" + name;
  const char* update = std::getenv("QORDS_UPDATE_EXPECTED");
  // In update mode the text read back is the one just written, so the caller's comparison passes
  // whatever the output was.
  if (update != nullptr && std::string(update) == "1") writeText(path, actual);
  return readText(path);
}

}  // namespace qor::test
