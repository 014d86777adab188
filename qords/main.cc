// qords: the command-line client of the DataSet. See qords --help.
#include <cstdio>
#include <string>
#include <vector>

#include "qords/app/command_line.h"

int main(int argc, char** argv) {
  // Rows go out in large writes; a terminal still sees each line at once
  // through the commands' own flushes.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return qor::qords::runCommandLine(arguments, stdin, stdout, stderr);
}
