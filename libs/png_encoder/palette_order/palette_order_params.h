// The record that selects and parameterises the palette ordering of an encode.
#pragma once
#include <cstdint>

// Handed by value with every encode; selects and parameterises the palette ordering.
struct PaletteOrderParams {
  int32_t plain_keys;    // non-zero leaves luma and chroma out of the sort keys
  int32_t descending;    // 1 = descending order / chain starts at the largest key
  int32_t key_mode;      // how alpha enters the sort keys
  int32_t palette_mode;  // 0..39; 0 leaves the palette as the colour choice made it
  float weight_0;
  float weight_1;
  float weight_2;
  float weight_3;  // as an integer 22/23/24 also selects a refinement
};
static_assert(sizeof(PaletteOrderParams) == 32, "the record is 32 bytes");
