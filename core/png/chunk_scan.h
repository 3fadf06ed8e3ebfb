// The two walks over a PNG's chunks: the scan that refuses unhandled files and records chunk facts
// before decoding, and the carry-over walk that picks the ancillary chunks the output keeps.
#pragma once
#include <cstdint>
#include <vector>

#include <lodepng.h>

struct Job;

// Reads the header into the state's PNG-side format and fills the Job's chunk facts; returns the
// status (0 success, 1 refused, or the header reader's error code). Animation chunks are recorded
// (is_apng, fctl_count), not judged: the engine call decides about animations.
[[nodiscard]] unsigned scan_png(const std::vector<uint8_t>& input, LodePNGState& state, Job& job);

// Complete input chunks for the three places of the output: after the header (0), right before
// the image data (1) and right after it (2).
struct KeptChunks {
  std::vector<uint8_t> slot[3];
};

// Whether the metadata policy keeps any of the input's ancillary chunks: everything under
// "-nostrip"; at the default level the colour statements (a kept profile, the sRGB chunk, which is
// also what a plain sRGB profile becomes, so a second run finds nothing more to drop); nothing under
// "-strip".
bool keeps_input_chunks(const Job& job);

// Sorts the input's ancillary chunks into the slots by the metadata policy (strip level and
// keep_iccp). Returns false when the chunk structure is unusable; the writer then writes nothing.
[[nodiscard]] bool collect_kept_chunks(const std::vector<uint8_t>& input, const Job& job, KeptChunks& kept);
