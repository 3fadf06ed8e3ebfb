/*
 * Both hash tables take the top bits of a multiplied colour as the slot and step linearly on a
 * collision, relying on free slots to end each search.
 */
#include "libs/png_encoder/colour/colour_lookup.h"

#include <vector>

size_t count_distinct_colours(const uint8_t* rgba, size_t pixel_count, size_t limit) {
  if (pixel_count == 0 || limit == 0) return 0;
  // Twice the smallest power of two above limit keeps probes short until the limit is reached.
  uint32_t slots = 16;
  while (slots < 2 * limit + 2) slots <<= 1;
  const uint32_t mask = slots - 1;
  // Ends as 32 - log2(slots): limit 256 asks for 514 slots, gets 1024 and a shift of 22, so the
  // hash fits the table.
  unsigned shift = 32;
  for (uint32_t s = slots; s > 1; s >>= 1) --shift;
  std::vector<uint32_t> colours(slots);
  // A separate flag marks use because 0 is itself a valid packed colour.
  std::vector<uint8_t> used(slots, 0);
  size_t count = 0;
  uint32_t previous = pack_colour(rgba);
  bool have_previous = false;
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint32_t c = pack_colour(rgba + 4 * i);
    // Runs of one colour are common; they need no probe.
    if (have_previous && c == previous) continue;
    previous = c;
    have_previous = true;
    uint32_t slot = (c * 0x9E3779B1u) >> shift;
    for (;;) {
      if (!used[slot]) {
        used[slot] = 1;
        colours[slot] = c;
        // Stopping here also keeps the table at most half full.
        if (++count >= limit) return count;
        break;
      }
      if (colours[slot] == c) break;
      slot = (slot + 1) & mask;
    }
  }
  return count;
}

ColourIndex::ColourIndex(const uint8_t* palette, size_t n) {
  for (uint32_t s = 0; s < kSlots; ++s) {
    colours_[s] = 0;
    index_[s] = kAbsent;
  }
  // Entries past 256 are ignored, which keeps the load bound.
  if (n > 256) n = 256;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = pack_colour(palette + 4 * i);
    uint32_t slot = hash(c);
    while (index_[slot] != kAbsent && colours_[slot] != c) slot = (slot + 1) & kMask;
    if (index_[slot] == kAbsent) {
      colours_[slot] = c;
      index_[slot] = static_cast<uint16_t>(i);
    }
  }
}
