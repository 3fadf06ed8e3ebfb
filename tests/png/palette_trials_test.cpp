/*
 * Drives the palette part of a staged PNG search, one stage at a time. A test prepares a job and a
 * SearchContext, often runs a base encode so that there is a size to beat, calls a single stage
 * and checks which stage it names next. The context carries the trial buffers, tunings and encoder
 * state from stage to stage, and the job carries the best size so far. Several tests then run the
 * remaining stages and decode the result, so a wrong hand-over shows up as a changed picture.
 */
#include "core/png/palette_trials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/png/lossless_search.h"
#include "core/png/search_context.h"
#include "core/engine/png_coding/trial_settings.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

// Runs the search from a given stage to its end.
unsigned finish_search(SearchStage stage, SearchContext& c) {
  while (stage != SearchStage::done) stage = run_search_stage(stage, c);
  // A stage returns its successor, so errors have to be read from the context once the loop ends;
  // the tests expect 0.
  return c.status;
}

// Returns the bytes of the PLTE chunk, or an empty vector if there is none. The walk starts behind
// the 8-byte signature.
std::vector<uint8_t> plte_of(const std::vector<uint8_t>& png) {
  for (size_t pos = 8; pos + 12 <= png.size();) {
    // A chunk is a big-endian length, a four-letter type, the data and a four-byte checksum. The
    // loop condition guarantees the 12 bytes around the data, so length and type can be read.
    const uint32_t length = uint32_t(png[pos]) << 24 | uint32_t(png[pos + 1]) << 16 | uint32_t(png[pos + 2]) << 8 |
                            png[pos + 3];
    if (std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8) == "PLTE")
      return std::vector<uint8_t>(png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + length);
    // The 12 covers length, type and checksum. An IHDR with 13 data bytes at position 8 leads on
    // to position 33.
    pos += 12 + length;
  }
  return {};
}

// The second step begins at 147,456 pixels: level 4 becomes 5 one pixel below that and 6 at it.
// Level 3 rises by one even at 200,000 pixels, and 0, 2 and 255 stay as they are.
TEST(RaisePngLevel, OneMoreTwoMoreOnLargeImagesQuickLevelsStay) {
  struct Case {
    uint8_t level;
    uint32_t pixels;
    uint8_t raised;
  } cases[] = {{4, 200000, 6}, {4, 100000, 5}, {4, 147455, 5}, {4, 147456, 6}, {3, 200000, 4},
               {0, 200000, 0}, {2, 10, 2},     {255, 200000, 255}};
  for (const Case& t : cases) {
    Job job{};
    job.png_level = t.level;
    job.pixel_count = t.pixels;
    raise_png_level(job);
    EXPECT_EQ(job.png_level, t.raised) << int(t.level) << " at " << t.pixels;
  }
}

// The winner has to end up in spare_a, whichever buffer it came from. Different fill letters show
// the source: spare_b and spare_c tie at 900 bytes and the letter b must remain.
TEST(KeepSmallestTrial, TiesGoToTheEarlierTrial) {
  const Fixture f = palette_image(8, 8, 8);
  Job job = prepared_job(f, 4, 1);
  std::vector<uint8_t> image = f.rgba, result;
  SearchContext c(result, image, job);
  c.spare_a.assign(1000, 'a');
  c.spare_b.assign(900, 'b');
  c.spare_c.assign(900, 'c');
  keep_smallest_trial(c, PaletteTrialSizes{{1000, 900, 900}});
  EXPECT_EQ(c.spare_a, std::vector<uint8_t>(900, 'b'));

  // Just spare_a is refilled. A tie of all three sizes must leave it alone, so the contents of the
  // other two do not matter.
  c.spare_a.assign(800, 'a');
  keep_smallest_trial(c, PaletteTrialSizes{{800, 800, 800}});
  EXPECT_EQ(c.spare_a, std::vector<uint8_t>(800, 'a'));
}

// One row of the selection table. The three sizes belong to trials 55, 57 and 58 in that order.
struct SelectionCase {
  const char* what;
  uint32_t sizes[3];
  uint32_t best;      // search_size_best on entry
  uint32_t size_b;    // search_size_b on entry
  uint8_t variant_b;  // variant_b_smaller on entry
  int kept;           // 55, 57, 58, or 0 for the adjusted low trials
  uint32_t best_after;
};

