// The final encode of the quick levels: row-filter candidates ranked with a fast back end, the
// best confirmed with the final one.
#include <gtest/gtest.h>

#include <vector>

#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/quick_final.h"
#include "core/png/search_context.h"
#include "png/lossless_search_fixtures.h"

namespace {

constexpr unsigned kCostModelStrategy = 8;
constexpr unsigned kUpStrategy = 2;

// A real photograph (smooth vertical gradients) on which every row filtered Up compresses better
// under the near-optimal parse than the adaptive row choices: the quick levels must find that.
TEST(QuickFinal, PhotographIsNoLargerThanEveryRowFilteredUp) {
  testsupport::Image photo;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/real/kodim23.png"), photo));
  const searchtest::Fixture f{photo.width, photo.height, photo.rgba};
  for (uint8_t level : {uint8_t(0), uint8_t(1)}) {
    Job job = searchtest::prepared_job(f, level, 2);
    ASSERT_TRUE(job.photo_like);
    ASSERT_TRUE(quick_final_applies(job));

    EncoderState up_state;
    up_state.filter_strategy = kUpStrategy;
    Job up_job = job;
    select_idat_deflate(0, up_state, up_job);
    std::vector<uint8_t> up;
    const uint32_t up_size = encode_candidate(up, f.rgba, up_job, up_state, PaletteOrderParams{});
    ASSERT_NE(up_size, kNoResult);

    EncoderState state;  // the search's own choice on a photograph: the cost model
    state.filter_strategy = kCostModelStrategy;
    std::vector<uint8_t> image = f.rgba;
    std::vector<uint8_t> out;
    unsigned status = 99;
    const uint32_t size = quick_final_encode(out, image, state, PaletteOrderParams{}, job, &status);
    ASSERT_NE(size, kNoResult) << int(level);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(size, out.size());
    EXPECT_LE(size, up_size) << "level " << int(level);
    EXPECT_TRUE(searchtest::shows_fixture(out, f));
  }
}

// Past the file's time limit the final back end, which cannot stop, is not started: the result is
// the first candidate's ranked stream, byte for byte, and still shows the image.
TEST(QuickFinal, PastTheLimitTheRankedStreamIsTheResult) {
  testsupport::Image photo;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/real/kodim23.png"), photo));
  const searchtest::Fixture f{photo.width, photo.height, photo.rgba};
  Job job = searchtest::prepared_job(f, 0, 2);
  ASSERT_TRUE(quick_final_applies(job));
  job.deadline_ns = 1;  // long past

  EncoderState ranked_state;
  ranked_state.filter_strategy = kCostModelStrategy;
  Job ranked_job = job;
  select_quick_rank_deflate(ranked_state, ranked_job);
  std::vector<uint8_t> ranked;
  ASSERT_NE(encode_candidate(ranked, f.rgba, ranked_job, ranked_state, PaletteOrderParams{}), kNoResult);

  EncoderState state;
  state.filter_strategy = kCostModelStrategy;
  std::vector<uint8_t> image = f.rgba;
  std::vector<uint8_t> out;
  unsigned status = 99;
  ASSERT_NE(quick_final_encode(out, image, state, PaletteOrderParams{}, job, &status), kNoResult);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(out, ranked);
  EXPECT_TRUE(searchtest::shows_fixture(out, f));
}

// The single final encode under a limit: past it, the quick stream; with time to spare, the final
// back end's stream, the same bytes as without a limit.
TEST(QuickFinal, ALimitedFinalEncodeRunsTheFinalBackEndOnlyInTime) {
  testsupport::Image photo;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/real/kodim23.png"), photo));
  const searchtest::Fixture f{photo.width, photo.height, photo.rgba};
  Job job = searchtest::prepared_job(f, 0, 2);
  EncoderState state;
  state.filter_strategy = kCostModelStrategy;
  select_idat_deflate(0, state, job);
  std::vector<uint8_t> unlimited;
  ASSERT_NE(encode_candidate(unlimited, f.rgba, job, state, PaletteOrderParams{}), kNoResult);

  EncoderState quick_state = state;
  Job quick_job = job;
  select_quick_rank_deflate(quick_state, quick_job);
  std::vector<uint8_t> quick;
  ASSERT_NE(encode_candidate(quick, f.rgba, quick_job, quick_state, PaletteOrderParams{}), kNoResult);
  ASSERT_LT(unlimited.size(), quick.size());

  for (const uint64_t deadline : {uint64_t(1), ~uint64_t(0)}) {
    Job limited = job;
    limited.deadline_ns = deadline;
    EncoderState s = state;
    std::vector<uint8_t> out;
    unsigned status = 99;
    ASSERT_NE(limited_final_encode(out, f.rgba, s, PaletteOrderParams{}, limited, &status), kNoResult);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, deadline == 1 ? quick : unlimited) << deadline;
  }
}

}  // namespace
