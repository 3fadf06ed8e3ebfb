// RAII holder for the kit's colour mode, whose palette is heap-owned.
#pragma once
#include <lodepng.h>

class ColorModeHolder {
 public:
  ColorModeHolder() { lodepng_color_mode_init(&mode_); }
  explicit ColorModeHolder(const LodePNGColorMode& src) {
    lodepng_color_mode_init(&mode_);
    status_ = lodepng_color_mode_copy(&mode_, &src);
  }
  ~ColorModeHolder() { lodepng_color_mode_cleanup(&mode_); }
  ColorModeHolder(const ColorModeHolder&) = delete;
  ColorModeHolder& operator=(const ColorModeHolder&) = delete;
  LodePNGColorMode& get() { return mode_; }
  const LodePNGColorMode& get() const { return mode_; }
  unsigned status() const { return status_; }  // non-zero when the copy failed

 private:
  LodePNGColorMode mode_;
  unsigned status_ = 0;
};

// Same type, depth, key and palette.
bool same_color_mode(const LodePNGColorMode& a, const LodePNGColorMode& b);
// 0, 31 (colour type) or 37 (bit depth for the colour type).
unsigned check_color_mode(unsigned color_type, unsigned bit_depth);
