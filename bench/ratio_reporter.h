#pragma once
// A console reporter that also prints, after the run, the ratio of each
// measured benchmark to its floor: "X/floor" pairs named by the benchmarks,
// and every benchmark's counters peak_per_output and held_per_output.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qor::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: (label, measured benchmark name, floor benchmark name).
  struct Ratio {
    std::string label;
    std::string measured;
    std::string floor;
    double floorScale;  // the floor's time is multiplied by this (per-item ratios)
  };

  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the ratios of the pairs registered with addRatio under a title
  // that says which storage the host kept its tables in.
  void printRatios(const char* storage) const;

  static void addRatio(std::string label, std::string measured, std::string floor,
                       double floorScale = 1);
  // Forgets every pair registered so far (the SQLite run registers its own).
  static void clearRatios();

 private:
  std::map<std::string, double> timeByName_;
  std::map<std::string, double> memoryByName_;  // "<benchmark> <counter>"
};

// Registers and runs the benchmarks, then prints the ratios; for main(). When
// QOR_BENCH_STORAGE is unset, the SQLite run follows (sqlite_run.h).
int runWithRatios(int argc, char** argv);

}  // namespace qor::bench
