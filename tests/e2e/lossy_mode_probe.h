// Tells which mode the engine's analyses give a PNG file, so end-to-end tests know whether its
// pixels must survive a default run.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/job.h"

struct ModeProbe {
  bool analysed = false;   // false when the file is refused, animated or cannot be decoded
  unsigned mode = kModePerImage;  // the JobMode the analyses chose
  bool flattened = false;  // near-opaque pixels get blended even when lossless
};

// The decision for a run without "-lossless" and without "-resize=".
ModeProbe probe_mode(const std::vector<uint8_t>& png);
