// The engine's PNG encoder: its own encode flow (colour choice, filter tuning, palette ordering,
// reduced chunk set, pluggable deflate back end) on top of the LodePNG kit's state and helpers.
#pragma once
#include <lodepng.h>

#include <cstddef>
#include <cstdint>

#include "libs/png_encoder/palette_order/palette_order_params.h"

// Status codes of the encoder (the kit's numbering).
enum EncoderStatus : unsigned {
  kStatusOk = 0,
  kStatusBadColorType = 31,
  kStatusBadBitDepth = 37,
  kStatusBadBtype = 61,
  kStatusBadPaletteSize = 68,
  kStatusBadInterlace = 71,
  kStatusChunkOverflow = 77,
  kStatusOutOfMemory = 83,
  kStatusShortPixels = 84,
  kStatusBadFilterStrategy = 88,
  kStatusEmptyImage = 93,  // width or height 0: PNG has no empty images
};

// The encoder state: the kit's state plus what the engine's encode flow adds.
// Kit fields the encoder reads: encoder.zlibsettings.btype / custom_deflate / custom_context,
// encoder.auto_convert, encoder.force_palette, info_raw, info_png. The kit's own
// encoder.filter_strategy and encoder.predefined_filters are NOT read; use the fields below.
// `error` (the kit's) receives the status of the last encode. With btype 1 or 2 and no
// custom_deflate installed, the encoder compresses with deflate_preset_9.
struct EncoderState : lodepng::State {
  unsigned alpha_clean = 1;       // allow rewriting the colour of fully transparent pixels
  unsigned filter_strategy = 8;   // engine numbering 0..21 (8 = cost model)
  const uint8_t* predefined_filters = nullptr;  // one type (0..4) per row, strategy 6
  uint64_t deadline_ns = 0;  // the file's time limit (steady-clock nanoseconds, 0 none) for the row filters
  LodePNGColorMode chosen_format;  // PNG-side format the last encode wrote (palette owned)

  EncoderState();
  EncoderState(const EncoderState& other);
  EncoderState& operator=(const EncoderState& other);
  virtual ~EncoderState();
};

// Encodes width x height pixels in state.info_raw's format into a whole PNG file.
// On success *out is a malloc'ed buffer (release with free) of *out_size bytes; on failure *out is
// null and *out_size 0. The status is also stored in state.error.
// Palette mode 36 recolours the fully transparent pixels of the image: through a writable
// pointer the caller's pixels are rewritten; through a const pointer a private copy is.
unsigned encode_png(uint8_t** out, size_t* out_size, uint8_t* pixels, unsigned width,
                    unsigned height, EncoderState& state, PaletteOrderParams params);
unsigned encode_png(uint8_t** out, size_t* out_size, const uint8_t* pixels, unsigned width,
                    unsigned height, EncoderState& state, PaletteOrderParams params);
