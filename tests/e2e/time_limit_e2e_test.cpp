// "-timeout=" through the real binary: files whose search runs for many seconds come back within
// a short limit, checked like any other result: a lossy image as an image of the same size, a
// lossless one with the same pixels, or left as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

// A photograph-sized image (16.8 megapixels, gradients and noise: thousands of colours) at a quick
// level, where the ranking's measured row filters and the final back end, libdeflate's
// near-optimal parse, cannot stop early. Before the measured filters looked at the limit and a
// final encode that cannot end in time was left out, this run took 20 s of CPU in a release build
// (28-30 s under the sanitizers, most of it in the uninstrumented libdeflate); now 6-16 s there. CPU
// seconds, not wall time: on a loaded machine the wall time of a sanitized run says little, and
// idle threads that spin while they wait would count as work.
TEST(TimeLimit, APhotographAtAQuickLevelEndsSoonAfterTheLimit) {
  const uint32_t width = 5016, height = 3344;
  std::vector<uint8_t> samples(size_t(width) * height * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &samples[(size_t(y) * width + x) * 3];
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;
      p[0] = uint8_t(int((x * 3 + y) >> 5) + n);
      p[1] = uint8_t(int((x + y * 2) >> 5) - n);
      p[2] = uint8_t(int(((x ^ y) & 255) >> 1) + (n >> 1) + 64);
    }
  TempDir dir;
  const std::string path = dir.file("photo.png");
  const std::vector<uint8_t> before = encode_png(width, height, 3, samples);
  write_bytes(path, before);
  const double cpu_before = children_cpu_seconds();
  // Idle OpenMP threads wait without spinning, so that only work counts.
  const RunResult r = run_trimvex({"-json", "-timeout=1", "-lossless", "-png-s2", path}, {{"OMP_WAIT_POLICY", "passive"}});
  const double cpu = children_cpu_seconds() - cpu_before;
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_LT(cpu, 22.0);
  const std::vector<uint8_t> after = read_bytes(path);
  if (r.out.find("\"outcome\":\"rewritten\"") == std::string::npos) {
    EXPECT_EQ(after, before) << r.out;
    return;
  }
  EXPECT_LT(after.size(), before.size());
  Image a, b;
  ASSERT_TRUE(decode_png(before, a));
  ASSERT_TRUE(decode_png(after, b));
  EXPECT_TRUE(same_visible_pixels(a, b));
}

}  // namespace
