#include "core/apng/profile_fit.h"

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

void fit_frames_to_profile(std::vector<FrameImage>& frames, const std::vector<uint8_t>& iccp_chunk) {
  if (frames.empty() || iccp_chunk.empty()) return;
  const uint8_t color_type = frames.front().color_type;
  if (color_type != 0 && color_type != 4) return;
  static const uint8_t kRgb[4] = {'R', 'G', 'B', ' '};
  const std::vector<uint8_t> space = iccp_colour_space(iccp_chunk);
  if (space.size() != 4 || std::memcmp(space.data(), kRgb, 4) != 0) return;
  for (FrameImage& f : frames) {
    const bool alpha = f.color_type == 4;
    const size_t n = size_t(f.width) * f.height;
    std::vector<uint8_t> wide;
    wide.reserve(n * (alpha ? 4 : 3));
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &f.pixels[i * f.channels];
      wide.insert(wide.end(), {p[0], p[0], p[0]});
      if (alpha) wide.push_back(p[1]);
    }
    f.pixels.swap(wide);
    f.channels = alpha ? 4 : 3;
    f.color_type = alpha ? 6 : 2;
    if (!alpha && f.trns.size() >= 2) f.trns = {0, f.trns[1], 0, f.trns[1], 0, f.trns[1]};
  }
}
