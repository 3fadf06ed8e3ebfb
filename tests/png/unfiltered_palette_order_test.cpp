#include "core/png/unfiltered_palette_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/png/lossless_search.h"
#include "core/png/search_context.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

// Palette entries as R | G << 8 | B << 16 | A << 24.
std::vector<uint32_t> entries_of(const LodePNGColorMode& mode) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < mode.palettesize; ++i) {
    const uint8_t* e = mode.palette + 4 * i;
    v.push_back(uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24);
  }
  return v;
}

// Where it applies: the strong levels, unfiltered rows of a palette image whose final encode has no
// other candidates (level 3, or large images at level 4).
TEST(UnfilteredPaletteOrder, AppliesToUnfilteredPaletteImagesWithoutOtherCandidates) {
  const Fixture f = palette_image(40, 40, 60, 4);
  EncoderState state;
  state.filter_strategy = 0;
  struct Case {
    uint8_t level;
    uint32_t pixels;
    unsigned strategy;
    bool applies;
  } cases[] = {{3, 1600, 0, true},   {2, 1600, 0, false},    {4, 1600, 0, false},
               {4, 600000, 0, true}, {3, 1600, 8, false},     {255, 600000, 0, true}};
  for (const Case& c : cases) {
    Job job = prepared_job(f, c.level, 1);
    job.color_type = LCT_PALETTE;
    job.pixel_count = c.pixels;
    state.filter_strategy = c.strategy;
    EXPECT_EQ(unfiltered_palette_order_applies(job, state), c.applies)
        << int(c.level) << " " << c.pixels << " " << c.strategy;
  }
  // Rows repeated from an earlier stream count when every one of them is unfiltered.
  Job job = prepared_job(f, 3, 1);
  job.color_type = LCT_PALETTE;
  std::vector<uint8_t> rows(f.height, 0);
  state.filter_strategy = 6;
  state.predefined_filters = rows.data();
  EXPECT_TRUE(unfiltered_palette_order_applies(job, state));
  rows[7] = 1;
  EXPECT_FALSE(unfiltered_palette_order_applies(job, state));
}

// The installed palette holds the colours the encoder chose, entry 0 first and the translucent ones
// before the opaque; the final encode with it shows the same picture, the same way every time.
TEST(UnfilteredPaletteOrder, InstallsAPermutationThatKeepsThePicture) {
  for (unsigned translucent : {0u, 5u}) {
    const Fixture f = palette_image(64, 64, 120, translucent);
    const Job job = prepared_job(f, 3, 1);
    std::vector<std::vector<uint8_t>> streams;
    for (int run = 0; run < 2; ++run) {
      EncoderState state;
      state.filter_strategy = 0;
      PaletteOrderParams tuning{};
      std::vector<uint8_t> before;
      ASSERT_NE(encode_candidate(before, f.rgba, job, state, tuning), kNoResult);
      const std::vector<uint32_t> chosen = entries_of(state.chosen_format);
      ASSERT_TRUE(order_unfiltered_palette(f.rgba, state, tuning, job));
      EXPECT_EQ(state.encoder.auto_convert, 0u);
      const std::vector<uint32_t> installed = entries_of(state.info_png.color);
      ASSERT_EQ(installed.size(), chosen.size());
      EXPECT_EQ(installed[0], chosen[0]);
      EXPECT_TRUE(std::is_permutation(installed.begin(), installed.end(), chosen.begin()));
      size_t last_translucent = 0, first_opaque = installed.size();
      for (size_t i = 1; i < installed.size(); ++i) {
        if ((installed[i] >> 24) != 255) {
          last_translucent = i;
        } else {
          first_opaque = std::min(first_opaque, i);
        }
      }
      if (translucent) {
        EXPECT_LT(last_translucent, first_opaque);
      }
      std::vector<uint8_t> after;
      ASSERT_NE(encode_candidate(after, f.rgba, job, state, tuning), kNoResult);
      EXPECT_TRUE(shows_fixture(after, f));
      streams.push_back(after);
    }
    EXPECT_EQ(streams[0], streams[1]);
  }
}

}  // namespace
