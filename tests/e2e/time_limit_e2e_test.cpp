// "-timeout=" through the real binary: files whose search runs for many seconds come back within
// a short limit, checked like any other result: a lossy image as an image of the same size, a
// lossless one with the same pixels, or left as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(TimeLimit, LongSearchesEndWithACheckedResult) {
  enum class Check { same_size, same_pixels, same_frames };
  const struct {
    const char* file;
    std::vector<std::string> switches;
    Check check;
  } cases[] = {
      // The quantiser's remap and our own deflate encoder: about 5 s of CPU in a release build.
      {"bench/png/wallpaper-truchet-2048.png", {}, Check::same_size},
      // The lossless search: about 20 s.
      {"bench/png/wallpaper-truchet-2048.png", {"-lossless"}, Check::same_pixels},
      {"bench/png/etr-frontH.png", {"-lossless", "-png-s4"}, Check::same_pixels},
      // The animation's frame search with our own encoder.
      {"bench/apng/lincity-commune.png", {"-lossless", "-png-s4"}, Check::same_frames},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = copy_corpus_file(c.file, dir.path());
    const std::vector<uint8_t> before = read_bytes(path);
    std::vector<std::string> args = {"-json", "-timeout=1"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(path);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_trimvex(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string what = std::string(c.file) + " " + (c.switches.empty() ? "" : c.switches.front());
    ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
    // Far above what the limit leaves (a few seconds even under the sanitizers), far below a
    // search run to its end there.
    EXPECT_LT(seconds, 120.0) << what;
    const std::vector<uint8_t> after = read_bytes(path);
    if (r.out.find("\"outcome\":\"rewritten\"") == std::string::npos) {
      EXPECT_EQ(after, before) << what << "\n" << r.out;
      continue;
    }
    EXPECT_LT(after.size(), before.size()) << what;
    if (c.check == Check::same_frames) {
      Playback a, b;
      ASSERT_TRUE(play_apng(before, a)) << what;
      ASSERT_TRUE(play_apng(after, b)) << what;
      std::string why;
      EXPECT_TRUE(same_animation(a, b, why)) << what << ": " << why;
      continue;
    }
    Image a, b;
    ASSERT_TRUE(decode_png(before, a)) << what;
    ASSERT_TRUE(decode_png(after, b)) << what;
    EXPECT_EQ(b.width, a.width) << what;
    EXPECT_EQ(b.height, a.height) << what;
    if (c.check == Check::same_pixels) {
      EXPECT_TRUE(same_visible_pixels(a, b)) << what;
    }
  }
}

}  // namespace
