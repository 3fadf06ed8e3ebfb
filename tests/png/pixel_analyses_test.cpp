/*
 * Checks the analyses that measure an RGBA image and the decision that picks an encoding mode from
 * the results. All of them communicate through the fields of one Job: the alpha, grey, colour and
 * texture passes write their findings there, and choose_mode reads them. Some tests run the passes
 * in that order on small generated images, since later steps depend on earlier fields. Others set
 * the fields by hand to reach one branch directly, and their pixels then need not agree with those
 * fields.
 */
#include <gtest/gtest.h>

#include <lodepng.h>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/engine/png_coding/pixel_analyses.h"

namespace {

// The lossless flag has to be in the options before init_job turns them into a job. The sizes are
// set afterwards and must match the image a test passes, because the percentages relate to the
// pixel count.
Job job_for(uint32_t width, uint32_t height, uint8_t lossless = 0) {
  Options options;
  init_options(options, 2);
  options.lossless = lossless;
  Job job;
  init_job(job, options, 1000);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  return job;
}

std::vector<uint8_t> solid(uint32_t pixels, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> img;
  for (uint32_t i = 0; i < pixels; ++i) img.insert(img.end(), {r, g, b, a});
  return img;
}

TEST(AnalyseAlpha, OpaqueImage) {
  Job job = job_for(4, 4);
  analyse_alpha(solid(16, 1, 2, 3, 255), job);
  EXPECT_EQ(job.translucent_count, 0u);
  EXPECT_EQ(job.single_alpha, 0);
  EXPECT_EQ(job.translucent_percent, 0);
  // Must follow analyse_alpha, whose counts it depends on.
  decide_keep_alpha(job);
  EXPECT_EQ(job.keep_alpha, 0);
}

TEST(AnalyseAlpha, SmallTranslucentShareCountsAsThreePercent) {
  Job job = job_for(20, 20);
  auto img = solid(400, 9, 9, 9, 255);
  img[3] = 0;
  img[7] = 0;  // 2 of 400 pixels: 0.5 %
  analyse_alpha(img, job);
  EXPECT_EQ(job.translucent_count, 2u);
  // A small share above zero is raised to 3, so it does not vanish in the rounding.
  // transparent_percent has no such floor: 2 * 100 / 400 gives 0.
  EXPECT_EQ(job.translucent_percent, 3);
  EXPECT_EQ(job.transparent_percent, 0u);
  EXPECT_EQ(job.single_alpha, 1);
  EXPECT_EQ(job.near_opaque, 0);
}

TEST(AnalyseAlpha, NearOpaqueOnlyForAtMostHundredPixels) {
  for (uint32_t width : {10u, 11u}) {
    Job job = job_for(width, 10);
    auto img = solid(width * 10, 5, 5, 5, 255);
    // Every third pixel gets an alpha from 251 to 255, for instance 251, 254, 252 for pixels 0, 3
    // and 6. The values differ, so single_alpha must stay 0. The two widths give 100 and 110
    // pixels, one on each side of the limit.
    for (uint32_t i = 0; i < width * 10; i += 3) img[4 * i + 3] = uint8_t(251 + i % 5);
    analyse_alpha(img, job);
    EXPECT_EQ(job.near_opaque, width == 10 ? 1 : 0) << width;
    EXPECT_EQ(job.single_alpha, 0);
  }
}

TEST(AnalyseAlpha, TransparentPercent) {
  Job job = job_for(10, 10);
  auto img = solid(100, 5, 5, 5, 255);
  for (int i = 0; i < 37; ++i) img[4 * i + 3] = 0;
  analyse_alpha(img, job);
  EXPECT_EQ(job.transparent_percent, 37u);
  EXPECT_EQ(job.translucent_percent, 37);
  EXPECT_EQ(job.single_alpha, 1);
}

TEST(TestGrey, IgnoresTransparentPixelsUnlessNoAlpha) {
  auto img = solid(4, 7, 7, 7, 255);
  img[4] = 200;  // pixel 1 coloured but transparent
  img[7] = 0;
  Job job = job_for(2, 2);
  test_grey(img, job);
  EXPECT_EQ(job.is_grey, 1);
  // With noalpha set, the hidden colour (200, 7, 7) counts like any other. Reusing the job also
  // shows that a second run resets is_grey.
  job.noalpha = 1;
  test_grey(img, job);
  EXPECT_EQ(job.is_grey, 0);
}

// Distinct colours across a 20 x 20 image; colour i repeats until the pixels run out.
std::vector<uint8_t> with_colors(uint32_t pixels, uint32_t colors, bool grey = false) {
  std::vector<uint8_t> img;
  for (uint32_t i = 0; i < pixels; ++i) {
    const uint32_t c = i % colors;
    if (grey) {
      // The cast wraps at 256, so grey images have at most 256 distinct values however many
      // colours are asked for.
      const uint8_t v = uint8_t(c);
      img.insert(img.end(), {v, v, v, 255});
    } else {
      // Red and green hold the low 16 bits of c, which keeps up to 65536 colours distinct.
      img.insert(img.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c * 7), 255});
    }
  }
  return img;
}

