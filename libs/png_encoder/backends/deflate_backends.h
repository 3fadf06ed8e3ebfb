// The catalogue of deflate back ends: one callback per preset number and a Zopfli callback.
// Every callback writes a raw deflate stream ending in a final block into a malloc'ed buffer that
// the caller takes over (release with free); status 0 on success, 83 on allocation failure.
#pragma once
#include <lodepng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/png_encoder/backends/optimal_settings.h"

using DeflateCallback = unsigned (*)(unsigned char** out, size_t* out_size,
                                     const unsigned char* in, size_t in_size,
                                     const LodePNGCompressSettings* settings);

unsigned deflate_preset_0(unsigned char**, size_t*, const unsigned char*, size_t,
                          const LodePNGCompressSettings*);
unsigned deflate_preset_4(unsigned char**, size_t*, const unsigned char*, size_t,
                          const LodePNGCompressSettings*);
unsigned deflate_preset_7(unsigned char**, size_t*, const unsigned char*, size_t,
                          const LodePNGCompressSettings*);
unsigned deflate_preset_8(unsigned char**, size_t*, const unsigned char*, size_t,
                          const LodePNGCompressSettings*);
unsigned deflate_preset_9(unsigned char**, size_t*, const unsigned char*, size_t,
                          const LodePNGCompressSettings*);
unsigned deflate_preset_10(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_11(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_12(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_13(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_77(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_88(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);
unsigned deflate_preset_89(unsigned char**, size_t*, const unsigned char*, size_t,
                           const LodePNGCompressSettings*);

// Zopfli; settings->custom_context points at 4 bytes (level, threads, iterations, flag) or is null
// for (2, 1, 1, 0).
unsigned deflate_zopfli(unsigned char**, size_t*, const unsigned char*, size_t,
                        const LodePNGCompressSettings*);

// Our own deflate encoder (optimal parse); settings->custom_context points at an OptimalSettings
// or is null for its defaults.
unsigned deflate_optimal(unsigned char**, size_t*, const unsigned char*, size_t,
                         const LodePNGCompressSettings*);

// The callback of a preset number that has one (0, 4, 7..13, 77, 88, 89); null for the others.
// Mapping the other numbers onto a callback is the selection policy's business.
DeflateCallback deflate_backend_for_preset(unsigned preset);

// The libdeflate level that stands in for a preset number (see deflate_backends.cpp); -1 for
// preset 77, which has its own literal-only coder, and for numbers without a preset.
int libdeflate_level_for_preset(unsigned preset);

// A zlib stream (libdeflate's own header for the level, Adler-32 trailer) of a libdeflate preset,
// appended to out; for frame data outside PNG's IDAT framing. Returns 0, 83, or 88 for a preset
// number without a libdeflate level (77 included).
unsigned zlib_compress_preset(std::vector<uint8_t>& out, unsigned preset, const uint8_t* in,
                              size_t n);

// A reusable raw-deflate compressor of one preset, for callers that compress many small buffers
// (the measured filter strategies). Presets as deflate_backend_for_preset accepts.
class PresetCompressor {
 public:
  explicit PresetCompressor(unsigned preset);
  ~PresetCompressor();
  PresetCompressor(const PresetCompressor&) = delete;
  PresetCompressor& operator=(const PresetCompressor&) = delete;
  bool ok() const;  // false when the compressor could not be allocated
  // Largest output compress() can produce for n input bytes.
  size_t bound(size_t n) const;
  // Compresses into out (capacity out_cap); returns the size, 0 on failure or lack of room.
  size_t compress(const uint8_t* in, size_t n, uint8_t* out, size_t out_cap);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
