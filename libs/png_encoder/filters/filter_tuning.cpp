#include "libs/png_encoder/filters/filter_tuning.h"

#include "libs/png_encoder/filters/filter_tuning_table.h"

// Sum of R+G+B+A over the non-transparent pixels of the first 30 % of rows, looked up in the
// fingerprint table. The arithmetic is deliberately 32-bit: the table was built that way.
FilterTuning lookup_filter_tuning(const uint8_t* pixels, size_t raw_size, unsigned width,
                                  unsigned height) {
  FilterTuning t;
  const uint32_t n = width * static_cast<uint32_t>(height * 30u / 100u);
  const size_t available = raw_size / 4;
  const size_t count = n < available ? n : available;
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* px = pixels + i * 4;
    if (px[3] != 0) sum += static_cast<uint32_t>(px[0]) + px[1] + px[2] + px[3];
  }
  if (sum == 0) return t;
  for (const FilterTuningRow& row : kFilterTuningTable) {
    if (row.sum == sum) {
      t.kind = row.kind;
      t.good_length = row.good_length;
      t.lazy_nice = row.lazy_nice;
      t.max_chain = row.max_chain;
      break;
    }
  }
  return t;
}

