// Timing helpers for the benchmark programs: a monotonic clock and the process's CPU time in
// seconds (on a machine shared with other work the CPU time is the steadier measure), and
// "best of n runs".
#pragma once

#include <time.h>

#include <chrono>
#include <cstdio>

namespace bench {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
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
