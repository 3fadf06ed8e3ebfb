/*
 * Holds a pixel buffer as separately deflated pieces and rebuilds it on request. The constructor
 * cuts the buffer at fixed offsets, and each loop turn fills only its own entry, so pieces may
 * finish in any order on several threads. restore() works out the same offsets from the piece
 * index and size_, so no offsets are stored. A piece that cannot be compressed is kept plain.
 */
#include "core/png/reference_pixels.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The quickest level: the copy is made once and read once, and pixels compress well enough.
constexpr int kLevel = 1;
// Bytes of pixels per piece: each piece starts its stream afresh, which costs little at this size.
constexpr size_t kPieceBytes = size_t(4) << 20;

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;

// Rounds up: 9 MiB make 3 pieces of 4, 4 and 1 MiB.
size_t piece_count(size_t size) { return size == 0 ? 0 : (size + kPieceBytes - 1) / kPieceBytes; }

}  // namespace

ReferencePixels::ReferencePixels(const std::vector<uint8_t>& pixels, unsigned threads) : size_(pixels.size()) {
  const long count = long(piece_count(size_));
  // Sized before the loop, so the threads write to distinct elements and the vector never
  // reallocates under them.
  pieces_.resize(size_t(count));
#pragma omp parallel for schedule(dynamic) num_threads(threads > 0 ? threads : 1) if (threads > 1 && count > 1)
  for (long i = 0; i < count; ++i) {
    const size_t start = size_t(i) * kPieceBytes;
    const size_t length = std::min(kPieceBytes, size_ - start);
    Piece& piece = pieces_[size_t(i)];
    size_t packed = 0;
    // One compressor per piece, because a libdeflate compressor must not serve two threads at
    // once.
    Compressor compressor(libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
    if (compressor) {
      const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), length);
      // Left uninitialised: only the pages the stream reaches become resident.
      std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bound]);
      if (buffer) {
        packed = libdeflate_deflate_compress(compressor.get(), pixels.data() + start, length, buffer.get(), bound);
        if (packed != 0) {
          try {
            piece.packed.assign(buffer.get(), buffer.get() + packed);
          } catch (const std::bad_alloc&) {
            // An exception must not leave an OpenMP loop body. Zero sends the piece to the plain
            // copy below.
            packed = 0;
          }
        }
      }
    }
    if (packed == 0) {
      // The plain copy: when even that fails, restore() refuses.
      try {
        piece.packed.assign(pixels.begin() + long(start), pixels.begin() + long(start + length));
        piece.raw = true;
      } catch (const std::bad_alloc&) {
        // Empty and not raw marks the loss: no deflate stream has zero bytes, so decompression
        // fails on this piece.
        piece.packed.clear();
      }
    }
  }
}

std::vector<uint8_t> ReferencePixels::restore() const {
  std::vector<uint8_t> pixels(size_);
  bool ok = true;
  Decompressor decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor && !pieces_.empty()) return {};
  for (size_t i = 0; i < pieces_.size() && ok; ++i) {
    const Piece& piece = pieces_[i];
    const size_t start = i * kPieceBytes;
    const size_t length = std::min(kPieceBytes, size_ - start);
    if (piece.raw) {
      ok = piece.packed.size() == length;
      if (ok) std::copy(piece.packed.begin(), piece.packed.end(), pixels.begin() + long(start));
      continue;
    }
    size_t actual = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(decompressor.get(), piece.packed.data(),
                                                              piece.packed.size(), pixels.data() + start, length,
                                                              &actual);
    // The length counts too: a shorter stream also decompresses successfully and would leave zeros
    // at the piece's end.
    ok = r == LIBDEFLATE_SUCCESS && actual == length;
  }
  if (!ok) return {};
  return pixels;
}

size_t ReferencePixels::held_bytes() const {
  size_t total = 0;
  for (const Piece& p : pieces_) total += p.packed.size();
  return total;
}
