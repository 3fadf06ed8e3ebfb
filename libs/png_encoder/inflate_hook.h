// The decoder's zlib step: zlib-framed data inflated with zlib, with the kit's status codes.
#pragma once
#include <lodepng.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the hook needs to know about the image whose data it inflates: the output grows in steps
// of width x height x 4 bytes.
struct InflateContext {
  unsigned width = 0;
  unsigned height = 0;
  // The settings the kit inflates the image data with. The kit inflates an ICC profile or a
  // compressed text with a copy of them, so any other settings mark a metadata stream: there a
  // complete deflate stream with no Adler-32 after it is accepted (libpng and viewers show such a
  // file; the chunk is carried or dropped as it stands). Image data always needs its checksum.
  const LodePNGDecompressSettings* image_settings = nullptr;
  // The hook's own status of its last failure; the kit reports every custom failure as 110.
  mutable unsigned last_status = 0;
};

// Statuses: 53 fewer than 2 bytes, 24 bad header check, 25 bad method/window, 26 preset
// dictionary, 83 zlib out of memory, 95 any other inflate failure, 58 Adler-32 mismatch
// (skipped when settings->ignore_adler32; a metadata stream may lack it, see InflateContext). settings->custom_context may point at an
// InflateContext; without one the step is 64 KiB. Output beyond settings->max_output_size (when
// set), or beyond what an image of the context's size can hold (8 bytes a pixel, a filter byte a
// row, 16 MiB for metadata), fails with 95.
unsigned inflate_hook(unsigned char** out, size_t* out_size, const unsigned char* in,
                      size_t in_size, const LodePNGDecompressSettings* settings);

// The same for callers outside the decoder (e.g. the concatenated IDAT data of a file); the
// inflated bytes replace `out` on success. The output limit follows width and height.
unsigned inflate_zlib(std::vector<uint8_t>& out, const uint8_t* in, size_t in_size,
                      unsigned width, unsigned height, bool skip_adler32 = false);
