// CPU seconds per step of the lossless search, for the benches only. A build configured with
// -DTRIMVEX_STAGE_TIMES=ON prints one "stage-cpu NAME SECONDS WALL PEAK_KB" line per step to stderr
// (CPU and wall seconds since the previous mark, the process's peak resident size so far); in every
// other build the clock is empty and its calls compile to nothing.
#pragma once

#ifdef TRIMVEX_STAGE_TIMES
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

class StageClock {
 public:
  StageClock() : last_(process_cpu()), last_wall_(std::chrono::steady_clock::now()) {
    std::fprintf(stderr, "stage-cpu before-search %.4f - %ld\n", last_, peak_kb());
  }
  // Charges the process CPU time (all threads) and the wall time since the previous mark to name.
  void mark(const char* name) {
    const double now = process_cpu();
    const auto wall = std::chrono::steady_clock::now();
    std::fprintf(stderr, "stage-cpu %s %.4f %.4f %ld\n", name, now - last_,
                 std::chrono::duration<double>(wall - last_wall_).count(), peak_kb());
    last_ = now;
    last_wall_ = wall;
  }

 private:
  static double process_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  static long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }
  double last_;
  std::chrono::steady_clock::time_point last_wall_;
};
#else
class StageClock {
 public:
  void mark(const char*) {}
};
#endif
