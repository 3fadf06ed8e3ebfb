// Ways for tests and benches to reach into a run. The command line never sets them; a run
// without them (the null default in Options) behaves as if they did not exist.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/engine/engine_result.h"

struct EngineHooks {
  // Called with every finished result right before it is checked; tests damage it here to see
  // the check refuse it.
  void (*after_encode)(std::vector<uint8_t>& bytes, ImageKind kind, void* context) = nullptr;
  void* context = nullptr;
  // When set, the CPU time spent checking results is added here, in nanoseconds of the checking
  // thread.
  std::atomic<uint64_t>* check_cpu_ns = nullptr;
};
