// CPU seconds per step of the lossless search, for the frontier bench only. A build configured
// with -DTRIMVEX_STAGE_TIMES=ON prints one "stage-cpu NAME SECONDS" line per step to stderr; in
// every other build the clock is empty and its calls compile to nothing.
#pragma once

#ifdef TRIMVEX_STAGE_TIMES
#include <sys/resource.h>

#include <cstdio>

class StageClock {
 public:
  StageClock() : last_(process_cpu()) { std::fprintf(stderr, "stage-cpu before-search %.4f\n", last_); }
  // Charges the process CPU time (all threads) since the previous mark to name.
  void mark(const char* name) {
    const double now = process_cpu();
    std::fprintf(stderr, "stage-cpu %s %.4f\n", name, now - last_);
    last_ = now;
  }

 private:
  static double process_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  double last_;
};
#else
class StageClock {
 public:
  void mark(const char*) {}
};
#endif
