/*
 * Swaps the first fully transparent palette entry with entry 0 across all frames, so that tRNS can
 * be shorter and the pictures stay the same.
 */
#include "core/apng/frame_palette.h"

#include <lodepng.h>

#include <algorithm>

bool move_transparent_entry_first(std::vector<FrameImage>& frames) {
  if (frames.empty() || frames.front().color_type != LCT_PALETTE) return false;
  const FrameImage& first = frames.front();
  const size_t entries = first.palette_size();
  size_t k = 0;
  while (k < first.trns.size() && k < entries && first.trns[k] != 0) ++k;
  // Nothing to do when entry 0 is already transparent or no entry is.
  if (k == 0 || k >= first.trns.size() || k >= entries) return false;

  std::vector<uint8_t> palette = first.palette;
  std::swap_ranges(palette.begin(), palette.begin() + 3, palette.begin() + long(k * 3));
  std::vector<uint8_t> alpha(entries, 255);
  std::copy(first.trns.begin(), first.trns.begin() + long(std::min(entries, first.trns.size())), alpha.begin());
  std::swap(alpha[0], alpha[k]);
  // tRNS ends after the last entry that is not opaque.
  size_t length = entries;
  while (length > 0 && alpha[length - 1] == 255) --length;
  // Alphas 255, 255, 0 become 0, 255, 255 after the swap, and tRNS shrinks from three bytes to
  // one.
  alpha.resize(length);

  const uint8_t from = uint8_t(k);
  for (FrameImage& f : frames) {
    f.palette = palette;
    f.trns = alpha;
    for (uint8_t& p : f.pixels) {
      // Both indices must trade places in one pass, or two colours would merge.
      if (p == 0)
        p = from;
      else if (p == from)
        p = 0;
    }
  }
  return true;
}
