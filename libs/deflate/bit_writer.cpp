#include "libs/deflate/bit_writer.h"

namespace deflater {

void append_bit_stream(std::vector<uint8_t>& out, unsigned& used, const uint8_t* src, size_t bits) {
  const size_t bytes = (bits + 7) / 8;
  const size_t old_bits = out.size() * 8 - (used ? 8 - used : 0);
  if (used == 0) {
    out.insert(out.end(), src, src + bytes);
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      out.back() = uint8_t(out.back() | (src[i] << used));
      out.push_back(uint8_t(src[i] >> (8 - used)));
    }
  }
  const size_t total = old_bits + bits;
  out.resize((total + 7) / 8);
  used = unsigned(total % 8);
  // Bits past the end of the source stream must stay zero for the next append.
  if (used) out.back() = uint8_t(out.back() & ((1u << used) - 1u));
}

}  // namespace deflater
