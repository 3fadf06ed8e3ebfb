/*
 * Reorders an RGBA palette in place, either by sorting one 64-bit key per entry or, for the chain
 * from white, by swapping entries directly. From the top, a key holds the opaque flag, the chain
 * rank, luma, two chroma bytes, alpha and the old index. The index in the low byte makes keys
 * distinct and names the entry to copy, so n must not exceed 256. The chains that use keys compute
 * their ranks first and place them above the colour fields, where only the opaque flag outranks
 * them.
 */
#include "libs/png_encoder/palette_order/palette_sorts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kOpaqueBit = uint64_t{1} << 63;
constexpr int kRankShift = 40;
constexpr int kLumaShift = 32;
constexpr int kChromaUShift = 24;
constexpr int kChromaVShift = 16;
constexpr int kAlphaShift = 8;
// Covers bits 8 to 62: flipping them reverses the order by colour, while the opaque flag still
// puts translucent entries first and the index byte still names the right entry.
constexpr uint64_t kDescendingMask = 0x7FFFFFFFFFFFFF00ull;

const uint8_t* entry(const uint8_t* palette, size_t i) { return palette + 4 * i; }

uint64_t clamp_byte(double v) {
  const long long t = static_cast<long long>(v);  // truncation toward zero
  return static_cast<uint64_t>(std::clamp<long long>(t, 0, 255));
}

// Luma and the two chroma bytes of an entry, placed in their key fields.
uint64_t colour_fields(const uint8_t* e) {
  const double r = e[0], g = e[1], b = e[2];
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  // The offset and scale move the signed chroma range onto roughly 0 to 255; a grey comes out near
  // 127.5 in both fields and is stored as 127.
  const double u = (-0.14713 * r - 0.28886 * g + 0.436 * b + 111.18) * 1.146788990825688;
  const double v = (0.615 * r - 0.51499 * g - 0.10001 * b + 156.825) * 0.8130081300813008;
  return (clamp_byte(y) << kLumaShift) | (clamp_byte(u) << kChromaUShift) |
         (clamp_byte(v) << kChromaVShift);
}

// The key of modes 1 and 3 before any direction step.
uint64_t base_key(const uint8_t* palette, size_t i, const PaletteOrderParams& params) {
  const uint8_t* e = entry(palette, i);
  uint64_t key = i;
  if (params.plain_keys == 0) key |= colour_fields(e);
  if (params.key_mode == 0) {
    if (e[3] == 255) key |= kOpaqueBit;
    key |= uint64_t{e[3]} << kAlphaShift;
  } else if (params.key_mode == 2) {
    key |= uint64_t{e[3]} << kAlphaShift;
  }
  return key;
}

uint64_t opaque_flag(const uint8_t* palette, size_t i) {
  return entry(palette, i)[3] == 255 ? kOpaqueBit : 0;
}

// Sorts the keys ascending; position i then takes the old entry named in the low byte of key i.
void apply_keys(uint8_t* palette, size_t n, std::vector<uint64_t>& keys) {
  // No two keys are equal, so the unstable sort still gives one fixed result.
  std::sort(keys.begin(), keys.end());
  std::vector<uint8_t> old(palette, palette + 4 * n);
  for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, old.data() + 4 * (keys[i] & 0xFF), 4);
}

int square_diff(uint8_t a, uint8_t b) {
  const int d = int{a} - int{b};
  return d * d;
}

// Greedy chain over the positions in order: from position p the nearest of the later entries moves
// to p + 1. Returns the rank of every entry (by entry index).
template <typename Distance>
std::vector<uint64_t> chain_ranks(const uint8_t* palette, std::vector<size_t>& order,
                                  Distance distance) {
  const size_t n = order.size();
  for (size_t p = 0; p + 1 < n; ++p) {
    const uint8_t* from = entry(palette, order[p]);
    size_t best = p + 1;
    uint32_t best_distance = distance(from, entry(palette, order[best]));
    for (size_t q = p + 2; q < n; ++q) {
      const uint32_t d = distance(from, entry(palette, order[q]));
      // On equal distances the candidate at the earlier position wins; earlier swaps may have
      // moved it there, so this need not be the lower entry index.
      if (d < best_distance) {
        best_distance = d;
        best = q;
      }
    }
    std::swap(order[p + 1], order[best]);
  }
  // Inverts the order: positions holding entries 2, 0, 1 give ranks 1, 2, 0 for entries 0, 1, 2.
  std::vector<uint64_t> rank(n);
  for (size_t pos = 0; pos < n; ++pos) rank[order[pos]] = pos;
  return rank;
}

}  // namespace

void sort_palette_by_keys(uint8_t* palette, size_t n, const PaletteOrderParams& params) {
  std::vector<uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t key = base_key(palette, i, params);
    if (params.descending == 1) key ^= kDescendingMask;
    // Ascending keys carry alpha here whatever key_mode is. After a descending flip the OR fills
    // the field: alpha 0x40 became 0xBF, and 0xBF | 0x40 is 0xFF.
    keys[i] = key | (uint64_t{entry(palette, i)[3]} << kAlphaShift);
  }
  apply_keys(palette, n, keys);
}

