// The filter stage: strategy dispatch, the heuristics' tie rules, alpha cleaning, and that every
// written row un-filters back to its input (checked with an independent un-filter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "libs/png_encoder/filters/alpha_cleaning.h"
#include "libs/png_encoder/filters/filter_stage.h"
#include "libs/png_encoder/filters/measured_plan.h"

namespace {

// Holds the filtered image as PNG lays it out: each row is one type byte followed by linebytes()
// data bytes.
struct Filtered {
  unsigned status = 0;
  std::vector<uint8_t> bytes;
};

Filtered run(const FilterInput& in) {
  Filtered f;
  // The fill value is not a valid filter type, so a row that was never written does not pass for a
  // row of type 0.
  f.bytes.assign(in.height * (in.linebytes() + 1), 0xEE);
  f.status = filter_image(f.bytes.data(), in);
  return f;
}

// Picks whichever of left, up and upper-left is nearest to a + b - c, with ties going in that
// order. For a 50, b 60, c 50 the estimate is 60, the distances are 10, 0 and 10, and b wins.
// Plain int is needed because the estimate can range from -255 to 510.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reverses the PNG filters row by row (written from the PNG standard, independent of the engine).
std::vector<uint8_t> unfilter(const std::vector<uint8_t>& f, unsigned height, size_t n,
                              unsigned bw) {
  std::vector<uint8_t> out(height * n);
  for (unsigned y = 0; y < height; ++y) {
    // Source rows are n + 1 bytes apart because of the type byte, output rows only n.
    const uint8_t* src = &f[y * (n + 1)];
    uint8_t* row = &out[y * n];
    const uint8_t* up = y ? &out[(y - 1) * n] : nullptr;
    for (size_t i = 0; i < n; ++i) {
      // Predictions read the restored row, not the filtered one, so bytes must be rebuilt from
      // left to right and rows from top to bottom. Neighbours outside the image count as zero.
      const int a = i >= bw ? row[i - bw] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= bw) ? up[i - bw] : 0;
      int pred = 0;
      switch (src[0]) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        // The sum needs 9 bits: 200 + 100 gives 150 here, but would give 22 if it were first cut
        // to a byte.
        case 3: pred = (a + b) >> 1; break;
        case 4: pred = paeth(a, b, c); break;
      }
      // The cast reduces the sum modulo 256, undoing the wrapped subtraction of the filter.
      row[i] = static_cast<uint8_t>(src[1 + i] + pred);
    }
  }
  return out;
}

// Mixes a noisy slope in red, a value constant per row in green and pure noise in blue, so no
// single filter suits every channel. About a quarter of the pixels are fully transparent yet keep
// their colours, which gives cleaning something to change.
std::vector<uint8_t> noisy_rgba(unsigned w, unsigned h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(w * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) {
    const unsigned x = (i / 4) % w, y = static_cast<unsigned>((i / 4) / w);
    v[i] = static_cast<uint8_t>(x * 7 + (rng() & 3));
    v[i + 1] = static_cast<uint8_t>(y * 5);
    v[i + 2] = static_cast<uint8_t>(rng());
    v[i + 3] = (rng() % 4 == 0) ? 0 : 255;
  }
  return v;
}

// The input only points at rows, so the vector must outlive it; never pass a temporary. Fields not
// set here keep their defaults, which leave alpha cleaning on.
FilterInput rgba_input(const std::vector<uint8_t>& rows, unsigned w, unsigned h) {
  FilterInput in;
  in.rows = rows.data();
  in.width = w;
  in.height = h;
  in.color_type = 6;
  in.bit_depth = 8;
  return in;
}

// Strategies that need neither a filter list nor a measured compression; 6 is absent because it
// requires predefined_filters.
const unsigned kOwnStrategies[] = {0, 1, 2, 3, 4, 7, 8, 15, 21};

