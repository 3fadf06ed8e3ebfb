/*
 * Works on raw RGBA bytes, four a pixel, with no bounds checks of its own. Rectangles are handled
 * row by row: op 0 copies whole rows, other ops send each pixel through blend_over, and clearing
 * zeroes rows.
 */
#include "core/apng/frame_compose.h"

#include <cstring>

void blend_over(const uint8_t* s, uint8_t* d) {
  const uint32_t sa = s[3];
  if (sa == 255 || d[3] == 0) {
    std::memcpy(d, s, 4);
    return;
  }
  if (sa == 0) return;
  // Weights are scaled by 255, so sa 128 over opaque gives u 32640, v 32385, a 65025: colour 200
  // over 100 becomes 150, alpha 255. The early returns keep a above zero for the division.
  const uint32_t u = sa * 255;
  const uint32_t v = (255 - sa) * d[3];
  const uint32_t a = u + v;
  for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * u + d[c] * v) / a);
  d[3] = uint8_t(a / 255);
}

void compose_frame(uint8_t* canvas, uint32_t canvas_width, const uint8_t* raw, uint32_t raw_stride,
                   unsigned blend_op, const FrameRect& rect) {
  const size_t canvas_stride = size_t(canvas_width) * 4;
  for (uint32_t j = 0; j < rect.height; ++j) {
    const uint8_t* src = raw + size_t(j) * raw_stride;
    uint8_t* dst = canvas + (size_t(rect.y) + j) * canvas_stride + size_t(rect.x) * 4;
    if (blend_op == 0) {
      std::memcpy(dst, src, size_t(rect.width) * 4);
      continue;
    }
    for (uint32_t i = 0; i < rect.width; ++i) blend_over(src + i * 4, dst + i * 4);
  }
}

void clear_rect(uint8_t* canvas, uint32_t canvas_width, const FrameRect& rect) {
  const size_t canvas_stride = size_t(canvas_width) * 4;
  for (uint32_t j = 0; j < rect.height; ++j)
    std::memset(canvas + (size_t(rect.y) + j) * canvas_stride + size_t(rect.x) * 4, 0,
                size_t(rect.width) * 4);
}
