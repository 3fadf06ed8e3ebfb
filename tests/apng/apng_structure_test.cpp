#include <gtest/gtest.h>

#include <map>

#include "core/apng/apng_structure.h"
#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

const char* name_of(ApngLayout l) {
  switch (l) {
    case ApngLayout::kInvalid: return "invalid";
    case ApngLayout::kDefaultInAnimation: return "default in animation";
    case ApngLayout::kHiddenDefault: return "hidden default";
    case ApngLayout::kSingleFrame: return "single frame";
  }
  return "?";
}

// Every animation of the two corpus folders, judged by what its name says it tests and what its
// chunks hold: conformance files that break the chunk order, the sequence numbers or the frame
// count are invalid; the rest are played by every viewer alike.
TEST(ApngLayoutCorpus, EveryFileHasTheLayoutItsContentShows) {
  const ApngLayout hidden = ApngLayout::kHiddenDefault, first = ApngLayout::kDefaultInAnimation,
                   bad = ApngLayout::kInvalid;
  const std::map<std::string, ApngLayout> expected = {
      {"apng/basic_f20.png", first},
      {"apng/blend_op_over.png", hidden},
      {"apng/blend_op_over_near_transparent.png", hidden},
      {"apng/blend_op_source_near_transparent.png", hidden},
      {"apng/blend_op_source_solid.png", hidden},
      {"apng/blend_op_source_transparent.png", hidden},
      {"apng/chunk_actl_after_idat.png", bad},     // acTL after the image data: a still image
      {"apng/chunk_multi_actl.png", bad},          // two acTL
      {"apng/chunk_no_actl.png", bad},             // fcTL and fdAT without acTL
      {"apng/chunk_no_fctl.png", bad},             // fdAT without fcTL
      {"apng/chunk_no_fdat.png", bad},             // an fcTL without frame data
      {"apng/chunk_repeat_fctl.png", bad},         // fcTL repeated with the same sequence number
      {"apng/delay.png", hidden},
      {"apng/delay_round.png", hidden},
      {"apng/delay_short_max.png", hidden},
      {"apng/delay_zero_denom.png", hidden},
      {"apng/delay_zero_numer.png", hidden},
      {"apng/different_durations.png", first},
      {"apng/dispose_op_background.png", first},
      {"apng/dispose_op_background_before_region.png", first},
      {"apng/dispose_op_background_final.png", first},
      {"apng/dispose_op_background_p_mode.png", hidden},
      {"apng/dispose_op_background_region.png", first},
      {"apng/dispose_op_none.png", first},
      {"apng/dispose_op_none_region.png", first},
      {"apng/dispose_op_previous.png", hidden},
      {"apng/dispose_op_previous_final.png", first},
      {"apng/dispose_op_previous_first.png", first},
      {"apng/dispose_op_previous_frame.png", first},
      {"apng/dispose_op_previous_region.png", hidden},
      {"apng/fctl_actl.png", bad},                 // fcTL before acTL: players disagree
      {"apng/mode_16bit.png", hidden},
      {"apng/mode_grayscale.png", hidden},
      {"apng/mode_grayscale_alpha.png", hidden},
      {"apng/mode_palette.png", hidden},
      {"apng/mode_palette_1bit_alpha.png", hidden},
      {"apng/mode_palette_alpha.png", hidden},
      {"apng/num_plays.png", hidden},
      {"apng/num_plays_1.png", hidden},
      {"apng/sequence_fdat_fctl.png", bad},        // fdAT and fcTL share a number
      {"apng/sequence_gap.png", bad},
      {"apng/sequence_reorder.png", bad},
      {"apng/sequence_reorder_chunk.png", bad},
      {"apng/sequence_repeat.png", bad},
      {"apng/sequence_repeat_chunk.png", bad},
      {"apng/sequence_start.png", bad},            // numbers start at 1
      {"apng/single_frame.png", ApngLayout::kSingleFrame},
      {"apng/single_frame_default.png", hidden},   // a default image and one animation frame
      {"apng/split_fdat.png", hidden},
      {"apng/split_fdat_zero_chunk.png", hidden},
      {"apng/syntax_num_frames_high.png", bad},
      {"apng/syntax_num_frames_invalid.png", bad},
      {"apng/syntax_num_frames_low.png", bad},
      {"apng/syntax_num_frames_zero.png", bad},
      {"apng/syntax_num_frames_zero_default.png", bad},
      {"bench/apng/lincity-commune.png", first},
      {"bench/apng/lincity-pottery.png", first},
      {"bench/apng/lincity-school-swing.png", first},
      {"bench/apng/terminal-recording-120.png", first},
  };
  size_t seen = 0;
  for (const char* folder : {"apng", "bench/apng"}) {
    for (const std::string& name : corpus_files(folder)) {
      const auto it = expected.find(name);
      ASSERT_NE(it, expected.end()) << name << " is not in the table";
      ++seen;
      EXPECT_STREQ(name_of(apng_layout(read_bytes(corpus_path(name)))), name_of(it->second)) << name;
    }
  }
  EXPECT_EQ(seen, expected.size());
}

FixtureFrame solid(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t v) {
  FixtureFrame f{x, y, w, h, 1, 10, 0, 0, {}};
  f.samples.assign(size_t(w) * h, v);
  return f;
}

// Layouts built in code, where one fact decides.
TEST(ApngLayoutFixtures, GeometryAndOrder) {
  // The default image's fcTL must cover the canvas.
  EXPECT_EQ(apng_layout(build_apng(8, 8, 1, {solid(0, 0, 4, 4, 10)})), ApngLayout::kInvalid);
  EXPECT_EQ(apng_layout(build_apng(8, 8, 1, {solid(0, 0, 8, 8, 10)})), ApngLayout::kSingleFrame);
  EXPECT_EQ(apng_layout(build_apng(8, 8, 1, {solid(0, 0, 8, 8, 10), solid(2, 2, 3, 3, 50)})),
            ApngLayout::kDefaultInAnimation);
  // A later frame reaching past the canvas.
  EXPECT_EQ(apng_layout(build_apng(8, 8, 1, {solid(0, 0, 8, 8, 10), solid(6, 6, 3, 3, 50)})),
            ApngLayout::kInvalid);
  // A dispose op out of range.
  FixtureFrame odd = solid(1, 1, 2, 2, 50);
  odd.dispose_op = 3;
  EXPECT_EQ(apng_layout(build_apng(8, 8, 1, {solid(0, 0, 8, 8, 10), odd})), ApngLayout::kInvalid);
  // A file cut short inside its chunks.
  std::vector<uint8_t> cut = build_apng(8, 8, 1, {solid(0, 0, 8, 8, 10), solid(2, 2, 3, 3, 50)});
  cut.resize(cut.size() - 20);
  EXPECT_EQ(apng_layout(cut), ApngLayout::kInvalid);
}

TEST(DropAnimationChunks, LeavesTheStillImage) {
  std::vector<uint8_t> file = build_apng(8, 8, 1, {solid(0, 0, 8, 8, 77)});
  Image before;
  ASSERT_TRUE(decode_png(file, before));
  drop_animation_chunks(file);
  EXPECT_EQ(chunk_types(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  Image after;
  ASSERT_TRUE(decode_png(file, after));
  EXPECT_EQ(after.rgba, before.rgba);
}

}  // namespace
