#include "core/apng/apng_verify.h"

#include <cstring>

#include "core/apng/apng_decode.h"

std::vector<uint8_t> frame_to_rgba(const FrameImage& f) {
  const size_t n = size_t(f.width) * f.height;
  std::vector<uint8_t> out(n * 4);
  const bool grey_key = f.color_type == 0 && f.trns.size() >= 2;
  const bool rgb_key = f.color_type == 2 && f.trns.size() >= 6;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &f.pixels[i * f.channels];
    uint8_t* d = &out[i * 4];
    switch (f.color_type) {
      case 0:
        d[0] = d[1] = d[2] = s[0];
        d[3] = grey_key && s[0] == f.trns[1] ? 0 : 255;
        break;
      case 2:
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        d[3] = rgb_key && s[0] == f.trns[1] && s[1] == f.trns[3] && s[2] == f.trns[5] ? 0 : 255;
        break;
      case 3:
        if (size_t(s[0]) * 3 + 2 < f.palette.size()) std::memcpy(d, &f.palette[s[0] * 3], 3);
        d[3] = s[0] < f.trns.size() ? f.trns[s[0]] : 255;
        break;
      case 4:
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
        break;
      default:
        std::memcpy(d, s, 4);
        break;
    }
  }
  return out;
}

bool plays_as_frames(const std::vector<uint8_t>& file, const std::vector<FrameImage>& frames) {
  std::vector<ApngFrame> decoded;
  uint32_t loop_count = 0;
  if (decode_apng(file, decoded, loop_count) != 1 || decoded.size() != frames.size()) return false;
  for (size_t k = 0; k < frames.size(); ++k) {
    const FrameImage& f = frames[k];
    const ApngFrame& d = decoded[k];
    if (d.width != f.width || d.height != f.height) return false;
    if (frames.size() > 1 && (d.delay_num != f.delay_num || d.delay_den != f.delay_den)) return false;
    const std::vector<uint8_t> expected = frame_to_rgba(f);
    for (size_t i = 0; i < expected.size(); i += 4) {
      if (expected[i + 3] == 0 && d.rgba[i + 3] == 0) continue;
      if (std::memcmp(&expected[i], &d.rgba[i], 4) != 0) return false;
    }
  }
  return true;
}