void chain_palette_nearest(uint8_t* palette, size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  const std::vector<uint64_t> rank =
      chain_ranks(palette, order, [](const uint8_t* a, const uint8_t* b) {
        return static_cast<uint32_t>(square_diff(a[0], b[0]) + square_diff(a[1], b[1]) +
                                     square_diff(a[2], b[2]) + 2 * square_diff(a[3], b[3]));
      });
  std::vector<uint64_t> keys(n);
  // The flag lies above the rank, so the chain is split into two groups that each keep its order:
  // ranks 0 (opaque), 1 (translucent), 2 (opaque) end up as 1, 0, 2.
  for (size_t i = 0; i < n; ++i) keys[i] = i | opaque_flag(palette, i) | (rank[i] << kRankShift);
  apply_keys(palette, n, keys);
}

void chain_palette_weighted(uint8_t* palette, size_t n, const PaletteOrderParams& params) {
  std::vector<uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = base_key(palette, i, params);
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    // The start is chosen without regard to opacity. Equal colour fields are decided by the index
    // byte: the lowest index wins ascending, the highest descending.
    const uint64_t k = keys[i] & ~kOpaqueBit;
    const uint64_t best = keys[start] & ~kOpaqueBit;
    if (params.descending == 1 ? k > best : k < best) start = i;
  }
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // The chain never moves position 0, so the start entry must be there before the ranks are
  // computed; n must be at least 1.
  std::swap(order[0], order[start]);
  const float w0 = params.weight_0, w1 = params.weight_1, w2 = params.weight_2;
  const float wa = 2.0f * params.weight_3;
  const std::vector<uint64_t> rank =
      chain_ranks(palette, order, [=](const uint8_t* a, const uint8_t* b) {
        const float d = static_cast<float>(square_diff(a[3], b[3])) * wa +
                        static_cast<float>(square_diff(a[2], b[2])) * w2 +
                        static_cast<float>(square_diff(a[1], b[1])) * w1 +
                        static_cast<float>(square_diff(a[0], b[0])) * w0;
        return truncate_distance(d);
      });
  // Ranks are distinct and lie above luma, so the colour and alpha fields no longer affect the
  // sort. Opaque entries are grouped last only when key_mode 0 set their flag; otherwise the chain
  // order stands as it is.
  for (size_t i = 0; i < n; ++i) keys[i] |= rank[i] << kRankShift;
  apply_keys(palette, n, keys);
}

void move_translucent_first(uint8_t* palette, size_t n) {
  std::vector<uint64_t> keys(n);
  // With only the index below the flag, both groups keep their old order: if just entry 1 of four
  // is translucent, the result is 1, 0, 2, 3.
  for (size_t i = 0; i < n; ++i) keys[i] = i | opaque_flag(palette, i);
  apply_keys(palette, n, keys);
}

void chain_palette_from_white(uint8_t* palette, size_t n, int mode, uint64_t pixel_count,
                              const PaletteOrderParams& params) {
  const float w0 = params.weight_0, w1 = params.weight_1, w2 = params.weight_2,
              w3 = params.weight_3;
  // Small images start from transparent white, large ones from opaque white.
  uint8_t reference[4] = {255, 255, 255, static_cast<uint8_t>(pixel_count < 1638401 ? 0 : 255)};
  // Captures reference by reference, so each update at the end of a round changes what the next
  // round measures against.
  auto distance = [&](const uint8_t* e) -> uint32_t {
    const float da2 = static_cast<float>(square_diff(e[3], reference[3]));
    const float r = e[0], g = e[1], b = e[2];
    switch (mode) {
      case 5:
        // The colour terms are plain channel values, not differences; only alpha is compared with
        // the previous entry. Modes 7 and 9 do the same.
        return truncate_distance(da2 * w3 + r + b * w0 + g * w1);
      case 6: {
        const float dr2 = static_cast<float>(square_diff(e[0], reference[0]));
        const float dg2 = static_cast<float>(square_diff(e[1], reference[1]));
        const float db2 = static_cast<float>(square_diff(e[2], reference[2]));
        const uint32_t inner = truncate_distance(db2 + dg2 * w1);
        // Each partial sum passes through truncate_distance before the next channel joins, so
        // merging the steps into one sum could change the order. Mode 8 works alike but also
        // weights blue.
        const uint32_t middle = truncate_distance(dr2 * w2 + static_cast<float>(inner));
        return truncate_distance(da2 * w3 + static_cast<float>(middle));
      }
      case 8: {
        const float dr2 = static_cast<float>(square_diff(e[0], reference[0]));
        const float dg2 = static_cast<float>(square_diff(e[1], reference[1]));
        const float db2 = static_cast<float>(square_diff(e[2], reference[2]));
        const uint32_t blue = truncate_distance(db2 * w0);
        const uint32_t green = truncate_distance(dg2 * w1 + static_cast<float>(blue));
        const uint32_t red = truncate_distance(dr2 * w2 + static_cast<float>(green));
        return truncate_distance(da2 * w3 + static_cast<float>(red));
      }
      default:  // 7 and 9
        return truncate_distance(da2 + b * w0 + g * w1 + r * w2);
    }
  };
  for (size_t p = 0; p < n; ++p) {
    size_t best = p;
    uint32_t best_distance = distance(entry(palette, p));
    for (size_t q = p + 1; q < n; ++q) {
      const uint32_t d = distance(entry(palette, q));
      if (d < best_distance) {
        best_distance = d;
        best = q;
      }
    }
    // The displaced entry takes the vacated slot and stays a candidate for later positions.
    if (best != p) {
      uint8_t tmp[4];
      std::memcpy(tmp, palette + 4 * p, 4);
      std::memcpy(palette + 4 * p, palette + 4 * best, 4);
      std::memcpy(palette + 4 * best, tmp, 4);
    }
    std::memcpy(reference, palette + 4 * p, 4);
  }
}
