// Medians with their spread: the statistics a benchmark of a few long
// repetitions reports beside its median, so that a figure taken on a loaded
// machine shows how far it wandered.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace spread_stats {

inline double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double most(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// `repetitions` runs of manually timed iterations, reported as mean, median,
// stddev, cv, min and max only.
inline void apply(benchmark::internal::Benchmark* b, int repetitions) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(repetitions)
      ->ComputeStatistics("min", least)
      ->ComputeStatistics("max", most)
      ->ReportAggregatesOnly(true);
}

}  // namespace spread_stats
