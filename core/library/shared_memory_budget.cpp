// The library's handle on the engine's run-wide memory budget, for callers that run several images
// at once (a front end's workers).
#include "core/call/memory_budget.h"
#include "core/platform/platform.h"
#include "trimvex/trimvex.h"

namespace trimvex {

struct SharedMemoryBudget::Inside {
  explicit Inside(uint64_t bytes) : budget(bytes) {}
  ::MemoryBudget budget;
};

namespace {

uint64_t budget_bytes(int megabytes) {
  if (megabytes > 0) return uint64_t(megabytes) << 20;
  const uint64_t physical = platform::physical_memory_bytes();
  return physical != 0 ? physical / 2 : uint64_t(4) << 30;
}

}  // namespace

SharedMemoryBudget::SharedMemoryBudget(int megabytes) : inside_(std::make_unique<Inside>(budget_bytes(megabytes))) {}

SharedMemoryBudget::~SharedMemoryBudget() = default;

uint64_t SharedMemoryBudget::capacity_bytes() const { return inside_->budget.capacity(); }

::MemoryBudget* engine_budget(const SharedMemoryBudget* shared) { return shared ? &shared->inside()->budget : nullptr; }

}  // namespace trimvex
