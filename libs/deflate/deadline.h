// The encoder's time limit: a point on the steady clock (nanoseconds, 0 for none) after which it
// stops refining and finishes the stream with what it has.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace deflater {

inline bool past_deadline(uint64_t deadline_ns) {
  if (deadline_ns == 0) return false;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) >= deadline_ns;
}

// Positions between two looks at the clock in the long loops: a few milliseconds of work, so a
// deadline is seen soon while the clock costs nothing measurable.
constexpr size_t kClockStride = size_t(1) << 14;

// Longest hash chain once the deadline has passed (strength 1's).
constexpr unsigned kLateChain = 16;

}  // namespace deflater
