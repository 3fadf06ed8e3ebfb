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

}  // namespace