TEST(ChooseColorType, TwoHundredColoursBecomePaletteAndLossless) {
  Job job = job_for(40, 40);
  auto img = with_colors(1600, 200);
  lodepng::State state;
  analyse_alpha(img, job);
  test_grey(img, job);
  choose_color_type(img, state, job);
  EXPECT_EQ(job.color_count, 200u);
  EXPECT_EQ(job.color_type, 3);
  // Has to run before choose_mode, which reads the texture percentages.
  analyse_texture(img, job);
  decide_keep_alpha(job);
  choose_mode(job);
  EXPECT_EQ(job.mode, kModeLossless);
}

TEST(ChooseColorType, GreyCountStopsAfterLimit) {
  Job job = job_for(100, 50);
  auto img = with_colors(5000, 250, true);
  lodepng::State state;
  analyse_alpha(img, job);
  test_grey(img, job);
  choose_color_type(img, state, job);
  EXPECT_EQ(job.color_type, 0);
  EXPECT_EQ(job.color_count_limit, 96u);
  EXPECT_EQ(job.color_count, 96u);  // the walk stopped at the 97th value, which only the lossless count keeps
  Job lossless = job_for(100, 50, 1);
  // The limit is set by hand because count_colors is called here without choose_color_type. A
  // count of 97 then means more than 96, while the lossy count above stays at the limit itself.
  lossless.color_count_limit = 96;
  count_colors(img, lossless);
  EXPECT_EQ(lossless.color_count, 97u);
  analyse_texture(img, job);
  choose_mode(job);
  EXPECT_EQ(job.mode, kModeLossless);
}

TEST(ChooseColorType, ByAlphaUse) {
  struct Case {
    bool grey;
    bool translucent;
    bool single_alpha;
    // A PNG colour type: 0 is grey, 2 truecolour, 4 grey with alpha, 6 truecolour with alpha.
    // Types 4 and 6 are expected just where translucent pixels have more than one alpha value; a
    // single one needs no alpha channel.
    uint8_t type;
  } cases[] = {{true, false, false, 0}, {true, true, true, 0}, {true, true, false, 4},
               {false, false, false, 2}, {false, true, true, 2}, {false, true, false, 6}};
  for (const auto& c : cases) {
    Job job = job_for(100, 100);
    auto img = with_colors(10000, 5000, c.grey);
    // Grey pixels get varied alpha so that they are more than 257 colours.
    if (c.grey)
      for (size_t i = 0; i < 10000; ++i) img[4 * i + 3] = uint8_t(41 + i % 200);
    // These fields replace what the alpha and grey passes would have found, so the flags need not
    // fit the pixels.
    job.is_grey = c.grey;
    job.translucent_count = c.translucent ? 5 : 0;
    job.single_alpha = c.single_alpha;
    lodepng::State state;
    choose_color_type(img, state, job);
    EXPECT_EQ(job.color_type, c.type) << c.grey << c.translucent << c.single_alpha;
  }
}

