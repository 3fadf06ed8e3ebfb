// The engine works in memory: with TMPDIR naming a folder that does not exist, every kind of file
// is still processed, and the previews still reach the application-data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "support/apng_support.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Each test below passes this map to the program, or a copy of it with LOCALAPPDATA added.
const std::map<std::string, std::string> kNoTemp = {{"TMPDIR", "/nonexistent/trimvex-no-temp"}};

// The factors keep each channel within a byte at 64 x 48: red reaches 252, green 235 and blue 56,
// so the gradients do not wrap.
std::vector<uint8_t> gradient_png() {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) px.insert(px.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x / 8) * 8), 255});
  return encode_png(64, 48, 4, px);
}

// Green rises by 60 per frame (0, 60, 120), so no two frames are equal and none can be merged away
// as a duplicate. Blue alternates between 0 and 90, which makes vertical stripes because the row
// length is even.
std::vector<uint8_t> small_animation() {
  std::vector<FixtureFrame> frames;
  for (uint8_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {40, uint8_t(k * 60), uint8_t(i % 2 * 90), 255});
    frames.push_back({0, 0, 16, 16, 1, 10, 0, 0, px});
  }
  return build_apng(16, 16, 4, frames);
}

// True for whatever stat can reach, a folder included; the preview test therefore checks the size
// as well.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(NoTempFolder, StillPngShrinksWithItsPixels) {
  TempDir dir;
  const std::string path = dir.file("a.png");
  const auto input = gradient_png();
  write_bytes(path, input);
  const RunResult run = run_trimvex({"-lossless", path}, kNoTemp);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto output = read_bytes(path);
  EXPECT_LT(output.size(), input.size());
  Image before, after;
  ASSERT_TRUE(decode_png(input, before));
  ASSERT_TRUE(decode_png(output, after));
  EXPECT_TRUE(same_visible_pixels(before, after));
}

TEST(NoTempFolder, AnimationShrinksAndPlaysTheSameFrames) {
  TempDir dir;
  const std::string path = dir.file("anim.png");
  const auto input = small_animation();
  write_bytes(path, input);
  const RunResult run = run_trimvex({path}, kNoTemp);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto output = read_bytes(path);
  EXPECT_LT(output.size(), input.size());
  Playback before, after;
  ASSERT_TRUE(play_apng(input, before));
  ASSERT_TRUE(play_apng(output, after));
  // A still picture holding just the first frame would also be smaller, so the output has to
  // remain an animation.
  ASSERT_TRUE(after.animated);
  // The loop indexes both lists by the input's frame count, so a shorter output must stop the test
  // here.
  ASSERT_EQ(after.frames.size(), before.frames.size());
  for (size_t i = 0; i < before.frames.size(); ++i)
    EXPECT_TRUE(same_visible_pixels(before.frames[i].canvas, after.frames[i].canvas)) << i;
}

// A lossy re-encode under "-rotate" first turns the stream losslessly; that pass works in memory.
TEST(NoTempFolder, JpegIsTurnedAndReencoded) {
  TempDir dir;
  const std::string path = copy_corpus_file("jpeg/orientation/Landscape_6.jpg", dir.path());
  const auto input = read_bytes(path);
  const RunResult run = run_trimvex({"-rotate", "-q=60", path}, kNoTemp);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto output = read_bytes(path);
  EXPECT_LT(output.size(), input.size());
  Image before, after;
  ASSERT_TRUE(decode_jpeg(input, before));
  ASSERT_TRUE(decode_jpeg(output, after));
  // Turned a quarter; partial edge blocks (less than 16 pixels) are trimmed so the turn is lossless.
  EXPECT_LE(after.width, before.height);
  // Together with the check before it, this limits the loss to under 16 pixels. A side of 1800
  // trimmed to 1792 passes, as 1808 exceeds 1800; trimmed to 1776 it fails, as 1792 does not.
  // Adding to the output side avoids a subtraction of unsigned values that could wrap.
  EXPECT_GT(after.width + 16, before.height);
  EXPECT_LE(after.height, before.width);
  EXPECT_GT(after.height + 16, before.width);
}

TEST(NoTempFolder, PreviewsReachTheApplicationDataFolder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<std::string> switches;
    std::vector<std::string> previews;
  };
  const Case cases[] = {
      {"p.png", gradient_png(), {"-preview"}, {"temp-result-png.png", "temp-view.png"}},
      {"p.jpg", read_bytes(corpus_path("jpeg/photo/flower.jpg")), {"-preview", "-q=60"},
       {"temp-result-jpg.jpg", "temp-view.png"}},
  };
  for (const Case& c : cases) {
    // Both cases expect a temp-view.png, so a shared folder would let the second case pass on the
    // file left by the first.
    TempDir dir, app_data;
    const std::string path = dir.file(c.name);
    write_bytes(path, c.input);
    // The shared map is const, so LOCALAPPDATA goes into a copy, which also keeps one case's
    // folder out of the next.
    std::map<std::string, std::string> env = kNoTemp;
    env["LOCALAPPDATA"] = app_data.path();
    std::vector<std::string> args = c.switches;
    args.push_back(path);
    const RunResult run = run_trimvex(args, env);
    EXPECT_EQ(run.exit_code, 0) << c.name << run.err;
    EXPECT_EQ(read_bytes(path), c.input) << c.name << ": a preview never replaces the input";
    for (const std::string& name : c.previews) {
      EXPECT_TRUE(exists(app_data.file(name))) << c.name << " " << name;
      EXPECT_GT(read_bytes(app_data.file(name)).size(), 37u) << c.name << " " << name;
    }
    // Existence and size do not prove a usable picture, so the view is also decoded. It is a PNG
    // for the JPEG input too.
    Image view;
    EXPECT_TRUE(decode_png(read_bytes(app_data.file("temp-view.png")), view)) << c.name;
  }
}

}  // namespace