TEST(FilterImage, WithoutCleaningEveryStrategyUnfiltersToTheInput) {
  struct Format {
    unsigned type, depth, w;
  };
  // Each entry is colour type, bit depth and width. The widths below 8 bits end inside a byte: 19
  // pixels of 1 bit take 3 bytes, and 13 pixels of 2 bits take 4.
  const Format formats[] = {{0, 1, 19}, {0, 4, 7}, {0, 16, 5}, {2, 8, 9}, {3, 2, 13},
                            {4, 8, 6},  {6, 8, 11}, {6, 16, 4}, {2, 16, 3}};
  std::mt19937 rng(11);
  for (const Format& f : formats) {
    FilterInput in;
    in.color_type = f.type;
    in.bit_depth = f.depth;
    in.width = f.w;
    in.height = 7;
    // With cleaning off the round trip must be exact, even where the random data holds zero alpha.
    in.alpha_clean = 0;
    std::vector<uint8_t> rows(in.height * in.linebytes());
    // Gives seven values from 0 to 222, so neighbouring bytes often agree. Padding bits at row
    // ends are filled too and must come back unchanged.
    for (uint8_t& b : rows) b = static_cast<uint8_t>(rng() % 7 * 37);
    in.rows = rows.data();
    for (unsigned s : kOwnStrategies) {
      in.filter_strategy = s;
      const Filtered out = run(in);
      ASSERT_EQ(out.status, 0u);
      EXPECT_EQ(unfilter(out.bytes, in.height, in.linebytes(), in.bytewidth()), rows)
          << "type " << f.type << " depth " << f.depth << " strategy " << s;
    }
  }
}

// With cleaning, only the colour of fully transparent pixels may differ.
TEST(FilterImage, CleaningChangesOnlyTransparentColours) {
  const unsigned w = 17, h = 9;
  const std::vector<uint8_t> rows = noisy_rgba(w, h, 3);
  for (bool sub_paeth : {false, true})
    for (unsigned s : {7u, 8u, 15u, 21u}) {
      FilterInput in = rgba_input(rows, w, h);
      in.filter_strategy = s;
      in.predict_sub_paeth = sub_paeth;
      const Filtered out = run(in);
      ASSERT_EQ(out.status, 0u);
      const std::vector<uint8_t> back = unfilter(out.bytes, h, in.linebytes(), 4);
      size_t changed = 0;
      for (size_t i = 0; i < rows.size(); i += 4) {
        EXPECT_EQ(back[i + 3], rows[i + 3]);
        if (rows[i + 3] != 0) {
          EXPECT_TRUE(std::equal(&rows[i], &rows[i] + 4, &back[i])) << "strategy " << s;
        } else {
          // Counts transparent pixels whose colour was altered. The alpha check above already
          // holds for them, so any difference lies in the colour bytes.
          changed += !std::equal(&rows[i], &rows[i] + 4, &back[i]);
        }
      }
      // Without this the test would also pass if cleaning never ran.
      EXPECT_GT(changed, 0u) << "strategy " << s;
    }
}

// A single row filters against an all-zero row: Up equals None and Paeth equals Sub.
TEST(FilterImage, OneRowImageFiltersAgainstZeroRow) {
  const std::vector<uint8_t> row = {10, 20, 30, 40, 50, 60, 70, 80};
  std::vector<uint8_t> out0(8), out1(8), out2(8), out4(8);
  // A null previous row stands for zeros. Paeth then has b and c equal to 0, its estimate is a
  // itself, and the left byte wins at distance 0, which is exactly Sub.
  filter_row(out0.data(), row.data(), nullptr, 8, 2, 0);
  filter_row(out1.data(), row.data(), nullptr, 8, 2, 1);
  filter_row(out2.data(), row.data(), nullptr, 8, 2, 2);
  filter_row(out4.data(), row.data(), nullptr, 8, 2, 4);
  EXPECT_EQ(out2, out0);
  EXPECT_EQ(out4, out1);
  std::vector<uint8_t> untouched(8, 0x55);
  // A type above 4 must write nothing, so the fill stays as it was.
  filter_row(untouched.data(), row.data(), nullptr, 8, 2, 5);
  EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0x55));
}

