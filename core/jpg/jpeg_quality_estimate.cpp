/*
 * Finds the quantisation tables of a JPEG and rates one by trial. find_jpeg_quantizer hops from
 * marker to marker and lets read_dqt unpack table segments into natural order;
 * estimate_jpeg_quality then compares such a table with the standard one scaled to every quality
 * from 1 to 100.
 */
#include "core/jpg/jpeg_quality_estimate.h"

#include <algorithm>
#include <cstdlib>

#include "core/jpg/jpeg_standard_tables.h"

namespace {

// The usual mapping of a 1..100 quality onto a percentage scale of the standard tables.
long quality_scale(int quality) { return quality < 50 ? 5000 / quality : 200 - 2 * quality; }

// Adding 50 rounds to nearest: base 16 at quality 75 has scale 50, so 850 / 100 gives 8.
long scaled_value(uint16_t base, long scale, long limit) {
  long v = (long(base) * scale + 50) / 100;
  return std::clamp(v, 1L, limit);
}

unsigned read16be(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

// Reads one DQT segment body into the tables of slots 0 and 1. Returns false on a malformed body.
bool read_dqt(const uint8_t* p, size_t length, QuantTable tables[2], bool found[2]) {
  size_t pos = 0;
  while (pos < length) {
    unsigned precision = p[pos] >> 4;
    unsigned slot = p[pos] & 15;
    if (precision > 1 || slot > 3) return false;
    // One byte for precision and slot, then 64 values of one or two bytes: 65 or 129 in all.
    size_t need = 1 + 64 * (precision + 1);
    if (length - pos < need) return false;
    // Slots 2 and 3 are legal but not wanted, so they are only stepped over.
    if (slot < 2) {
      for (int k = 0; k < 64; ++k) {
        const uint8_t* v = p + pos + 1 + k * (precision + 1);
        tables[slot].values[kZigzagToNatural[k]] = uint16_t(precision ? read16be(v) : *v);
      }
      found[slot] = true;
    }
    pos += need;
  }
  return true;
}

}  // namespace

int find_jpeg_quantizer(const uint8_t* data, size_t size, QuantTable tables[2]) {
  bool found[2] = {false, false};
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) break;
    unsigned marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
    size_t length = read16be(data + pos + 2);
    // The length counts its own two bytes, hence the minimum of 2.
    if (length < 2 || pos + 2 + length > size) break;
    // A malformed body ends the walk, yet tables completed before it still count.
    if (marker == 0xDB && !read_dqt(data + pos + 4, length - 2, tables, found)) break;
    pos += 2 + length;
  }
  return int(found[0]) + int(found[1]);
}

float estimate_jpeg_quality(const QuantTable& table, bool chroma) {
  const uint16_t* base = chroma ? kStandardChrominanceQuant : kStandardLuminanceQuant;
  int best_quality = 1;
  long best_error = -1;
  for (int q = 1; q <= 100; ++q) {
    long scale = quality_scale(q);
    long error_wide = 0;
    long error_baseline = 0;
    for (int i = 0; i < 64; ++i) {
      long actual = table.values[i];
      // The two sums differ only where scaling passes 255: base 99 at quality 10 gives 495
      // unlimited and 255 with the limit.
      error_wide += std::labs(actual - scaled_value(base[i], scale, 32767));
      error_baseline += std::labs(actual - scaled_value(base[i], scale, 255));
    }
    long error = std::min(error_wide, error_baseline);
    // Qualities rise, so accepting an equal error lets the higher one win.
    if (best_error < 0 || error <= best_error) {
      best_error = error;
      best_quality = q;
    }
  }
  return float(best_quality);
}
