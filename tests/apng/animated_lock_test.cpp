// The engine processes one animated file at a time, whatever the number of workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/apng/apng_driver.h"
#include "core/engine/options.h"
#include "core/call/optimise_image.h"
#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Three 16 x 16 frames of flat colours, which always shrink.
std::vector<uint8_t> small_animation(uint8_t shade) {
  std::vector<FixtureFrame> frames;
  for (uint8_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {shade, uint8_t(k * 60), uint8_t(i % 2 * 90), 255});
    frames.push_back({0, 0, 16, 16, 1, 10, 0, 0, px});
  }
  return build_apng(16, 16, 4, frames);
}

// While the lock is held elsewhere, neither worker may touch its animation; once it is released,
// both run to the end.
TEST(AnimatedFileLock, WorkersWaitForTheLock) {
  TempDir dir;
  const std::vector<uint8_t> inputs[2] = {small_animation(10), small_animation(200)};
  const std::string paths[2] = {dir.file("a.png"), dir.file("b.png")};
  for (int i = 0; i < 2; ++i) write_bytes(paths[i], inputs[i]);

  Options options;
  init_options(options, 2);
  std::atomic<int> finished{0};
  std::unique_lock<std::mutex> held(animated_file_lock());
  std::vector<std::thread> workers;
  EngineResult results[2];
  for (int i = 0; i < 2; ++i) {
    workers.emplace_back([&, i] {
      results[i] = optimise_image(read_bytes(paths[i]), options);
      if (!results[i].keep_input) write_bytes(paths[i], results[i].bytes);
      ++finished;
    });
  }
  // Unlocked, these tiny files take a few milliseconds even in a sanitizer build.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(finished.load(), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_bytes(paths[i]), inputs[i]);

  held.unlock();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(finished.load(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].status, 0);
    EXPECT_FALSE(results[i].failure);
    EXPECT_EQ(results[i].kind, ImageKind::kApng);
    EXPECT_LT(read_bytes(paths[i]).size(), inputs[i].size());
  }
}

}  // namespace
