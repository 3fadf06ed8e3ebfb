/*
 * Decides whether 16-bit PNG data survives a cut to 8 bits by walking the chunks and decoding the
 * frames. Image data is gathered into one stream until the next fcTL or IEND, then inflated,
 * unfiltered and compared byte pair by byte pair. Frame sizes come from the IHDR until an fcTL
 * replaces them. A mismatch or a malformed frame ends the walk with false, and true comes only at
 * IEND after at least one frame.
 */
#include "core/apng/sixteen_bit.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Inflates one frame's zlib stream and checks its unfiltered 16-bit samples.
bool frame_exact(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height, unsigned bpp) {
  const size_t row_bytes = size_t(width) * bpp;
  std::vector<uint8_t> raw(size_t(height) * (row_bytes + 1));
  uLongf raw_size = uLongf(raw.size());
  // A stream that inflates to too much fails in uncompress, and one that gives too little fails
  // the size check.
  if (raw.empty() || uncompress(raw.data(), &raw_size, stream.data(), uLong(stream.size())) != Z_OK ||
      raw_size != raw.size())
    return false;
  std::vector<uint8_t> prev(row_bytes, 0), row(row_bytes);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = raw.data() + size_t(y) * (row_bytes + 1);
    const uint8_t filter = in[0];
    ++in;
    for (size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: return false;
      }
      row[i] = uint8_t(in[i] + predicted);
    }
    // Each sample is a pair of bytes, so 0xABAB passes and 0xAB00 does not.
    for (size_t i = 0; i < row_bytes; i += 2)
      if (row[i] != row[i + 1]) return false;
    prev.swap(row);
  }
  return true;
}

}  // namespace

bool sixteen_bit_samples_exact(const std::vector<uint8_t>& file) {
  // The 8-byte signature and the IHDR chunk of 25: length 4, type 4, data 13, CRC 4.
  if (file.size() < 8 + 25 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return false;
  const uint8_t* ihdr = file.data() + 16;
  const uint32_t width = be32(ihdr), height = be32(ihdr + 4);
  const uint8_t depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
  // Samples per pixel by colour type; 0 marks a type PNG does not define.
  static const unsigned kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
  if (depth != 16 || colour > 6 || kChannels[colour] == 0 || interlace != 0) return false;
  const unsigned bpp = kChannels[colour] * 2;

  std::vector<uint8_t> stream;
  uint32_t frame_w = width, frame_h = height;
  bool any_frame = false;
  auto flush = [&]() {
    // An fcTL ahead of the first image data has nothing to check yet.
    if (stream.empty()) return true;
    any_frame = true;
    const bool ok = frame_exact(stream, frame_w, frame_h, bpp);
    stream.clear();
    return ok;
  };
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const uint32_t length = be32(file.data() + pos);
    if (file.size() - pos - 12 < length) return false;
    const uint8_t* type = file.data() + pos + 4;
    const uint8_t* data = type + 4;
    pos += 12 + size_t(length);
    if (std::memcmp(type, "tRNS", 4) == 0) {
      for (uint32_t i = 0; i + 1 < length; i += 2)
        if (data[i] != data[i + 1]) return false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      stream.insert(stream.end(), data, data + length);
    } else if (std::memcmp(type, "fdAT", 4) == 0) {
      if (length < 4) return false;
      // The first four bytes of an fdAT are its sequence number, not image data.
      stream.insert(stream.end(), data + 4, data + length);
    } else if (std::memcmp(type, "fcTL", 4) == 0) {
      // The gathered stream belongs to the previous frame, so it is checked before the size
      // changes.
      if (length < 26 || !flush()) return false;
      frame_w = be32(data + 4);
      frame_h = be32(data + 8);
      if (frame_w == 0 || frame_h == 0 || frame_w > width || frame_h > height) return false;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return flush() && any_frame;
    }
  }
  return false;
}