TEST(ChooseColorType, SuggestedPaletteOfTruecolourInputIsIgnored) {
  Job job = job_for(100, 100);
  job.plte_length = 30;
  job.is_grey = 0;
  lodepng::State state;
  // The source is not a palette image, so its palette is a mere suggestion and plte_length must
  // fall back to 0.
  state.info_png.color.colortype = LCT_RGB;
  choose_color_type(with_colors(10000, 9000), state, job);
  EXPECT_EQ(job.plte_length, 0);
  EXPECT_EQ(job.color_type, 2);
}

TEST(CountColors, LowAlphaIgnoredOutsideLosslessMode) {
  auto img = with_colors(30, 30);
  // Each of the 30 pixels has a colour of its own, so ignoring ten of them leaves 20.
  for (int i = 0; i < 10; ++i) img[4 * i + 3] = 40;
  for (uint8_t lossless : {0, 1}) {
    Job job = job_for(30, 1, lossless);
    count_colors(img, job);
    EXPECT_EQ(job.color_count, lossless ? 30u : 20u);
  }
}

TEST(AnalyseTexture, SmoothGradientIsTreatedAsOpaque) {
  // Each pixel differs from its right neighbour by one step of red.
  const uint32_t w = 64, h = 64;
  std::vector<uint8_t> img;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) img.insert(img.end(), {uint8_t(x + y), 80, 80, 255});
  Job job = job_for(w, h);
  // Red runs from 0 to 63 + 63 = 126, which makes 127 colours. The count is given by hand because
  // no counting pass runs here.
  job.color_count = 127;
  analyse_texture(img, job);
  EXPECT_GT(job.gradient_percent, 95u);
  EXPECT_EQ(job.noalpha, 1);
  EXPECT_EQ(job.keep_alpha, 0);
  EXPECT_EQ(job.first_visible_color[0], 0);
  EXPECT_EQ(job.first_visible_color[1], 80);
  job.resize = 100;  // the grey and colour-count overrides are lifted by a resize...
  choose_mode(job);
  EXPECT_EQ(job.mode, kModeLossless);  // ...but not the gradient override
}

TEST(AnalyseTexture, RepeatChangedAndFirstVisible) {
  // Row 0: A A B; row 1: A A B (columns repeat downwards; last row counts only repeats).
  const uint8_t a[4] = {10, 10, 10, 0}, b[4] = {200, 0, 0, 255};
  std::vector<uint8_t> img;
  for (int y = 0; y < 2; ++y) {
    img.insert(img.end(), a, a + 4);
    img.insert(img.end(), a, a + 4);
    img.insert(img.end(), b, b + 4);
  }
  Job job = job_for(3, 2);
  job.color_count = 2;
  analyse_texture(img, job);
  EXPECT_EQ(job.repeat_percent, 100u * 4 / 6);  // three in row 0 (below), one in row 1 (right)
  EXPECT_EQ(job.changed_percent, 0u);
  EXPECT_EQ(job.first_visible_color[0], 200);
  EXPECT_EQ(job.near_first_percent, 100u * 2 / 6);
  EXPECT_EQ(job.few_colors, 1);
}

TEST(AnalyseTexture, NoVisiblePixelGivesWhite) {
  Job job = job_for(2, 2);
  analyse_texture(solid(4, 1, 2, 3, 0), job);
  EXPECT_EQ(job.first_visible_color[0], 255);
  EXPECT_EQ(job.first_visible_color[2], 255);
}

TEST(AnalyseTexture, PhotoLike) {
  Job job = job_for(64, 64);
  std::vector<uint8_t> img;
  // All three bytes depend on i modulo 256, so the pattern repeats after 256 pixels. The rich
  // colour count comes from the value set below, not from the image.
  for (uint32_t i = 0; i < 64 * 64; ++i) img.insert(img.end(), {uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 13), 255});
  job.color_count = 8193;
  analyse_texture(img, job);
  EXPECT_EQ(job.photo_like, 1);
}

