// The three entries through which the engine reads and writes PNG bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

// Decodes PNG bytes with the kit's decoder (our inflate hook installed) into state.info_raw's
// format (RGBA 8-bit by default) and APPENDS the pixels to `pixels`. Afterwards state.info_png
// holds the PNG-side format found. Returns 0 or the decoder's status.
[[nodiscard]] unsigned decode_png(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& png,
                    EncoderState& state, unsigned& width, unsigned& height);
[[nodiscard]] unsigned decode_png(std::vector<uint8_t>& pixels, const uint8_t* png, size_t png_size,
                    EncoderState& state, unsigned& width, unsigned& height);

// Encodes pixels (state.info_raw's format) and APPENDS the PNG bytes to `out` on success.
// Returns 84 without touching `out` when `pixels` is shorter than the image needs.
// A mutable pixel vector receives palette mode 36's recolouring of transparent pixels (see
// encode_png); a const one is left as it is.
[[nodiscard]] unsigned encode_pixels(std::vector<uint8_t>& out, std::vector<uint8_t>& pixels, unsigned width,
                       unsigned height, EncoderState& state, const PaletteOrderParams& params);
[[nodiscard]] unsigned encode_pixels(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels,
                       unsigned width, unsigned height, EncoderState& state,
                       const PaletteOrderParams& params);

// Reads back the filter type of every row of a PNG stream (for interlaced streams: n rows built
// from the two last Adam7 passes; rows missing there get type 0). `filters` is replaced on
// success and untouched on failure. Returns 0 on success, non-zero on failure.
[[nodiscard]] unsigned extract_row_filters(const std::vector<uint8_t>& png, unsigned n,
                             std::vector<uint8_t>& filters);
