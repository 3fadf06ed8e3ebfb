// A file's time limit ("-timeout="): a point on the steady clock after which the search starts no
// new trial and finishes with the best result it has.
#pragma once
#include <chrono>
#include <cstdint>

// Steady-clock nanoseconds seconds from now; 0 (no limit) for 0 seconds.
inline uint64_t deadline_after(uint32_t seconds) {
  if (seconds == 0) return 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + uint64_t(seconds) * 1000000000u;
}

// Steady-clock nanoseconds now, on the scale of the deadlines.
inline uint64_t steady_now_ns() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

inline bool deadline_passed(uint64_t deadline_ns) {
  if (deadline_ns == 0) return false;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) >= deadline_ns;
}