TEST(CapturePalette, SumOfVisibleEntries) {
  lodepng::State state;
  state.info_png.color.colortype = LCT_PALETTE;
  lodepng_palette_add(&state.info_png.color, 1, 2, 3, 255);
  lodepng_palette_add(&state.info_png.color, 100, 100, 100, 0);
  lodepng_palette_add(&state.info_png.color, 4, 5, 6, 7);
  Job job = job_for(1, 1);
  capture_source_palette(state, job);
  EXPECT_EQ(job.source_palette_size, 3);
  // The sums include alpha: 1 + 2 + 3 + 255 = 261 and 4 + 5 + 6 + 7 = 22. The entry with alpha 0
  // adds nothing, though it counts towards the size.
  EXPECT_EQ(job.source_palette_sum, 261u + 22u);
  EXPECT_EQ(job.source_palette_captured, 1);
  job.trns_length = 3;
  count_palette_alpha(state, job);
  // Two entries have an alpha below 255, namely 0 and 7.
  EXPECT_EQ(job.trns_length, 2);
}

// The mode table, driven by the fields it reads.
struct ModeCase {
  uint64_t near_first, repeat, gradient, changed, transparent;
  uint32_t colors;
  uint8_t expected;
};

TEST(ChooseMode, Table) {
  // Whatever the texture measures, a rich image goes to the palette quantiser; the measures below
  // once split the cases between posterisation and the quantiser.
  const ModeCase cases[] = {
      {40, 10, 20, 60, 0, 8193, 3},  {40, 70, 5, 5, 0, 8193, 3},   {40, 10, 20, 60, 0, 7000, 3},
      {40, 70, 5, 5, 0, 5000, 3},    {40, 40, 5, 5, 0, 5000, 3},   {55, 70, 5, 5, 0, 8193, 3},
      {62, 70, 5, 5, 0, 8193, 3},    {62, 30, 20, 60, 0, 8193, 3}, {55, 30, 20, 60, 0, 5000, 3},
      {55, 60, 2, 2, 0, 5000, 3},    {70, 30, 20, 60, 0, 8193, 3}, {70, 30, 20, 60, 0, 5000, 3},
      {70, 60, 30, 30, 0, 8193, 3},  {40, 70, 60, 60, 55, 8193, 3},
      {40, 10, 96, 60, 0, 8193, 1},  // smooth beyond 95 % stays lossless
  };
  for (const auto& c : cases) {
    Job job = job_for(100, 100);
    // Grey images have an override of their own that would hide the effect of the measures.
    job.is_grey = 0;
    job.near_first_percent = c.near_first;
    job.repeat_percent = c.repeat;
    job.gradient_percent = c.gradient;
    job.changed_percent = c.changed;
    job.transparent_percent = c.transparent;
    job.color_count = c.colors;
    choose_mode(job);
    EXPECT_EQ(job.mode, c.expected) << c.near_first << " " << c.repeat << " " << c.colors;
  }
}

TEST(ChooseMode, OverridesAndResize) {
  Job job = job_for(100, 100);
  job.is_grey = 0;
  // With so few colours the image stays lossless despite its texture. The second job has the same
  // measures plus a resize, which lifts that override and leads to the quantiser.
  job.color_count = 100;
  job.near_first_percent = 70;
  job.repeat_percent = 60;
  choose_mode(job);
  EXPECT_EQ(job.mode, kModeLossless);
  Job grey = job_for(100, 100);
  grey.resize = 50;
  grey.color_count = 100;
  grey.near_first_percent = 70;
  grey.repeat_percent = 60;
  choose_mode(grey);
  EXPECT_EQ(grey.mode, kModeQuantize);
  // The lossless option outweighs 9000 colours, which would otherwise be too many for the
  // colour-count override.
  Job forced = job_for(100, 100, 1);
  forced.color_count = 9000;
  choose_mode(forced);
  EXPECT_EQ(forced.mode, kModeLossless);
}

}  // namespace
