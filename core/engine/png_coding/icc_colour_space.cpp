#include "core/engine/png_coding/icc_colour_space.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kChunkHeader = 8;            // length and type
constexpr size_t kColourSpaceOffset = 16;     // in the ICC profile header
constexpr size_t kMaxProfileName = 79;

// Inflates the start of the compressed profile; false when fewer than out_size bytes come out.
bool inflate_prefix(const uint8_t* data, size_t size, uint8_t* out, size_t out_size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out;
  z.avail_out = uInt(out_size);
  int status = Z_OK;
  while (z.avail_out != 0 && status == Z_OK) status = inflate(&z, Z_NO_FLUSH);
  const bool full = z.avail_out == 0;
  inflateEnd(&z);
  return full;
}

}  // namespace

std::vector<uint8_t> iccp_colour_space(const std::vector<uint8_t>& chunk) {
  if (chunk.size() < kChunkHeader + 4) return {};
  const size_t end = chunk.size() - 4;  // before the CRC
  const uint8_t* name = chunk.data() + kChunkHeader;
  const void* nul = std::memchr(name, 0, std::min(end - kChunkHeader, kMaxProfileName + 1));
  if (!nul) return {};
  // After the name's terminator: the compression method byte, then the zlib stream.
  const size_t data_start = size_t(static_cast<const uint8_t*>(nul) - chunk.data()) + 2;
  if (data_start >= end) return {};
  uint8_t header[kColourSpaceOffset + 4];
  if (!inflate_prefix(chunk.data() + data_start, end - data_start, header, sizeof header)) return {};
  return std::vector<uint8_t>(header + kColourSpaceOffset, header + kColourSpaceOffset + 4);
}
