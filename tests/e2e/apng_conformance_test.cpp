#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Conformance files that break the format: chunks out of order, sequence numbers that skip, repeat
// or start late, frame counts that do not match, missing acTL/fcTL/frame data. Players disagree
// on them, so they stay exactly as they are.
const std::set<std::string> kDamaged = {
    "apng/chunk_actl_after_idat.png", "apng/chunk_multi_actl.png",     "apng/chunk_no_actl.png",
    "apng/chunk_no_fctl.png",         "apng/chunk_no_fdat.png",        "apng/chunk_repeat_fctl.png",
    "apng/fctl_actl.png",             "apng/sequence_fdat_fctl.png",   "apng/sequence_gap.png",
    "apng/sequence_reorder.png",      "apng/sequence_reorder_chunk.png", "apng/sequence_repeat.png",
    "apng/sequence_repeat_chunk.png", "apng/sequence_start.png",       "apng/syntax_num_frames_high.png",
    "apng/syntax_num_frames_invalid.png", "apng/syntax_num_frames_low.png",
    "apng/syntax_num_frames_zero.png", "apng/syntax_num_frames_zero_default.png"};

// Many-colour animations the default run may reduce lossily; only their timing must survive.
const std::set<std::string> kLossyInDefaultRun = {
    "apng/basic_f20.png", "bench/apng/lincity-commune.png", "bench/apng/lincity-pottery.png",
    "bench/apng/lincity-school-swing.png", "bench/apng/terminal-recording-120.png"};

std::vector<std::string> corpus_animations(const char* folder, bool damaged) {
  std::vector<std::string> names;
  for (const std::string& name : corpus_files(folder))
    if ((kDamaged.count(name) != 0) == damaged) names.push_back(name);
  return names;
}

struct RunCase {
  const char* label;
  const char* folder;
  std::vector<std::string> switches;
};

class ApngConformance : public ::testing::TestWithParam<RunCase> {};

// Every valid animation of both folders is taken (the run reports no refusal) and, where it was
// rewritten, is smaller and plays the same: same default image for viewers without animation, same
// visible pixels at every moment, same total duration and loop count (libpng-based player).
TEST_P(ApngConformance, ValidAnimationsAreAcceptedAndPlayTheSame) {
  TempDir files;
  std::vector<std::string> args = GetParam().switches;
  const std::vector<std::string> names = corpus_animations(GetParam().folder, false);
  for (const std::string& name : names) args.push_back(copy_corpus_file(name, files.path()));
  const RunResult r = run_trimvex(args);
  EXPECT_EQ(r.exit_code, 0) << "a valid animation was refused or failed";
  const std::vector<std::string>& sw = GetParam().switches;
  const bool lossless = std::find(sw.begin(), sw.end(), "-lossless") != sw.end();
  size_t rewritten = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::vector<uint8_t> before = read_bytes(corpus_path(names[i]));
    const std::vector<uint8_t> after = read_bytes(args[i + GetParam().switches.size()]);
    if (after == before) continue;
    ++rewritten;
    EXPECT_LT(after.size(), before.size()) << names[i];
    Playback original, now;
    ASSERT_TRUE(play_apng(before, original)) << names[i];
    ASSERT_TRUE(play_apng(after, now)) << names[i] << " no longer plays";
    std::string why;
    const bool same = same_animation(original, now, why);
    if (!lossless && kLossyInDefaultRun.count(names[i]) != 0) {
      EXPECT_TRUE(same || why.rfind("pixels differ", 0) == 0) << names[i] << ": " << why;
      continue;
    }
    EXPECT_TRUE(same) << names[i] << ": " << why;
  }
  // All but a few tiny files shrink.
  EXPECT_GE(rewritten + 4, names.size());
}

// Damaged files are refused (exit 2) and left byte for byte.
TEST_P(ApngConformance, DamagedFilesStayByteIdentical) {
  TempDir files;
  std::vector<std::string> args = GetParam().switches;
  const std::vector<std::string> names = corpus_animations(GetParam().folder, true);
  if (std::string(GetParam().folder) == "apng") {
    ASSERT_EQ(names.size(), kDamaged.size());
  }
  for (const std::string& name : names) args.push_back(copy_corpus_file(name, files.path()));
  if (names.empty()) return;
  EXPECT_EQ(run_trimvex(args).exit_code, 2);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(read_bytes(args[i + GetParam().switches.size()]), read_bytes(corpus_path(names[i]))) << names[i];
}

// The large animations of corpus/bench/apng run at the fastest effort level: the frame logic is the
// same, and the strong back ends would take minutes under the sanitizers.
INSTANTIATE_TEST_SUITE_P(Runs, ApngConformance,
                         ::testing::Values(RunCase{"default", "apng", {}}, RunCase{"lossless", "apng", {"-lossless"}},
                                           RunCase{"bench_lossless_s0", "bench/apng", {"-lossless", "-png-s0"}}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.label); });

FixtureFrame solid(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int channels, uint8_t v) {
  FixtureFrame f{x, y, w, h, 1, 10, 0, 0, {}};
  f.samples.assign(size_t(w) * h * size_t(channels), v);
  for (size_t i = 3; channels == 4 && i < f.samples.size(); i += 4) f.samples[i] = 255;
  return f;
}

std::vector<std::string> animation_chunks(const std::vector<uint8_t>& png) {
  std::vector<std::string> found;
  for (const std::string& t : chunk_types(png))
    if (t == "acTL" || t == "fcTL" || t == "fdAT") found.push_back(t);
  return found;
}

struct Outcome {
  int exit_code;
  std::vector<uint8_t> bytes;
};

