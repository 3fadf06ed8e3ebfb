// The pixels a lossless search starts from, held deflated while the search runs: the check of the
// result needs them only at the end, and a big image's trials need the memory before that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ReferencePixels {
 public:
  explicit ReferencePixels(const std::vector<uint8_t>& pixels);
  // The pixels as given; empty when they cannot be restored, which the result check refuses.
  std::vector<uint8_t> restore() const;
  // Bytes held while the search runs.
  size_t held_bytes() const { return packed_.size(); }

 private:
  std::vector<uint8_t> packed_;
  size_t size_ = 0;
  bool raw_ = false;  // compression failed: packed_ is a plain copy
};
