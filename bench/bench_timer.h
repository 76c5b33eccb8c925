// Timing helpers for the benchmark programs: a monotonic clock in seconds and "best of n runs".
#pragma once

#include <chrono>
#include <cstdio>

namespace bench {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs `work` `runs` times and returns the shortest time in seconds.
template <typename Work>
double BestOf(int runs, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    work();
    const double t = Now() - start;
    if (t < best) best = t;
  }
  return best;
}

inline void PrintRate(const char* what, double bytes, double seconds) {
  std::printf("  %-34s %9.1f MB/s  (%.3f s)\n", what, bytes / seconds / 1e6, seconds);
}

}  // namespace bench