Outcome run_on(const std::vector<uint8_t>& file, const std::vector<std::string>& switches) {
  TempDir dir;
  const std::string path = dir.file("anim.png");
  write_bytes(path, file);
  std::vector<std::string> args = switches;
  args.push_back(path);
  const int code = run_trimvex(args).exit_code;
  return {code, read_bytes(path)};
}

// One frame that is its own default image: dropping the animation chunks changes nothing a viewer
// shows, so it is written as a still PNG. A single frame that does not cover the canvas breaks the
// format and stays as it is.
TEST(ApngSingleFrame, PlaysAsAStillImageOrStaysAsItIs) {
  const std::vector<uint8_t> corpus = read_bytes(corpus_path("apng/single_frame.png"));
  FixtureFrame noisy{0, 0, 16, 8, 1, 10, 0, 0, {}};
  for (int i = 0; i < 16 * 8 * 4; ++i) noisy.samples.push_back(uint8_t(i % 4 == 3 ? 255 : (i * 29) % 7 * 30));
  const std::vector<uint8_t> fixture = build_apng(16, 8, 4, {noisy});
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-lossless"}}) {
    for (const std::vector<uint8_t>* file : {&corpus, &fixture}) {
      const Outcome out = run_on(*file, switches);
      EXPECT_EQ(out.exit_code, 0);
      ASSERT_LT(out.bytes.size(), file->size());
      EXPECT_TRUE(animation_chunks(out.bytes).empty());
      Image before, after;
      ASSERT_TRUE(decode_png(*file, before));
      ASSERT_TRUE(decode_png(out.bytes, after));
      EXPECT_TRUE(same_visible_pixels(before, after));
    }
    const std::vector<uint8_t> partial = build_apng(16, 8, 4, {solid(0, 0, 8, 8, 4, 90)});
    const Outcome out = run_on(partial, switches);
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_EQ(out.bytes, partial);
  }
}

// The default image outside the animation keeps its own picture, even when it uses colours no frame
// has; when it shows exactly the first frame, one copy of the data serves both.
TEST(ApngHiddenDefault, DefaultImageAndFramesKeepTheirPictures) {
  FixtureFrame picture{0, 0, 24, 16, 1, 10, 0, 0, {}};
  for (int i = 0; i < 24 * 16; ++i)
    picture.samples.insert(picture.samples.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(255 - i), 255});
  FixtureFrame red = solid(0, 0, 24, 16, 4, 0), dot = solid(5, 5, 3, 2, 4, 0);
  for (size_t i = 0; i < red.samples.size(); i += 4) red.samples[i] = 255;
  for (size_t i = 0; i < dot.samples.size(); i += 4) dot.samples[i + 1] = 200;
  dot.delay_num = 3;
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-lossless"}}) {
    // The first frame of the list becomes the default image outside the animation.
    const std::vector<uint8_t> apart = move_default_out_of_animation(build_apng(24, 16, 4, {picture, red, dot}));
    ASSERT_FALSE(apart.empty());
    Outcome out = run_on(apart, switches);
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_LT(out.bytes.size(), apart.size());
    Playback original, now;
    ASSERT_TRUE(play_apng(apart, original));
    ASSERT_TRUE(play_apng(out.bytes, now));
    std::string why;
    EXPECT_TRUE(same_animation(original, now, why)) << why;
    EXPECT_EQ(original.frames.size(), 2u);
    EXPECT_TRUE(same_visible_pixels(now.default_image, original.default_image));
    // The default image the same as the first frame: the IDAT becomes that frame.
    const std::vector<uint8_t> twin = move_default_out_of_animation(build_apng(24, 16, 4, {red, red, dot}));
    out = run_on(twin, switches);
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_LT(out.bytes.size(), twin.size());
    const std::vector<std::string> types = chunk_types(out.bytes);
    const auto first_fctl = std::find(types.begin(), types.end(), "fcTL");
    const auto first_idat = std::find(types.begin(), types.end(), "IDAT");
    EXPECT_LT(first_fctl, first_idat) << "the default image should be the first frame";
    ASSERT_TRUE(play_apng(twin, original));
    ASSERT_TRUE(play_apng(out.bytes, now));
    EXPECT_TRUE(same_animation(original, now, why)) << why;
  }
}

// Under "-lossless" a 16-bit animation is written at 8 bits when every sample repeats its high
// byte in the low byte; otherwise (the corpus file) it stays as it is.
TEST(ApngSixteenBit, ExactSamplesAreReducedUnderLossless) {
  std::vector<FixtureFrame> frames;
  for (int k = 0; k < 3; ++k) {
    FixtureFrame f{uint32_t(k), uint32_t(k), uint32_t(20 - 2 * k), uint32_t(12 - 2 * k), 1, 10, 0, 0, {}};
    for (size_t i = 0; i < size_t(f.width) * f.height * 4; ++i) {
      const uint8_t v = i % 4 == 3 ? 255 : uint8_t((i * (k + 3)) % 11 * 20);
      f.samples.insert(f.samples.end(), {v, v});
    }
    frames.push_back(f);
  }
  for (bool hidden : {false, true}) {
    const std::vector<uint8_t> file = build_apng16(20, 12, 4, frames, hidden);
    const Outcome out = run_on(file, {"-lossless"});
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_LT(out.bytes.size(), file.size());
    EXPECT_LE(out.bytes[24], 8) << "bit depth";
    Playback original, now;
    ASSERT_TRUE(play_apng(file, original));
    ASSERT_TRUE(play_apng(out.bytes, now));
    std::string why;
    EXPECT_TRUE(same_animation(original, now, why)) << why;
  }
  const std::vector<uint8_t> inexact = read_bytes(corpus_path("apng/mode_16bit.png"));
  const Outcome out = run_on(inexact, {"-lossless"});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.bytes, inexact);
}

}  // namespace
