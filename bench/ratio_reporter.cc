/*
 * Gathers benchmark times as they are reported and divides them into ratios after the run. Pairs
 * wait in one static list, filled by addRatio before the run, while times and memory counters
 * belong to the reporter instance. runWithRatios sets the order: flags are parsed, the storage is
 * selected, the benchmarks run, and then the ratios are printed. If no storage was chosen, the
 * saved arguments go on to a SQLite run.
 */
#include "bench/ratio_reporter.h"

#include <cstdio>

#include "bench/bench_storage.h"
#include "bench/sqlite_run.h"

namespace qor::bench {

namespace {
// Built on first use, so addRatio works from static initializers in other source files, whatever
// order they run in.
std::vector<RatioReporter::Ratio>& ratios() {
  static std::vector<RatioReporter::Ratio> registered;
  return registered;
}
// Benchmarks registered with UseRealTime() carry this suffix.
bool measuresWallTime(const std::string& name) {
  static const std::string kSuffix = "/real_time";
  // The length is tested first, because the unsigned subtraction would wrap for a shorter name.
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace

void RatioReporter::addRatio(std::string label, std::string measured, std::string floor,
                             double floorScale) {
  ratios().push_back({std::move(label), std::move(measured), std::move(floor), floorScale});
}

void RatioReporter::clearRatios() { ratios().clear(); }

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as means are skipped along with failed runs. With repetitions, the last
    // one's time stays in the map.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    // Benchmarks whose work crosses threads measure wall time; the
    // calling thread's CPU time would leave out the other thread's part.
    timeByName_[run.benchmark_name()] = measuresWallTime(run.benchmark_name())
                                            ? run.GetAdjustedRealTime()
                                            : run.GetAdjustedCPUTime();
    for (const char* counter : {"peak_per_output", "held_per_output"}) {
      auto found = run.counters.find(counter);
      if (found != run.counters.end())
        memoryByName_[run.benchmark_name() + " " + counter] = found->second;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::printRatios(const char* storage) const {
  // Only what this run measured: a filter or a listing may leave nothing.
  std::vector<std::pair<std::string, double>> lines;
  for (const Ratio& ratio : ratios()) {
    auto measured = timeByName_.find(ratio.measured);
    auto floor = timeByName_.find(ratio.floor);
    // A pair needs both times, and a floor of zero is left out rather than divided by.
    if (measured == timeByName_.end() || floor == timeByName_.end() || floor->second <= 0) continue;
    // With a floorScale of 10, a measured 50 ms over a floor of 5 ms gives 50 / (5 * 10) = 1.000.
    lines.emplace_back(ratio.label, measured->second / (floor->second * ratio.floorScale));
  }
  for (const auto& [name, value] : memoryByName_) lines.emplace_back(name, value);
  if (lines.empty()) return;
  std::printf("\nRatios, the host's tables %s (measured / floor; CPU time, wall time for /real_time runs):\n",
              storage);
  for (const auto& [label, value] : lines) std::printf("  %-48s %.3f\n", label.c_str(), value);
}

int runWithRatios(int argc, char** argv) {
  // As given: Initialize takes out the flags it knows.
  std::vector<std::string> arguments(argv, argv + argc);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool overSqlite = benchStorage() == BenchStorage::kSqlite;
  // Must come before the benchmarks run, since they make their tables as they go.
  if (overSqlite) enterSqliteRun();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(overSqlite ? "in SQLite files" : "in memory");
  benchmark::Shutdown();
  // With a storage chosen, this one run is all; otherwise the SQLite run's result becomes the exit
  // code.
  if (benchStorageChosen()) return 0;
  return runOverSqlite(arguments);
}

}  // namespace qor::bench
