// What the optimal-parse back end (our own deflate encoder) is told by its caller through
// settings->custom_context.
#pragma once
#include <cstdint>

struct OptimalSettings {
  uint8_t strength = 5;  // 1..9
  uint8_t threads = 1;
  uint64_t deadline_ns = 0;  // steady-clock nanoseconds after which the encode stops refining; 0 none
};
