// A PNG with animation chunks: the chunk scan records them, the engine call judges the layout.
#include <gtest/gtest.h>

#include <lodepng.h>

#include "core/call/optimise_image.h"
#include "core/call/settle_animation.h"
#include "core/engine/job.h"
#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "support/test_support.h"

using testsupport::png_chunk;

namespace {

// Builds small PNG files chunk by chunk and checks which route the animation code picks for them.
// In the table test `scan_png` first fills a fresh `Job` from the bytes, then `animation_route`
// judges the same bytes together with that job. A new job is made for each file, so nothing
// recorded for one layout reaches the next. The last test hands a broken layout to
// `optimise_image` and looks only at the outcome.
Job fresh_job(uint8_t lossless = 0, uint8_t apng = 1) {
  Options options;
  init_options(options, 2);
  options.lossless = lossless;
  options.apng_enabled = apng;
  Job job;
  init_job(job, options, 1000);
  return job;
}

// Most significant byte first, as PNG stores its integers: 300 becomes 0, 0, 1, 44.
std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The defaults give 8-bit RGBA. The three closing zeros are the compression, filter and interlace
// methods, which bring the data to the 13 bytes IHDR requires.
std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t type = 6) {
  std::vector<uint8_t> d = be32(w);
  auto hh = be32(h);
  d.insert(d.end(), hh.begin(), hh.end());
  d.insert(d.end(), {depth, type, 0, 0, 0});
  return png_chunk("IHDR", d);
}

// Chunks are joined in the order given with no checking, which is what lets the table hold
// misplaced and missing ones.
std::vector<uint8_t> file_of(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  return f;
}

std::vector<uint8_t> actl(uint32_t frames) {
  std::vector<uint8_t> d = be32(frames);
  // Pads with a play count of zero, which in APNG means looping forever.
  d.resize(8, 0);
  return png_chunk("acTL", d);
}

// A frame control with a sequence number, covering the 8 x 8 canvas.
std::vector<uint8_t> fctl(uint32_t seq) {
  std::vector<uint8_t> d = be32(seq);
  // Width, height, then x and y offset.
  for (uint32_t v : {8u, 8u, 0u, 0u}) {
    const std::vector<uint8_t> b = be32(v);
    d.insert(d.end(), b.begin(), b.end());
  }
  // Two 16-bit numbers make the delay 1/10 second; the last two bytes are the dispose and blend
  // methods.
  d.insert(d.end(), {0, 1, 0, 10, 0, 0});
  return png_chunk("fcTL", d);
}

std::vector<uint8_t> fdat(uint32_t seq) {
  std::vector<uint8_t> d = be32(seq);
  // One byte is no complete zlib stream. These files are valid in layout only, so they suit code
  // that judges chunks without inflating them.
  d.push_back(9);
  return png_chunk("fdAT", d);
}

const std::vector<uint8_t> kIdat = png_chunk("IDAT", {1, 2, 3});
const std::vector<uint8_t> kIend = png_chunk("IEND", {});

// Names let a failed comparison print words. Any route other than the two listed reads as
// "animated", including one added to the enum later.
const char* name_of(AnimationRoute r) {
  switch (r) {
    case AnimationRoute::kRefused: return "refused";
    case AnimationRoute::kStill: return "still";
    default: return "animated";
  }
}

struct Case {
  const char* name;
  std::vector<std::vector<uint8_t>> chunks;
  AnimationRoute route;
};

// fcTL and fdAT share one sequence, so a sound two-frame file runs 0, 1, 2 and the gap case jumps
// from 1 to 3. An IDAT ahead of the first fcTL is not a frame, hence acTL says 1 for the hidden
// image. Tests below pick rows 0, 2 and 6 by index, so add new rows at the end. The table must
// also stay below `kIdat` and `kIend`, which are initialised first because they come first.
const Case kCases[] = {
    {"default image is the first frame", {ihdr(8, 8), actl(2), fctl(0), kIdat, fctl(1), fdat(2), kIend},
     AnimationRoute::kAnimated},
    {"hidden default image", {ihdr(8, 8), actl(1), kIdat, fctl(0), fdat(1), kIend}, AnimationRoute::kAnimated},
    {"single frame", {ihdr(8, 8), actl(1), fctl(0), kIdat, kIend}, AnimationRoute::kStill},
    {"frame without data", {ihdr(8, 8), actl(2), fctl(0), kIdat, fctl(1), kIend}, AnimationRoute::kRefused},
    {"no acTL", {ihdr(8, 8), fctl(0), kIdat, fctl(1), fdat(2), kIend}, AnimationRoute::kRefused},
    {"fcTL before acTL", {ihdr(8, 8), fctl(0), actl(2), kIdat, fctl(1), fdat(2), kIend}, AnimationRoute::kRefused},
    {"sequence gap", {ihdr(8, 8), actl(2), fctl(0), kIdat, fctl(1), fdat(3), kIend}, AnimationRoute::kRefused},
    {"frame count too high", {ihdr(8, 8), actl(3), fctl(0), kIdat, fctl(1), fdat(2), kIend},
     AnimationRoute::kRefused},
};

TEST(SettleAnimation, ScanRecordsTheCallJudges) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> bytes = file_of(c.chunks);
    Job job = fresh_job();
    lodepng::State state;
    // The scan succeeds for the broken layouts too, and marks even the file without acTL as an
    // animation; refusing is left to `animation_route`.
    EXPECT_EQ(scan_png(bytes, state, job), 0u) << c.name;
    EXPECT_EQ(job.is_apng, 1) << c.name;
    EXPECT_STREQ(name_of(animation_route(bytes, job)), name_of(c.route)) << c.name;
  }
  Job job = fresh_job();
  lodepng::State state;
  EXPECT_EQ(scan_png(file_of(kCases[0].chunks), state, job), 0u);
  EXPECT_EQ(job.fctl_count, 2);
  // A 16-bit animation passes a lossless scan: its own path checks whether 8 bits hold it exactly.
  std::vector<std::vector<uint8_t>> deep = kCases[0].chunks;
  deep[0] = ihdr(8, 8, 16, 6);
  Job lossless = fresh_job(1);
  lodepng::State deep_state;
  EXPECT_EQ(scan_png(file_of(deep), deep_state, lossless), 0u);
}

// Under "-no-apng" a single-frame animation is not unwrapped into a still image: it stays alone.
TEST(SettleAnimation, SingleFrameStaysAnAnimationWhenAnimationsAreOff) {
  Job job = fresh_job(0, 0);
  // Row 2 is the single-frame file that takes the still route in the table, where animations are
  // on.
  EXPECT_EQ(animation_route(file_of(kCases[2].chunks), job), AnimationRoute::kAnimated);
}

// Through the whole call: a broken animation fails with status 1 and keeps the input.
TEST(SettleAnimation, BrokenAnimationFailsTheCall) {
  Options options;
  init_options(options, 2);
  // Row 6 is the file with the sequence gap.
  const EngineResult r = optimise_image(file_of(kCases[6].chunks), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.failure);
  EXPECT_TRUE(r.keep_input);
  EXPECT_EQ(r.kind, ImageKind::kApng);
}

}  // namespace
