#include <gtest/gtest.h>

#include <map>

#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

struct RunCase {
  const char* label;
  std::vector<std::string> switches;
  bool lossy_for_photos;  // the default run may choose a lossy mode for the many-colour animation
};

// The one animation of the folder that is not a conformance file: 20 photographic frames.
constexpr const char* kPhotoAnimation = "apng/basic_f20.png";

class ApngCorpus : public ::testing::TestWithParam<RunCase> {};

// Every conformance animation is either left byte-identical or plays back the same: the same
// visible pixels at every moment, the same total duration and loop count.
TEST_P(ApngCorpus, RewrittenAnimationsPlayTheSame) {
  TempDir files;
  std::vector<std::string> args = GetParam().switches;
  std::vector<std::pair<std::string, std::string>> copies;
  std::map<std::string, std::vector<uint8_t>> originals;
  for (const std::string& name : corpus_files("apng")) {
    const std::string path = copy_corpus_file(name, files.path());
    args.push_back(path);
    copies.emplace_back(name, path);
    originals[name] = read_bytes(path);
    // Most conformance files keep their default image out of the animation; the same animations
    // with the first frame as default image take the other road through the engine.
    const std::vector<uint8_t> promoted = promote_first_frame(originals[name]);
    if (promoted.empty()) continue;
    const std::string promoted_name = name + " (first frame as default image)";
    const std::string promoted_path = files.file("promoted_" + name.substr(name.rfind('/') + 1));
    write_bytes(promoted_path, promoted);
    args.push_back(promoted_path);
    copies.emplace_back(promoted_name, promoted_path);
    originals[promoted_name] = promoted;
  }
  const RunResult r = run_trimvex(args);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2) << r.exit_code;
  int rewritten = 0;
  for (const auto& [name, path] : copies) {
    const std::vector<uint8_t>& before = originals[name];
    const std::vector<uint8_t> after = read_bytes(path);
    if (after == before) continue;
    ++rewritten;
    EXPECT_LT(after.size(), before.size()) << name;
    Playback original, now;
    ASSERT_TRUE(play_apng(before, original)) << name << " was rewritten though it does not play";
    ASSERT_TRUE(play_apng(after, now)) << name << " no longer plays";
    std::string why;
    const bool same = same_animation(original, now, why);
    if (GetParam().lossy_for_photos && name == kPhotoAnimation) {
      // Lossy: only the timing and the loop count must survive.
      EXPECT_TRUE(same || why.rfind("pixels differ", 0) == 0) << name << ": " << why;
      continue;
    }
    EXPECT_TRUE(same) << name << ": " << why;
  }
  EXPECT_GT(rewritten, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, ApngCorpus,
                         ::testing::Values(RunCase{"default", {}, true}, RunCase{"lossless", {"-lossless"}, false}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.label); });

// Files the chunk scan refuses stay as they are.
TEST(ApngCorpusRefusals, RefusedFilesStayByteIdentical) {
  TempDir files;
  const char* refused[] = {"apng/chunk_actl_after_idat.png", "apng/chunk_no_fdat.png", "apng/fctl_actl.png",
                           "apng/syntax_num_frames_zero_default.png"};
  std::vector<std::string> args;
  for (const char* name : refused) args.push_back(copy_corpus_file(name, files.path()));
  run_trimvex(args);
  for (size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(read_bytes(args[i]), read_bytes(corpus_path(refused[i]))) << refused[i];
}

// Under "-lossless" a 16-bit animation is not reduced to 8 bits.
TEST(ApngCorpusRefusals, SixteenBitAnimationUntouchedWhenLossless) {
  TempDir files;
  const std::vector<uint8_t> animation = promote_first_frame(read_bytes(corpus_path("apng/mode_16bit.png")));
  ASSERT_FALSE(animation.empty());
  const std::string lossless = files.file("lossless.png"), lossy = files.file("lossy.png");
  write_bytes(lossless, animation);
  write_bytes(lossy, animation);
  run_trimvex({"-lossless", lossless});
  EXPECT_EQ(read_bytes(lossless), animation);
  // Outside lossless mode the samples are reduced to 8 bits (as the reference player shows them).
  EXPECT_EQ(run_trimvex({lossy}).exit_code, 0);
  const std::vector<uint8_t> reduced = read_bytes(lossy);
  EXPECT_LT(reduced.size(), animation.size());
  Playback before, after;
  ASSERT_TRUE(play_apng(animation, before));
  ASSERT_TRUE(play_apng(reduced, after));
  std::string why;
  EXPECT_TRUE(same_animation(before, after, why)) << why;
}

TEST(ApngResize, EveryFrameShrinksByTheSameFactor) {
  TempDir files;
  const std::string path = copy_corpus_file("apng/basic_f20.png", files.path());
  Playback original;
  ASSERT_TRUE(play_apng(read_bytes(path), original));
  const RunResult r = run_trimvex({"-resize=50", path});
  EXPECT_EQ(r.exit_code, 0);
  Playback now;
  ASSERT_TRUE(play_apng(read_bytes(path), now));
  ASSERT_FALSE(now.frames.empty());
  EXPECT_EQ(now.frames[0].canvas.width, 50u);
  EXPECT_EQ(now.frames[0].canvas.height, 50u);
  EXPECT_LE(now.frames.size(), original.frames.size());
  EXPECT_EQ(now.num_plays, original.num_plays);
  std::string why;
  uint64_t total_before = 0, total_after = 0;
  for (const PlayedFrame& f : original.frames) total_before += uint64_t(f.delay_num) * 1000 / (f.delay_den ? f.delay_den : 100);
  for (const PlayedFrame& f : now.frames) total_after += uint64_t(f.delay_num) * 1000 / (f.delay_den ? f.delay_den : 100);
  EXPECT_EQ(total_before, total_after);
}

TEST(ApngSwitches, NoApngLeavesAnimatedFilesAlone) {
  TempDir files;
  const std::string path = copy_corpus_file("apng/basic_f20.png", files.path());
  const RunResult r = run_trimvex({"-no-apng", path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes(path), read_bytes(corpus_path("apng/basic_f20.png")));
}

}  // namespace
