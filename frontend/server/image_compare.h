// How far a result's pixels are from its original's: over every frame of an animation, followed
// on one timeline (an optimised animation may merge frames that show the same picture). Pixels
// that are fully transparent on both sides count as equal whatever colour they hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/server/json.h"

namespace trimvex_ui {

struct Comparison {
  bool comparable = false;  // false: the reason says why (another size, a file that cannot be decoded)
  std::string reason;
  bool equal = false;
  uint32_t width = 0, height = 0;
  uint32_t frames = 0;          // of the original
  uint32_t result_frames = 0;
  uint32_t max_difference = 0;  // 0..255, the largest change of one sample (16-bit changes rounded up)
  uint64_t changed_pixels = 0;  // summed over the compared frames
  double psnr = 0;              // dB; not meaningful when equal
  double mean_difference = 0;   // mean change of a sample, 0..255
};

Comparison compare_images(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result);

void write_comparison(JsonWriter& out, const Comparison& c, bool lossless);

// A grey PNG the size of the image: black where frame `frame` of the original and the result
// showing at the same moment are equal, brighter the larger the change. Empty with the reason when
// it cannot be made.
std::vector<uint8_t> difference_png(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result,
                                    size_t frame, std::string& error);

}  // namespace trimvex_ui
