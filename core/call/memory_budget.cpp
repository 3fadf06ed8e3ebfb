/*
 * Lets workers reserve memory and blocks each until its request fits. A Hold owns its share and
 * returns it once, when destroyed or assigned over.
 */
#include "core/call/memory_budget.h"

#include "core/engine/options.h"
#include "core/platform/platform.h"

uint64_t memory_budget_bytes(const Options& options) {
  if (options.max_memory_mb != 0) return uint64_t(options.max_memory_mb) << 20;
  const uint64_t physical = platform::physical_memory_bytes();
  return physical != 0 ? physical / 2 : uint64_t(4) << 30;
}

MemoryBudget::Hold& MemoryBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    // Emptying the source keeps the same bytes from being given back twice.
    other.budget_ = nullptr;
  }
  return *this;
}

void MemoryBudget::Hold::release() {
  if (budget_) budget_->give_back(bytes_);
  budget_ = nullptr;
}

MemoryBudget::Hold MemoryBudget::acquire(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= capacity_; });
  in_use_ += bytes;
  return Hold(this, bytes);
}

uint64_t MemoryBudget::in_use() {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_use_;
}

void MemoryBudget::give_back(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    in_use_ -= bytes;
  }
  // Waiters want different amounts, so all recheck; waking just one might pick a request that
  // still does not fit.
  freed_.notify_all();
}
