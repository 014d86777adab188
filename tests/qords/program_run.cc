/*
 * Starts the qords program as a child process and collects its exit code and both outputs.
 * Temporary files stand in for the three standard streams, so the child can write a lot without a
 * pipe filling up while the parent waits. The code stays -1 when the child did not exit normally.
 */
#include "tests/qords/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qor::test {

namespace {

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace

QordsRun runProgram(const std::string& root, const std::vector<std::string>& arguments,
                    const std::string& input, bool asNobody) {
  std::vector<std::string> full = {QORDS_PROGRAM, "--root", root};
  full.insert(full.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : full) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);
  QordsRun result;
  pid_t child = fork();
  if (child == 0) {
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    // The group is changed first, since setgid is no longer allowed once the user has been given
    // up.
    if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  }
  result.out = contents(out);
  result.err = contents(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace qor::test
