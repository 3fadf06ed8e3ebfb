// The run's settings, built once from the command line and copied by value into every worker.
#pragma once
#include <cstdint>

struct EngineHooks;
class MemoryBudget;

struct Options {
  uint8_t png_enabled;
  uint8_t jpeg_enabled;
  uint8_t apng_enabled;
  uint8_t webp_enabled;
  uint8_t preview;
  uint8_t preview_original;
  uint8_t preview_check;
  uint8_t console_feedback;
  uint8_t image_threads;
  uint8_t worker_threads;
  uint8_t process_level;
  uint8_t keep_time;
  uint8_t png_level;  // 0..4, 255 = none given
  uint8_t jpg_level;  // 0..4, 255 = none given
  uint8_t lossless;
  int16_t quality;
  uint8_t quality_unset;
  uint8_t noalpha;
  uint8_t srgb;
  int16_t resize;  // 0 = no resizing
  uint8_t rotate;
  uint8_t strip;  // 0 keep, 1 default policy, 2 strip
  uint32_t max_memory_mb;    // the run's memory budget in MB; 0: the default share of physical memory
  uint32_t timeout_seconds;  // per file: no new trials after this many seconds; 0: no limit
  uint8_t quiet_warnings;    // the JPEG library's warnings are not printed (the library API: a
                             // caller's standard error is not ours to write)
  // "-drop-trailing": whatever follows the image (a second picture, a video, unknown data) may go.
  uint8_t drop_trailing;
  // Test and bench hooks into the engine (core/engine/engine_hooks.h); the command line leaves
  // them null.
  const EngineHooks* hooks;
  // The memory budget the workers of one run share (core/call/memory_budget.h); null: each file
  // is only held against the budget on its own.
  MemoryBudget* memory_budget;
};

// Writes the defaults. hardware_threads is what the system reports (0 when it cannot tell).
void init_options(Options& options, unsigned hardware_threads);

// Completes the thread counts; returns true when the switch combination is refused.
bool derive_options(Options& options);
