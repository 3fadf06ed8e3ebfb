// A deflate bit stream: values go in least significant bit first, Huffman codes already reversed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace deflater {

class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    acc_ |= uint64_t(value) << used_;
    used_ += bits;
    while (used_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Pads with zero bits to the next byte boundary.
  void align() {
    if (used_ > 0) put(0, 8 - used_);
  }
  void put_bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  size_t bit_count() const { return bytes_.size() * 8 + size_t(used_); }
  // The finished stream; the last byte holds bit_count() % 8 bits (all if 0).
  std::vector<uint8_t> finish() {
    if (used_ > 0) bytes_.push_back(uint8_t(acc_));
    acc_ = 0;
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

// Appends a bit stream of `bits` bits to `out`, whose last byte holds `used` bits (0 = full);
// updates `used`.
void append_bit_stream(std::vector<uint8_t>& out, unsigned& used, const uint8_t* src, size_t bits);

}  // namespace deflater
