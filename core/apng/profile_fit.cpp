/*
 * Rebuilds each frame's pixels with the grey sample written three times and any alpha copied
 * behind it, after the first frame's colour type and the profile's colour space have both called
 * for it.
 */
#include "core/apng/profile_fit.h"

#include <lodepng.h>

#include <cstring>

void fit_frames_to_profile(std::vector<FrameImage>& frames, const std::vector<uint8_t>& iccp_chunk) {
  if (frames.empty() || iccp_chunk.empty()) return;
  const uint8_t color_type = frames.front().color_type;
  if (color_type != LCT_GREY && color_type != LCT_GREY_ALPHA) return;
  static const uint8_t kRgb[4] = {'R', 'G', 'B', ' '};
  const std::vector<uint8_t> space = iccp_colour_space(iccp_chunk);
  if (space.size() != 4 || std::memcmp(space.data(), kRgb, 4) != 0) return;
  for (FrameImage& f : frames) {
    const bool alpha = f.color_type == LCT_GREY_ALPHA;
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
    // The key's samples are 16 bits wide, high byte first, so the low byte is repeated behind
    // zeros: {0, 85} becomes {0, 85, 0, 85, 0, 85}.
    if (!alpha && f.trns.size() >= 2) f.trns = {0, f.trns[1], 0, f.trns[1], 0, f.trns[1]};
  }
}
