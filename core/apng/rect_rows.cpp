/*
 * Turns a rectangle of an image into PNG scanlines, or into plain rows without filter bytes. For
 * each row the filtering loop packs the pixels if the depth is below 8, tries the permitted
 * filters in a trial buffer, keeps the best one by swapping buffers, and hands it to the sink.
 * Rows must go top to bottom, because when packing or recolouring the row above is the one kept
 * from the previous round, not the one in the source image.
 */
#include "core/apng/rect_rows.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Distance from zero with the byte read as signed: 3 costs 3, and 253 costs 256 - 253 = 3.
inline unsigned cost(uint8_t b) { return b < 128 ? b : 256u - b; }

// Ties go to a, then b, then c, as PNG decoders do it. With a = 10, b = 20, c = 12, p is 18 and
// the distances are 8, 2 and 6, so b wins.
inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

inline int predict(unsigned type, int a, int b, int c) {
  switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) >> 1;
    case 4: return paeth(a, b, c);
    default: return 0;
  }
}

// Writes filter `type` of the row into out (filter byte first) and returns its score, stopping
// early (returning a value above limit) once the score exceeds limit. With written (free colours),
// the colour samples of fully transparent pixels take the predicted value, so that they filter to
// zero; the row as it will decode goes to written and serves as the row above for the next one.
uint64_t apply_filter(unsigned type, const uint8_t* cur, const uint8_t* up, size_t n, unsigned bpp,
                      uint8_t* out, uint64_t limit, uint8_t* written = nullptr) {
  out[0] = uint8_t(type);
  uint8_t* o = out + 1;
  // The decoder predicts from what was written, so replaced samples must serve as left neighbours
  // too.
  const uint8_t* left = written ? written : cur;
  uint64_t score = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? left[i - bpp] : 0;
    const int b = up ? up[i] : 0;
    const int c = (up && i >= bpp) ? up[i - bpp] : 0;
    const int p = predict(type, a, b, c);
    uint8_t value = cur[i];
    if (written) {
      // Index of this pixel's last byte, its alpha: with bpp 4, i = 5 gives 5 - 1 + 4 - 1 = 7.
      const size_t alpha = i - i % bpp + bpp - 1;
      if (i != alpha && cur[alpha] == 0) value = uint8_t(p);
      written[i] = value;
    }
    const uint8_t v = uint8_t(value - p);
    o[i] = v;
    score += cost(v);
    if (score > limit) return score;
  }
  return score;
}

// Shannon entropy of the filtered bytes (filter byte left out), in bits.
double row_entropy(const uint8_t* row, size_t n) {
  // Each byte adds -log2 of its value's share: four bytes holding two values twice each make 4
  // bits.
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[row[i]];
  double bits = 0;
  for (uint32_t c : counts)
    if (c != 0) bits -= double(c) * std::log2(double(c) / double(n));
  return bits;
}

void pack_row(const uint8_t* pixels, uint32_t width, const RowPacking& packing, uint8_t* out,
              size_t out_size) {
  // Pixels are ORed in below, so the buffer must start at zero; this also clears the padding bits.
  std::memset(out, 0, out_size);
  const unsigned depth = packing.bit_depth;
  const unsigned per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1u;
  for (uint32_t i = 0; i < width; ++i) {
    // At depth 2 with step 85, a second pixel of 170 becomes level 2, shifted by 8 - 2 * 2 = 4,
    // giving 0x20.
    const unsigned shift = 8 - depth * (i % per_byte + 1);
    out[i / per_byte] |= uint8_t((pixels[i] / packing.level_step & mask) << shift);
  }
}

}  // namespace

size_t scanline_bytes(uint32_t width, unsigned bpp, unsigned bit_depth) {
  if (bit_depth >= 8) return size_t(width) * bpp + 1;
  return (size_t(width) * bit_depth + 7) / 8 + 1;
}

void copy_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                    const RowPacking& packing, std::vector<uint8_t>& out) {
  const size_t stride = size_t(image_width) * bpp;
  const size_t n = scanline_bytes(rect.width, bpp, packing.bit_depth) - 1;
  out.resize(n * rect.height);
  for (uint32_t j = 0; j < rect.height; ++j) {
    const uint8_t* src = image + (size_t(rect.y) + j) * stride + size_t(rect.x) * bpp;
    uint8_t* dst = out.data() + n * j;
    if (packing.bit_depth < 8)
      pack_row(src, rect.width, packing, dst, n);
    else
      std::memcpy(dst, src, n);
  }
}

void filter_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                      const RowFilterFlags& flags, RowSink& sink, RowPacking packing,
                      RowFilterRule rule, bool free_transparent) {
  const size_t stride = size_t(image_width) * bpp;
  const bool packed = packing.bit_depth < 8;
  const bool free = free_transparent && !packed && (bpp == 2 || bpp == 4);
  const size_t n = scanline_bytes(rect.width, bpp, packing.bit_depth) - 1;
  // Filters work on whole bytes; packed rows count as one byte a pixel.
  const unsigned filter_bpp = packed ? 1 : bpp;
  std::vector<uint8_t> best(n + 1);
  std::vector<uint8_t> trial(n + 1);
  // The current row when packed, and the row above as it decodes when packed or recoloured.
  std::vector<uint8_t> packed_cur(packed ? n : 0);
  std::vector<uint8_t> up_row(packed || free ? n : 0);
  std::vector<uint8_t> best_written(free ? n : 0);
  std::vector<uint8_t> trial_written(free ? n : 0);
  for (uint32_t j = 0; j < rect.height; ++j) {
    const uint8_t* src = image + (size_t(rect.y) + j) * stride + size_t(rect.x) * bpp;
    const uint8_t* cur = src;
    const uint8_t* up = j == 0 ? nullptr : src - stride;
    if (packed) {
      pack_row(src, rect.width, packing, packed_cur.data(), n);
      cur = packed_cur.data();
    }
    if ((packed || free) && j != 0) up = up_row.data();
    // Filter 0 is the baseline to beat, so the row has a valid result even when no other filter is
    // tried.
    uint64_t best_score = apply_filter(0, cur, up, n, filter_bpp, best.data(), UINT64_MAX,
                                       free ? best_written.data() : nullptr);
    if (flags.use_row_filters) {
      unsigned types[4];
      unsigned count = 0;
      if (!flags.avg_only_filters) types[count++] = 1;
      // Without a row above, filter 2 would equal filter 0 and filter 4 would equal filter 1, so
      // neither is tried.
      if (up) {
        if (!flags.avg_only_filters) types[count++] = 2;
        types[count++] = 3;
        if (!flags.avg_only_filters) types[count++] = 4;
      }
      const bool entropy = rule == RowFilterRule::kEntropy;
      double best_bits = entropy ? row_entropy(best.data() + 1, n) : 0;
      for (unsigned t = 0; t < count; ++t) {
        // Entropy needs the whole filtered row, so the early stop is turned off for it.
        const uint64_t score = apply_filter(types[t], cur, up, n, filter_bpp, trial.data(),
                                            entropy ? UINT64_MAX : best_score,
                                            free ? trial_written.data() : nullptr);
        bool better = score < best_score;
        if (entropy) {
          const double bits = row_entropy(trial.data() + 1, n);
          better = bits < best_bits;
          if (better) best_bits = bits;
        }
        if (!better) continue;
        best_score = score;
        best.swap(trial);
        best_written.swap(trial_written);
      }
    }
    sink.put(best.data(), n + 1);
    // The packed row becomes the row above; the old buffer is cleared and refilled next round.
    if (packed) up_row.swap(packed_cur);
    if (free) up_row.swap(best_written);
  }
}