// Trials are compared with a best size that falls as they are taken. In the filtered row 900 beats
// 1000, then 800 beats 900, and 850 fails, so 57 is kept. The last row's 8 stands for the key sort
// expected when no trial ran.
const SelectionCase kSelections[] = {
    {"trial 57 smallest and below the base", {1000, 900, 950}, 980, 2000, 0, 57, 900},
    {"tie of 57 and 58: both qualify, the last one taken stays", {1000, 900, 900}, 950, 2000, 0, 58, 900},
    {"58 alone qualifies", {1000, 990, 900}, 950, 2000, 0, 58, 900},
    {"trials above the base and far from it", {2000, 2100, 2200}, 1000, 3000, 0, 0, 1000},
    {"filtered trial won: smaller trials are taken in turn", {900, 800, 850}, 1000, 1100, 1, 57, 800},
    {"no trial ran", {kNoResult, kNoResult, kNoResult}, 1000, 1100, 1, 8, 1000},
};

// The palette-order record the search keeps after the three trials.
TEST(SelectPaletteOrder, TakesTheWinningTrial) {
  const Fixture f = palette_image(8, 8, 8);
  for (const SelectionCase& t : kSelections) {
    Job job = prepared_job(f, 4, 1);
    job.repeat_percent = 10;
    job.changed_percent = 5;
    job.color_count = 200;
    std::vector<uint8_t> image = f.rgba, result;
    SearchContext c(result, image, job);
    // The tunings must be filled before the selection. The expected modes are read from the same
    // records, so the table does not repeat their values.
    set_trial_tuning(55, c.tuning_55, job);
    set_trial_tuning(57, c.tuning_57, job);
    set_trial_tuning(58, c.tuning_58, job);
    job.search_size_best = t.best;
    job.search_size_b = t.size_b;
    job.variant_b_smaller = t.variant_b;
    select_palette_order(c, PaletteTrialSizes{{t.sizes[0], t.sizes[1], t.sizes[2]}}, 0);
    const int32_t expected_mode = t.kept == 55   ? c.tuning_55.palette_mode
                                  : t.kept == 57 ? c.tuning_57.palette_mode
                                  : t.kept == 58 ? c.tuning_58.palette_mode
                                  : t.kept == 8  ? 1   // trial 8: key sort
                                                 : 0;  // adjusted: no transparent entry, trial 0
    EXPECT_EQ(c.tuning.palette_mode, expected_mode) << t.what;
    EXPECT_EQ(job.search_size_best, t.best_after) << t.what;
  }
}

// Bundles a search context with the objects it works on, so a test can look at them directly after
// a stage has run.
struct Context {
  explicit Context(const Fixture& fixture, uint8_t level = 4, uint8_t threads = 1)
      : f(fixture), job(prepared_job(f, level, threads)), image(f.rgba), c(result, image, job) {}
  Fixture f;
  Job job;
  std::vector<uint8_t> image;
  std::vector<uint8_t> result;
  // Must stay the last member. Members are constructed in declaration order, and c is built from
  // result, image and job.
  SearchContext c;
};

// A 256-entry palette whose filtered trial lost asks for RGB, or grey for a grey image.
TEST(ColourTypeEntry, FullPaletteAsksForTruecolourOrGrey) {
  for (bool grey : {false, true}) {
    Context t(palette_image(48, 48, 256, 0, grey));
    ASSERT_EQ(t.job.color_type, grey ? 0 : 3);
    // The base encode records the chosen format that the next line checks and gives the search a
    // size to beat.
    t.job.search_size_best = encode_main(t.c.result, t.c);
    ASSERT_EQ(t.c.main_state.chosen_format.palettesize, 256u);
    // Marks the filtered trial as lost, the condition under which a full palette asks for another
    // colour type.
    t.c.won = false;
    const SearchStage next = run_palette_stage(SearchStage::colour_type_entry, t.c);
    EXPECT_EQ(t.c.main_state.info_png.color.colortype, grey ? LCT_GREY : LCT_RGB);
    if (grey) {
      EXPECT_EQ(next, SearchStage::final_stage);
      EXPECT_EQ(t.job.color_type, 0);
      EXPECT_EQ(t.c.main_state.encoder.auto_convert, 0u);
    } else {
      EXPECT_EQ(next, SearchStage::automatic_colour);
      // The base encode had filled this buffer, so the stage must have cleared it before asking
      // for a new encode.
      EXPECT_TRUE(t.c.result.empty());
    }
    ASSERT_EQ(finish_search(next, t.c), 0u);
    EXPECT_TRUE(shows_fixture(t.result, t.f)) << "grey " << grey;
    if (grey) {
      EXPECT_EQ(png_color_type(t.result), 0);
    }
  }
}

