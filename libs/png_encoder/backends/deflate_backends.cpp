/*
 * Turns preset numbers and back-end settings into raw deflate or zlib streams by way of
 * libdeflate, the literal-only coder, Zopfli or the optimal-parse encoder. The lodepng-style
 * callbacks clear the caller's outputs first and fill them only on success: libdeflate writes
 * straight into the malloc'ed result, while the other coders build a vector that is copied into
 * one. zlib_compress_preset appends to a caller's vector instead. PresetCompressor keeps one
 * compressor alive across calls and writes into memory the caller supplies, sized with bound().
 */
#include "libs/png_encoder/backends/deflate_backends.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/png_encoder/backends/deflate_presets.h"
#include "libs/png_encoder/backends/literal_deflate.h"
#include "libs/png_encoder/backends/zopfli_parallel.h"
#include "libs/deflate/deflate_encoder.h"

int libdeflate_level_for_preset(unsigned preset) {
  // Several presets share a level: 9, 10 and 89 all give 10. Levels in the table are positive, so
  // -1 can't be mistaken for one.
  for (const DeflatePresetLevel& p : kDeflatePresetLevels)
    if (p.preset == preset) return p.level;
  return -1;
}

namespace {

constexpr unsigned kLiteralPreset = 77;

using CompressorPtr = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

CompressorPtr make_compressor(int level) {
  return CompressorPtr(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
}

// n + 5 bytes per started 10000 bytes + 9: room for the worst case of every back end.
size_t output_bound(size_t n) {
  // 10001 bytes start two blocks, giving 10001 + 10 + 9 = 10020. Empty input still counts as one
  // block, since even an empty stream needs a final block.
  const size_t blocks = n == 0 ? 1 : (n + 9999) / 10000;
  return n + 5 * blocks + 9;
}

// One stored final block; for inputs too small to be worth coding.
void write_single_stored(std::vector<uint8_t>& out, const uint8_t* in, size_t n) {
  // The byte 1 sets the final bit and block type 00, with the rest as padding. The length and its
  // complement follow, low byte first: five bytes of input start 01 05 00 FA FF. The length field
  // has 16 bits, so n must stay below 65536; callers pass fewer than 16.
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(~n));
  out.push_back(static_cast<uint8_t>(~n >> 8));
  out.insert(out.end(), in, in + n);
}

// Hands a vector over as a malloc'ed buffer the caller frees.
unsigned hand_over(const std::vector<uint8_t>& data, unsigned char** out, size_t* out_size) {
  *out = static_cast<unsigned char*>(std::malloc(data.empty() ? 1 : data.size()));
  // One byte is requested for empty data because malloc(0) may return null, which would read as an
  // allocation failure here.
  if (!*out) return 83;
  if (!data.empty()) std::memcpy(*out, data.data(), data.size());
  *out_size = data.size();
  return 0;
}

unsigned compress_with_preset(unsigned preset, unsigned char** out, size_t* out_size,
                              const unsigned char* in, size_t n) {
  *out = nullptr;
  *out_size = 0;
  std::vector<uint8_t> data;
  try {
    if (n < 16) {
      write_single_stored(data, in, n);
    } else if (preset == kLiteralPreset) {
      if (unsigned err = literal_only_deflate(data, in, n)) return err;
    } else {
      CompressorPtr c = make_compressor(libdeflate_level_for_preset(preset));
      if (!c) return 83;
      // libdeflate returns 0 when its output doesn't fit, so the capacity is never below its own
      // bound for this compressor.
      const size_t cap = std::max(output_bound(n), libdeflate_deflate_compress_bound(c.get(), n));
      // Must come from malloc, as the caller releases it with free. Writing into it directly saves
      // the copy hand_over makes.
      unsigned char* buf = static_cast<unsigned char*>(std::malloc(cap));
      if (!buf) return 83;
      const size_t size = libdeflate_deflate_compress(c.get(), in, n, buf, cap);
      if (size == 0) {
        std::free(buf);
        return 83;
      }
      *out = buf;
      *out_size = size;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return hand_over(data, out, out_size);
}

// The callback signature has no room for a preset number, so it is fixed at compile time; the
// settings are ignored.
template <unsigned Preset>
unsigned preset_callback(unsigned char** out, size_t* out_size, const unsigned char* in,
                         size_t n, const LodePNGCompressSettings*) {
  return compress_with_preset(Preset, out, out_size, in, n);
}

}  // namespace

#define TRIMVEX_PRESET_CALLBACK(N)                                                          \
  unsigned deflate_preset_##N(unsigned char** out, size_t* out_size, const unsigned char* in, \
                              size_t n, const LodePNGCompressSettings* s) {                 \
    return preset_callback<N>(out, out_size, in, n, s);                                     \
  }
// These numbers must match the header's declarations, the switch in deflate_backend_for_preset
// and, except for 77, the level table.
TRIMVEX_PRESET_CALLBACK(0)
TRIMVEX_PRESET_CALLBACK(4)
TRIMVEX_PRESET_CALLBACK(7)
TRIMVEX_PRESET_CALLBACK(8)
TRIMVEX_PRESET_CALLBACK(9)
TRIMVEX_PRESET_CALLBACK(10)
TRIMVEX_PRESET_CALLBACK(11)
TRIMVEX_PRESET_CALLBACK(12)
TRIMVEX_PRESET_CALLBACK(13)
TRIMVEX_PRESET_CALLBACK(77)
TRIMVEX_PRESET_CALLBACK(88)
TRIMVEX_PRESET_CALLBACK(89)
#undef TRIMVEX_PRESET_CALLBACK

unsigned deflate_zopfli(unsigned char** out, size_t* out_size, const unsigned char* in, size_t n,
                        const LodePNGCompressSettings* settings) {
  *out = nullptr;
  *out_size = 0;
  ZopfliParams params;
  // Without a context, ZopfliParams keeps its own defaults; with one, all four bytes must be
  // readable.
  if (settings && settings->custom_context) {
    const uint8_t* b = static_cast<const uint8_t*>(settings->custom_context);
    params.level = b[0];
    params.threads = b[1];
    params.iterations = b[2];
    params.flag = b[3];
  }
  std::vector<uint8_t> data;
  try {
    zopfli_deflate(data, in, n, params);
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return hand_over(data, out, out_size);
}

unsigned deflate_optimal(unsigned char** out, size_t* out_size, const unsigned char* in, size_t n,
                         const LodePNGCompressSettings* settings) {
  *out = nullptr;
  *out_size = 0;
  OptimalSettings chosen;
  if (settings && settings->custom_context) chosen = *static_cast<const OptimalSettings*>(settings->custom_context);
  DeflateEffort effort = deflate_effort_for(chosen.strength, chosen.threads);
  // The effort is derived from strength and threads alone, so the deadline is carried over
  // separately.
  effort.deadline_ns = chosen.deadline_ns;
  std::vector<uint8_t> data;
  try {
    deflate_encode(data, in, n, effort);
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return hand_over(data, out, out_size);
}

unsigned zlib_compress_preset(std::vector<uint8_t>& out, unsigned preset, const uint8_t* in,
                              size_t n) {
  const int level = libdeflate_level_for_preset(preset);
  if (level < 0) return 88;
  CompressorPtr c = make_compressor(level);
  if (!c) return 83;
  // Existing contents of out are kept and the stream goes after them. The resize may move the
  // buffer, so in must not point into out, and the write address is taken only afterwards.
  const size_t start = out.size();
  try {
    out.resize(start + libdeflate_zlib_compress_bound(c.get(), n));
  } catch (const std::bad_alloc&) {
    return 83;
  }
  const size_t size = libdeflate_zlib_compress(c.get(), in, n, out.data() + start, out.size() - start);
  // Trims the unused part of the bound, or on failure restores the original length.
  out.resize(size ? start + size : start);
  return size ? 0 : 83;
}

DeflateCallback deflate_backend_for_preset(unsigned preset) {
  switch (preset) {
    case 0: return deflate_preset_0;
    case 4: return deflate_preset_4;
    case 7: return deflate_preset_7;
    case 8: return deflate_preset_8;
    case 9: return deflate_preset_9;
    case 10: return deflate_preset_10;
    case 11: return deflate_preset_11;
    case 12: return deflate_preset_12;
    case 13: return deflate_preset_13;
    case 77: return deflate_preset_77;
    case 88: return deflate_preset_88;
    case 89: return deflate_preset_89;
    default: return nullptr;
  }
}

struct PresetCompressor::Impl {
  unsigned preset = 0;
  // Stays null for the literal preset and for numbers without a level; ok() tells the two apart by
  // the preset.
  CompressorPtr compressor{nullptr, libdeflate_free_compressor};
  // Holds literal-coder output and keeps its capacity between calls. Since compress() changes it,
  // one object must not be used by two threads at once.
  std::vector<uint8_t> scratch;
};

PresetCompressor::PresetCompressor(unsigned preset) : impl_(new (std::nothrow) Impl) {
  // A failed allocation is not thrown; it shows up as ok() returning false and compress()
  // returning 0.
  if (!impl_) return;
  impl_->preset = preset;
  if (preset != kLiteralPreset) {
    const int level = libdeflate_level_for_preset(preset);
    if (level >= 0) impl_->compressor = make_compressor(level);
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PresetCompressor::~PresetCompressor() = default;

bool PresetCompressor::ok() const {
  return impl_ && (impl_->preset == kLiteralPreset || impl_->compressor);
}

size_t PresetCompressor::bound(size_t n) const {
  size_t b = output_bound(n) + 64;
  if (impl_ && impl_->compressor)
    b = std::max(b, libdeflate_deflate_compress_bound(impl_->compressor.get(), n));
  return b;
}

size_t PresetCompressor::compress(const uint8_t* in, size_t n, uint8_t* out, size_t out_cap) {
  if (!ok()) return 0;
  // Inputs under 16 bytes go to libdeflate here too, whereas compress_with_preset writes them as a
  // stored block.
  if (impl_->compressor) return libdeflate_deflate_compress(impl_->compressor.get(), in, n, out, out_cap);
  try {
    impl_->scratch.clear();
    if (n < 16)
      write_single_stored(impl_->scratch, in, n);
    else if (literal_only_deflate(impl_->scratch, in, n))
      return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The literal stream's size is known only once it is built, so room is checked before anything
  // reaches out.
  if (impl_->scratch.size() > out_cap) return 0;
  std::memcpy(out, impl_->scratch.data(), impl_->scratch.size());
  return impl_->scratch.size();
}
