// Palette order from how often colours touch in the image: colours that are often neighbours get
// nearby indices, so filtered index rows hold small differences.
#pragma once
#include <cstddef>
#include <cstdint>

// Ways of counting neighbour pairs (sub-modes 0..12).
constexpr int kCooccurrenceSubModes = 13;

// Reorders palette (n RGBA entries) in place from the neighbour counts of raw_rgba (width x height
// RGBA pixels). linear selects the linear arrangement, otherwise the cyclic one; refinement is the
// swap-refinement selector (22, 23 or 24; any other value: none). Pixels whose colour is not in the
// palette take part in no pair. Returns false, leaving the palette as it was, when the working
// memory cannot be had.
bool cooccurrence_order(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                        size_t n, bool linear, int sub_mode, int refinement);
