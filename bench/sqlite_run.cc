/*
 * Keeps a list of callbacks filled during static initialization, and starts the second process
 * that uses it. The child swaps what is already registered for what the callbacks register, while
 * the parent only edits arguments and environment, spawns, and waits.
 */
#include "bench/sqlite_run.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "bench/bench_storage.h"
#include "bench/ratio_reporter.h"

extern char** environ;

namespace qor::bench {

namespace {

// A function-local static, so the list exists whichever file's static initializer adds to it
// first.
std::vector<void (*)()>& registrations() {
  static std::vector<void (*)()> added;
  return added;
}

}  // namespace

bool addToSqliteRun(void (*registration)()) {
  registrations().push_back(registration);
  return true;
}

void enterSqliteRun() {
  benchmark::ClearRegisteredBenchmarks();
  RatioReporter::clearRatios();
  for (void (*registration)() : registrations()) registration();
}

int runOverSqlite(const std::vector<std::string>& arguments) {
  std::vector<std::string> childArguments;
  for (const std::string& argument : arguments) {
    constexpr std::string_view kOut = "--benchmark_out=";
    // The "=" keeps --benchmark_out_format=json unchanged, while --benchmark_out=r.json becomes
    // --benchmark_out=r.json.sqlite.
    bool outFile = argument.compare(0, kOut.size(), kOut) == 0;
    childArguments.push_back(outFile ? argument + ".sqlite" : argument);
  }
  std::vector<char*> argv;
  // Pointers are taken only once childArguments is complete, as growing it could move the strings.
  for (std::string& argument : childArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::string chosen = std::string(kBenchStorageVariable) + "=sqlite";
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Drops an inherited setting so that the child sees one value; the "=" test spares longer
    // names with this prefix.
    if (std::strncmp(*variable, kBenchStorageVariable, std::strlen(kBenchStorageVariable)) == 0 &&
        (*variable)[std::strlen(kBenchStorageVariable)] == '=') {
      continue;
    }
    envp.push_back(*variable);
  }
  envp.push_back(chosen.data());
  envp.push_back(nullptr);

  std::printf("\nThe same over SQLite files (%s, a second run of this program):\n", chosen.c_str());
  // The child shares this output, so text still buffered here could appear after its own.
  std::fflush(stdout);
  std::cout.flush();
  std::cerr.flush();
  pid_t child = 0;
  // /proc/self/exe: this program, wherever it was started from.
  int rc = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    std::fprintf(stderr, "qor_bench: cannot start the SQLite run: %s\n", std::strerror(rc));
    return 1;
  }
  int status = 0;
  // A signal can interrupt the wait, which is then retried.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("qor_bench: waiting for the SQLite run");
      return 1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "qor_bench: the SQLite run ended with signal %d\n", WTERMSIG(status));
  return 1;
}

}  // namespace qor::bench
