/*
 * Turns RGBA pixels into packed palette indices by building a hash table of the palette once and
 * probing it at each change of colour; the first colour the table lacks ends the conversion.
 */
#include "libs/png_encoder/colour/palette_indexing.h"

#include <cstring>
#include <vector>

namespace {

// Open addressing over 1024 slots: at most 256 colours, so probes stay short.
class ColorIndex {
 public:
  explicit ColorIndex(const LodePNGColorMode& palette) : keys_(kSlots), values_(kSlots, kEmpty) {
    for (size_t i = 0; i < palette.palettesize; ++i) {
      uint32_t key;
      std::memcpy(&key, palette.palette + i * 4, 4);
      // Stops at a free slot or at the same colour, so a duplicate reuses its slot.
      size_t s = slot(key);
      while (values_[s] != kEmpty && keys_[s] != key) s = (s + 1) & (kSlots - 1);
      keys_[s] = key;
      values_[s] = static_cast<uint16_t>(i);  // a later duplicate replaces the earlier entry
    }
  }
  int find(uint32_t key) const {
    for (size_t s = slot(key);; s = (s + 1) & (kSlots - 1)) {
      if (values_[s] == kEmpty) return -1;
      if (keys_[s] == key) return values_[s];
    }
  }

 private:
  static constexpr size_t kSlots = 1024;
  static constexpr uint16_t kEmpty = 0xFFFF;
  static size_t slot(uint32_t key) { return (key * 2654435761u) >> 22; }
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> values_;
};

}  // namespace

bool rgba_to_palette_indices(uint8_t* out, const uint8_t* rgba, size_t count,
                             const LodePNGColorMode& palette) {
  const unsigned bits = palette.bitdepth;
  if (palette.palettesize == 0 || palette.palettesize > 256 ||
      !(bits == 1 || bits == 2 || bits == 4 || bits == 8))
    return false;
  const ColorIndex index(palette);
  // Sub-byte indices are ORed into place below, so their bytes must start at zero.
  if (bits < 8) std::memset(out, 0, (count * bits + 7) / 8);
  uint32_t last_key = 0;
  int last = -1;
  for (size_t i = 0; i < count; ++i) {
    uint32_t key;
    std::memcpy(&key, rgba + i * 4, 4);
    // The negative start value of last forces a lookup for the first pixel, whatever its colour.
    if (last < 0 || key != last_key) {
      last = index.find(key);
      if (last < 0) return false;
      last_key = key;
    }
    if (bits == 8) {
      out[i] = static_cast<uint8_t>(last);
    } else {
      // At 2 bits, pixel 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
      const size_t bit = i * bits;
      out[bit >> 3] = static_cast<uint8_t>(out[bit >> 3] | (last << (8 - bits - (bit & 7))));
    }
  }
  return true;
}
