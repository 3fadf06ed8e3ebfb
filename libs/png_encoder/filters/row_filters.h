// The row filters of the PNG standard and what every filter strategy reads about an image.
#pragma once
#include <cstddef>
#include <cstdint>

// Per-image zlib tuning handed from the encoder to the filter stage. kind 0: none; kind 1: every
// strategy of 7 or more is measured row by row with these values; kind 2: strategies 16, 17 and
// 22+ measure a running stream with them.
struct FilterTuning {
  uint16_t kind = 0;
  uint16_t good_length = 0;
  uint16_t lazy_nice = 0;
  uint16_t max_chain = 0;
};

// Everything the filter stage reads about one image or interlace pass.
struct FilterInput {
  const uint8_t* rows = nullptr;  // height rows of linebytes bytes, padded to whole bytes
  unsigned width = 0;
  unsigned height = 0;
  unsigned color_type = 6;  // PNG-side format
  unsigned bit_depth = 8;
  bool key_defined = false;  // tRNS colour key for grey / RGB
  unsigned filter_strategy = 8;
  unsigned alpha_clean = 1;
  const uint8_t* predefined_filters = nullptr;  // height entries 0..4, strategy 6
  bool predict_sub_paeth = false;
  FilterTuning tuning;
  // Steady-clock nanoseconds after which the measured strategies stop measuring (0: never).
  uint64_t deadline_ns = 0;

  // Derived values.
  unsigned channels() const;   // 0 for colour types 1, 5 and above 6
  unsigned bpp() const;        // bits per pixel
  size_t linebytes() const;    // (width * bpp + 7) / 8
  unsigned bytewidth() const;  // (bpp + 7) / 8
};

// PNG filter `type` of `row` against `above` (null = all-zero row). A type above 4 leaves out
// untouched.
void filter_row(uint8_t* out, const uint8_t* row, const uint8_t* above, size_t linebytes,
                unsigned bytewidth, unsigned type);

// Whether the cost-model / heuristic / zlib-measured strategies clean transparent pixels
// (RGBA 8-bit, no colour key, alpha_clean on).
bool rgba_cleaning_active(const FilterInput& in);
// Whether the libdeflate-measured strategies clean (alpha_clean on, colour type 4 or 6, 8/16 bit).
bool generic_cleaning_active(const FilterInput& in);