TEST(FilterImage, MinSumOnZeroRowsPicksNone) {
  const std::vector<uint8_t> rows(3 * 12, 0);
  FilterInput in;
  in.rows = rows.data();
  in.width = 4;
  in.height = 3;
  in.color_type = 2;
  in.filter_strategy = 7;
  const Filtered out = run(in);
  ASSERT_EQ(out.status, 0u);
  // All five filters leave zero residuals on zero rows, so their sums tie and the tie must go to
  // type 0. The step of 13 is 4 pixels of 3 bytes plus the type byte.
  for (unsigned y = 0; y < 3; ++y) EXPECT_EQ(out.bytes[y * 13], 0);
}

TEST(FilterImage, PredefinedFiltersAreReproduced) {
  const unsigned w = 5, h = 10;
  const std::vector<uint8_t> rows = noisy_rgba(w, h, 8);
  const std::vector<uint8_t> types = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
  // Cleaning stays enabled in the input, so the exact round trip below shows that strategy 6
  // bypasses it.
  FilterInput in = rgba_input(rows, w, h);
  in.filter_strategy = 6;
  in.predefined_filters = types.data();
  const Filtered out = run(in);
  ASSERT_EQ(out.status, 0u);
  for (unsigned y = 0; y < h; ++y) EXPECT_EQ(out.bytes[y * (w * 4 + 1)], types[y]);
  EXPECT_EQ(unfilter(out.bytes, h, w * 4, 4), rows);  // no cleaning for predefined filters
}

TEST(FilterImage, StatusCodes) {
  const std::vector<uint8_t> rows(64, 1);
  struct Case {
    unsigned type, depth, strategy;
    uint16_t kind;
    unsigned status;
  };
  // A bad colour type gives 31 even though strategy 8 is valid; the other rows have a valid
  // format, and their strategy causes the 88.
  const Case cases[] = {
      {7, 8, 8, 0, 31},    // colour type above 6
      {1, 8, 8, 0, 31},    // no channels
      {6, 8, 16, 0, 88},   // needs tuning kind 2
      {6, 8, 17, 0, 88},
      {6, 8, 40, 0, 88},
      {6, 8, 6, 0, 88},    // predefined without a list
  };
  for (const Case& c : cases) {
    FilterInput in;
    in.rows = rows.data();
    in.width = 2;
    in.height = 2;
    in.color_type = c.type;
    in.bit_depth = c.depth;
    in.filter_strategy = c.strategy;
    in.tuning.kind = c.kind;
    std::vector<uint8_t> out(64, 0);
    EXPECT_EQ(filter_image(out.data(), in), c.status) << c.strategy;
  }
  FilterInput empty = rgba_input(rows, 2, 0);
  // With no rows the call succeeds before touching the output, so a null pointer is accepted.
  EXPECT_EQ(filter_image(nullptr, empty), 0u);
}

