#include "bench/ratio_reporter.h"

#include <cstdio>

namespace qor::bench {

namespace {
std::vector<RatioReporter::Ratio>& ratios() {
  static std::vector<RatioReporter::Ratio> registered;
  return registered;
}
// Benchmarks registered with UseRealTime() carry this suffix.
bool measuresWallTime(const std::string& name) {
  static const std::string kSuffix = "/real_time";
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace

void RatioReporter::addRatio(std::string label, std::string measured, std::string floor,
                             double floorScale) {
  ratios().push_back({std::move(label), std::move(measured), std::move(floor), floorScale});
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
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

void RatioReporter::printRatios() const {
  if (ratios().empty()) return;
  std::printf("\nRatios (measured / floor; CPU time, wall time for /real_time runs):\n");
  for (const Ratio& ratio : ratios()) {
    auto measured = timeByName_.find(ratio.measured);
    auto floor = timeByName_.find(ratio.floor);
    if (measured == timeByName_.end() || floor == timeByName_.end() || floor->second <= 0) continue;
    std::printf("  %-48s %.3f\n", ratio.label.c_str(),
                measured->second / (floor->second * ratio.floorScale));
  }
  for (const auto& [name, value] : memoryByName_)
    std::printf("  %-48s %.3f\n", name.c_str(), value);
}

int runWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qor::bench
