// Fast colour lookups over raw RGBA pixels: distinct-colour counting and colour-to-palette-index
// mapping, both by open-addressing hash tables on the packed 32-bit colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Packs the four bytes of an RGBA pixel into one value; only equality matters, so the byte order
// of the machine is irrelevant.
inline uint32_t pack_colour(const uint8_t* rgba) {
  uint32_t c;
  std::memcpy(&c, rgba, 4);
  return c;
}

// Number of distinct RGBA colours among pixel_count pixels, counting stops at limit (limit <= 4096).
size_t count_distinct_colours(const uint8_t* rgba, size_t pixel_count, size_t limit);

// Maps colours to their position in a palette of up to 256 entries.
class ColourIndex {
 public:
  static constexpr uint16_t kAbsent = 0xFFFF;

  // Entries are RGBA quadruples; when a colour occurs twice the first position is kept.
  ColourIndex(const uint8_t* palette, size_t n);
  // Position of the colour in the palette, kAbsent when it is not there.
  uint16_t find(uint32_t colour) const {
    uint32_t slot = hash(colour);
    for (;;) {
      if (index_[slot] == kAbsent) return kAbsent;
      if (colours_[slot] == colour) return index_[slot];
      slot = (slot + 1) & kMask;
    }
  }

 private:
  static constexpr uint32_t kSlots = 1024;  // at most 256 entries, so the table is at most 1/4 full
  static constexpr uint32_t kMask = kSlots - 1;
  static uint32_t hash(uint32_t colour) { return (colour * 0x9E3779B1u) >> 22; }

  uint32_t colours_[kSlots];
  uint16_t index_[kSlots];
};