// A palette image with translucent pixels goes to the small-image truecolour test.
TEST(SmallTruecolour, TriesAlphaOutputOnSmallImages) {
  {
    Context t(palette_image(32, 32, 60, 5));
    t.job.search_size_best = 4095;  // any RGBA stream of this image is smaller
    // A win goes straight to the final stage. Automatic colour choice is switched off, so the
    // final encode stays with RGBA.
    EXPECT_EQ(run_palette_stage(SearchStage::small_truecolour, t.c), SearchStage::final_stage);
    EXPECT_EQ(t.job.color_type, 6);
    EXPECT_EQ(t.job.variant_b_smaller, 0);
    EXPECT_EQ(t.c.main_state.encoder.auto_convert, 0u);
    EXPECT_LT(t.job.search_size_best, 4095u);
    ASSERT_EQ(finish_search(SearchStage::final_stage, t.c), 0u);
    EXPECT_EQ(png_color_type(t.result), 6);
    EXPECT_TRUE(shows_fixture(t.result, t.f));
  }
  {
    Context t(palette_image(32, 32, 60, 5));
    t.job.search_size_best = 40;  // nothing beats it
    // A loss must leave the job as a palette image with automatic colour choice on, because the
    // palette trials come next.
    EXPECT_EQ(run_palette_stage(SearchStage::small_truecolour, t.c), SearchStage::palette_entry);
    EXPECT_EQ(t.c.main_state.encoder.auto_convert, 1u);
    EXPECT_EQ(t.job.color_type, 3);
  }
  {
    // 130 x 130 is 16,900 pixels. No base encode runs here, so an empty result shows that the
    // stage encoded nothing.
    Context t(palette_image(130, 130, 60, 5));  // more than 16,384 pixels: no encode
    t.job.search_size_best = 4000;
    EXPECT_EQ(run_palette_stage(SearchStage::small_truecolour, t.c), SearchStage::palette_entry);
    EXPECT_TRUE(t.result.empty());
  }
}

// Palettes of four entries or fewer run no trial; larger ones run one trial below level 2 and
// three from level 2 (raise_png_level may lift the level first).
TEST(PaletteEntry, WhichTrialsRun) {
  struct Case {
    unsigned colours;
    uint8_t level;
    uint8_t threads;
    bool a, b;
  } cases[] = {{4, 4, 1, false, false}, {4, 4, 2, false, false}, {20, 0, 1, true, false},
               {20, 0, 2, true, false}, {20, 1, 2, true, false}, {20, 2, 2, true, true},
               {20, 4, 2, true, true}};
  for (const Case& k : cases) {
    Context t(palette_image(40, 40, k.colours), k.level, k.threads);
    t.job.search_size_best = encode_main(t.c.result, t.c);
    t.job.search_size_b = t.job.search_size_best;
    EXPECT_EQ(run_palette_stage(SearchStage::palette_entry, t.c), SearchStage::palette_modes);
    const std::string label = std::to_string(k.colours) + " colours, level " + std::to_string(k.level) +
                              ", threads " + std::to_string(k.threads);
    // The spare buffers start empty, so a filled one is the evidence that a trial ran.
    EXPECT_EQ(!t.c.spare_a.empty(), k.a) << label;
    // Either buffer is enough, so the check still holds if one of them was emptied when the
    // smallest trial was kept.
    EXPECT_EQ(!t.c.spare_b.empty() || !t.c.spare_c.empty(), k.b) << label;
    ASSERT_EQ(finish_search(SearchStage::palette_modes, t.c), 0u) << label;
    EXPECT_TRUE(shows_fixture(t.result, t.f)) << label;
  }
}

// A trial whose co-occurrence order (mode 24, trial 55) wins is decoded back, and the final encode
// keeps its palette and order with the automatic colour choice off (on an image above the size
// whose palette stream gets a second look as truecolour).
TEST(PaletteModes, DecodedWinnerKeepsItsPalette) {
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Context t(palette_image(80, 60, 40), 4, threads);
    set_trial_tuning(55, t.c.tuning, t.job);
    ASSERT_EQ(t.c.tuning.palette_mode, 24);
    t.job.search_size_best = encode_main(t.c.spare_a, t.c);
    // Copied because later stages may reuse spare_a, while its size and palette are needed below.
    const std::vector<uint8_t> trial = t.c.spare_a;
    EXPECT_EQ(run_palette_stage(SearchStage::palette_modes, t.c), SearchStage::final_stage);
    EXPECT_EQ(t.c.main_state.encoder.auto_convert, 0u);
    EXPECT_EQ(t.c.tuning.weight_3, 0.0f);
    EXPECT_EQ(t.job.search_size_best, trial.size());
    ASSERT_EQ(finish_search(SearchStage::final_stage, t.c), 0u);
    // Comparing the raw chunk bytes checks the order of the entries as well as their colours.
    EXPECT_EQ(plte_of(t.result), plte_of(trial));
    EXPECT_TRUE(shows_fixture(t.result, t.f));
  }
}

}  // namespace
