/*
 * Keeps a copy of a pixel buffer as a raw deflate stream to save memory, and inflates it on
 * request into a new vector. The flag raw_ links both halves: it tells restore() whether packed_
 * holds a stream or plain pixels.
 */
#include "core/png/reference_pixels.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace {

// The quickest level: the copy is made once and read once, and pixels compress well enough.
constexpr int kLevel = 1;

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;

}  // namespace

ReferencePixels::ReferencePixels(const std::vector<uint8_t>& pixels) : size_(pixels.size()) {
  Compressor compressor(libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
  size_t packed = 0;
  if (compressor) {
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), pixels.size());
    // Left uninitialised: only the pages the stream reaches become resident.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bound]);
    if (buffer) {
      packed = libdeflate_deflate_compress(compressor.get(), pixels.data(), pixels.size(), buffer.get(), bound);
      if (packed != 0) packed_.assign(buffer.get(), buffer.get() + packed);
    }
  }
  // Still 0 when the compressor or the buffer could not be allocated; the copy then stays
  // uncompressed.
  if (packed == 0) {
    packed_ = pixels;
    raw_ = true;
  }
}

std::vector<uint8_t> ReferencePixels::restore() const {
  if (raw_) return packed_;
  std::vector<uint8_t> pixels(size_);
  Decompressor decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return {};
  size_t actual = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(decompressor.get(), packed_.data(), packed_.size(),
                                                            pixels.data(), pixels.size(), &actual);
  // Given a length pointer, libdeflate reports success even when the stream fills less than the
  // buffer, so the length is compared too. Failure yields an empty vector.
  if (r != LIBDEFLATE_SUCCESS || actual != size_) return {};
  return pixels;
}
