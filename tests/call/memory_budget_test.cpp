// The run's memory budget: files start only while their estimates fit; one over it is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/call/memory_budget.h"
#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "support/extreme_inputs.h"

using namespace testsupport;

namespace {

TEST(MemoryBudget, WaitsWhileTheFilesUnderWayHoldTheBudget) {
  MemoryBudget budget(100);
  MemoryBudget::Hold first = budget.acquire(70);
  std::atomic<bool> second_started{false};
  std::thread waiter([&] {
    MemoryBudget::Hold second = budget.acquire(50);
    second_started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_started.load());  // 70 + 50 is over 100
  first = MemoryBudget::Hold();         // the first file ends
  waiter.join();
  EXPECT_TRUE(second_started.load());
  EXPECT_EQ(budget.in_use(), 0u);
  // Alone, a file always fits, and holds that fit side by side do not wait.
  MemoryBudget::Hold a = budget.acquire(40), b = budget.acquire(60);
  EXPECT_EQ(budget.in_use(), 100u);
}

TEST(MemoryBudget, DefaultIsHalfOfPhysicalMemoryUnlessSet) {
  Options options;
  init_options(options, 2);
  EXPECT_GT(memory_budget_bytes(options), uint64_t(0));
  options.max_memory_mb = 500;
  EXPECT_EQ(memory_budget_bytes(options), uint64_t(500) << 20);
}

// A file whose estimate alone is over the budget is refused with both numbers.
TEST(MemoryBudget, FileOverTheBudgetIsRefusedWithBothNumbers) {
  Options options;
  init_options(options, 2);
  options.max_memory_mb = 64;
  const EngineResult r = optimise_image(grey_blocks_png(2000, 2000), options);
  EXPECT_TRUE(r.refused);
  EXPECT_TRUE(r.keep_input);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.error.find("2000 x 2000"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("memory budget of 64 MB"), std::string::npos) << r.error;
  EXPECT_FALSE(optimise_image(grey_blocks_png(200, 200), options).refused);
}

}  // namespace
