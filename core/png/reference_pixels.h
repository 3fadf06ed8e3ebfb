// The pixels a lossless search starts from, held deflated while the search runs: the check of the
// result needs them only at the end, and a big image's trials need the memory before that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ReferencePixels {
 public:
  // Pieces of a few megabytes are deflated apart, on up to `threads` threads: on a large image the
  // copy is made before the search can start, so its time is spread over the cores.
  explicit ReferencePixels(const std::vector<uint8_t>& pixels, unsigned threads = 1);
  // The pixels as given; empty when they cannot be restored, which the result check refuses.
  std::vector<uint8_t> restore() const;
  // Bytes held while the search runs.
  size_t held_bytes() const;

 private:
  struct Piece {
    std::vector<uint8_t> packed;
    bool raw = false;  // compression failed: packed is a plain copy
  };
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};