TEST(FilterRoutes, KindsAndTuningSelection) {
  // The kinds step up from 0 to 2, while one and two share their search numbers. Differences
  // between those two therefore come from kind alone.
  FilterTuning none, one, two;
  one.kind = 1;
  one.good_length = 16;
  one.lazy_nice = 48;
  one.max_chain = 128;
  two = one;
  two.kind = 2;
  // One plan is reused throughout, so each group of checks refers to the route_strategy call just
  // above it. The ASSERTs stop the test before stale fields are read.
  MeasuredPlan plan;
  EXPECT_EQ(route_strategy(8, none, &plan), FilterRoute::heuristic);
  // Fixed and predefined strategies ignore the tuning; the same tuning turns strategy 8 from a
  // heuristic into a measured one below.
  EXPECT_EQ(route_strategy(3, one, &plan), FilterRoute::fixed);
  EXPECT_EQ(route_strategy(6, one, &plan), FilterRoute::predefined);
  EXPECT_EQ(route_strategy(16, none, &plan), FilterRoute::invalid);

  ASSERT_EQ(route_strategy(8, one, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.method, MeasuredMethod::zlib_rows);
  EXPECT_EQ(plan.good_length, 16);
  // The single lazy_nice value of 48 feeds both max_lazy and nice_length.
  EXPECT_EQ(plan.max_lazy, 48);
  EXPECT_EQ(plan.nice_length, 48);
  EXPECT_EQ(plan.max_chain, 128);

  ASSERT_EQ(route_strategy(5, one, &plan), FilterRoute::measured);
  EXPECT_TRUE(plan.filtered_kind);

  // Strategy 13 is measured even without tuning, with search numbers of its own.
  ASSERT_EQ(route_strategy(13, none, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.method, MeasuredMethod::zlib_rows);
  EXPECT_EQ(plan.good_length, 1);
  EXPECT_EQ(plan.max_chain, 24);

  ASSERT_EQ(route_strategy(14, two, &plan), FilterRoute::measured);
  // Strategy 14 keeps a chain of 1 although the tuning asks for 128.
  EXPECT_EQ(plan.max_chain, 1);

  ASSERT_EQ(route_strategy(12, two, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.method, MeasuredMethod::zlib_stream);
  // Strategy 12 takes its chain from a kind 2 tuning and falls back to 24 without one.
  EXPECT_EQ(plan.max_chain, 128);
  ASSERT_EQ(route_strategy(12, none, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.max_chain, 24);

  ASSERT_EQ(route_strategy(22, two, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.method, MeasuredMethod::zlib_stream);
  EXPECT_FALSE(plan.filtered_kind);

  ASSERT_EQ(route_strategy(10, none, &plan), FilterRoute::measured);
  EXPECT_TRUE(plan.filtered_kind);
  EXPECT_EQ(plan.good_length, 4);
  EXPECT_EQ(plan.max_chain, 25);

  ASSERT_EQ(route_strategy(19, none, &plan), FilterRoute::measured);
  EXPECT_EQ(plan.method, MeasuredMethod::huffman_rows);

  // The long-match stream keeps its own search whatever the image's tuning.
  for (const FilterTuning& t : {none, one, two}) {
    ASSERT_EQ(route_strategy(kLongMatchStreamRowsStrategy, t, &plan), FilterRoute::measured);
    EXPECT_EQ(plan.method, MeasuredMethod::zlib_stream);
    EXPECT_TRUE(plan.filtered_kind);
    // 258 is the longest match deflate can express, so the search does not settle for a shorter
    // one.
    EXPECT_EQ(plan.nice_length, 258);
    EXPECT_EQ(plan.max_lazy, 258);
    EXPECT_EQ(plan.max_chain, 256);
  }
}

// --- alpha cleaning ---

TEST(AlphaCleaning, UpOnTheFirstRowZeroesTransparentPixels) {
  std::vector<uint8_t> row = {9, 8, 7, 0, 1, 2, 3, 255, 50, 60, 70, 0};
  // With no row above, Up predicts zero, so transparent colours become zero. The false flag does
  // not matter, since it governs only Sub and Paeth.
  clean_transparent_rgba(row.data(), nullptr, row.size(), 2, false);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3, 255, 0, 0, 0, 0}));
}

TEST(AlphaCleaning, EachTypeMakesTheColourResidualZero) {
  // Red values to trace: for Sub, pixel 0 becomes 0 and pixel 2 copies 200 from its left. For
  // Average they become (0 + 100) >> 1 = 50 and (200 + 7) >> 1 = 103.
  const std::vector<uint8_t> above = {100, 90, 80, 255, 30, 60, 90, 255, 7, 7, 7, 0};
  for (unsigned t = 1; t <= 4; ++t) {
    std::vector<uint8_t> row = {1, 2, 3, 0, 200, 150, 100, 255, 5, 5, 5, 0};
    clean_transparent_rgba(row.data(), above.data(), row.size(), t, true);
    std::vector<uint8_t> filtered(row.size());
    filter_row(filtered.data(), row.data(), above.data(), row.size(), 4, t);
    // Offsets 0 and 8 are the two transparent pixels; the opaque one between them has real
    // residuals.
    for (size_t px : {0u, 8u})
      for (size_t c = 0; c < 3; ++c) EXPECT_EQ(filtered[px + c], 0) << "type " << t;
    EXPECT_EQ(row[4], 200);  // opaque pixel untouched
  }
  // Without the Sub/Paeth flag those two types leave the row alone.
  std::vector<uint8_t> row = {1, 2, 3, 0, 200, 150, 100, 255};
  const std::vector<uint8_t> copy = row;
  clean_transparent_rgba(row.data(), above.data(), row.size(), 1, false);
  clean_transparent_rgba(row.data(), above.data(), row.size(), 4, false);
  EXPECT_EQ(row, copy);
}

TEST(AlphaCleaning, GenericFormsPredictColourBytes) {
  // Grey+alpha at 16 bits: bytewidth 4, alpha at offset 2.
  const std::vector<uint8_t> above = {10, 20, 255, 255, 30, 40, 255, 255};
  // The first pixel has non-zero alpha and must stay; the second has both alpha bytes zero, so its
  // colour 77, 88 is replaced. With Sub it becomes 1, 2.
  std::vector<uint8_t> row = {1, 2, 9, 9, 77, 88, 0, 0};
  for (unsigned t = 1; t <= 4; ++t) {
    std::vector<uint8_t> r = row;
    clean_transparent_generic(r.data(), above.data(), r.size(), 4, 2, t);
    std::vector<uint8_t> filtered(r.size());
    filter_row(filtered.data(), r.data(), above.data(), r.size(), 4, t);
    EXPECT_EQ(filtered[4], 0) << t;
    EXPECT_EQ(filtered[5], 0) << t;
    EXPECT_EQ(r[0], 1);
  }
  std::vector<uint8_t> r = row;
  // Type 0 predicts nothing, so even the transparent pixel keeps its colour.
  clean_transparent_generic(r.data(), above.data(), r.size(), 4, 2, 0);
  EXPECT_EQ(r, row);
}

// A colour key or grey+alpha data turns the RGBA cleaning of the heuristics off.
TEST(AlphaCleaning, ActiveOnlyForRgba8WithoutKey) {
  const std::vector<uint8_t> rows(16, 0);
  // Only the predicates are asked and no row is filtered, so the format can change below without
  // resizing rows.
  FilterInput in = rgba_input(rows, 2, 2);
  EXPECT_TRUE(rgba_cleaning_active(in));
  in.key_defined = true;
  EXPECT_FALSE(rgba_cleaning_active(in));
  in.key_defined = false;
  in.alpha_clean = 0;
  EXPECT_FALSE(rgba_cleaning_active(in));
  in.alpha_clean = 1;
  in.color_type = 4;
  EXPECT_FALSE(rgba_cleaning_active(in));
  // Grey with alpha and 16-bit RGBA leave the RGBA path but still qualify for the generic one.
  EXPECT_TRUE(generic_cleaning_active(in));
  in.bit_depth = 16;
  in.color_type = 6;
  EXPECT_FALSE(rgba_cleaning_active(in));
  EXPECT_TRUE(generic_cleaning_active(in));
}

TEST(AlphaCleaning, KeyedRgbaKeepsTransparentColours) {
  const unsigned w = 9, h = 6;
  const std::vector<uint8_t> rows = noisy_rgba(w, h, 4);
  FilterInput in = rgba_input(rows, w, h);
  // A defined key makes transparent colours count as data, so the round trip must be exact
  // although cleaning is enabled and a quarter of the pixels have zero alpha.
  in.key_defined = true;
  in.filter_strategy = 8;
  const Filtered out = run(in);
  ASSERT_EQ(out.status, 0u);
  EXPECT_EQ(unfilter(out.bytes, h, w * 4, 4), rows);
}

}  // namespace
