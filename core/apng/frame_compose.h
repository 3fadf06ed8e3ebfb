// Drawing a decoded frame rectangle onto the RGBA canvas, and clearing a rectangle.
#pragma once
#include <cstdint>

struct FrameRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Draws the first rect.height rows of rect.width RGBA pixels of raw (raw_stride bytes a row) onto
// the canvas (canvas_width pixels a row) at (rect.x, rect.y). Blend op 0 copies; blend op 1 lays
// the frame over the canvas with integer alpha compositing. The caller keeps the rectangle inside.
void compose_frame(uint8_t* canvas, uint32_t canvas_width, const uint8_t* raw, uint32_t raw_stride,
                   unsigned blend_op, const FrameRect& rect);

// Sets the rectangle to transparent black.
void clear_rect(uint8_t* canvas, uint32_t canvas_width, const FrameRect& rect);

// One RGBA pixel laid over another with the integer formula of blend op 1.
void blend_over(const uint8_t* src, uint8_t* dst);
