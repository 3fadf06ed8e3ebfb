// Tells which mode the engine's analyses give a PNG file, so end-to-end tests know whether its
// pixels must survive a default run.
#pragma once
#include <cstdint>
#include <vector>

struct ModeProbe {
  bool analysed = false;   // false when the file is refused, animated or cannot be decoded
  unsigned mode = 0;       // 1 lossless, 2 posterisation, 3 palette quantisation
  bool flattened = false;  // near-opaque pixels get blended even in mode 1
};

// The decision for a run without "-lossless" and without "-resize=".
ModeProbe probe_mode(const std::vector<uint8_t>& png);
