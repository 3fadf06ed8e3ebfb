// The memory budget of a run: each file's peak is estimated from its header before it is decoded,
// and a worker starts a file only while the estimates of the files under way fit the budget. A
// file alone always fits once nothing else runs; a file whose estimate alone is over the budget
// is refused before it starts.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct Options;

// Half of physical memory (4 GB when the system cannot tell), unless "-max-memory=MB" says.
uint64_t memory_budget_bytes(const Options& options);

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t capacity) : capacity_(capacity) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Gives bytes back when it ends.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { release(); }

   private:
    friend class MemoryBudget;
    Hold(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    void release();
    MemoryBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
  };

  // Waits until bytes fit beside what the files under way hold (or nothing else is held).
  Hold acquire(uint64_t bytes);
  uint64_t capacity() const { return capacity_; }
  uint64_t in_use();

 private:
  void give_back(uint64_t bytes);
  const uint64_t capacity_;
  uint64_t in_use_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};
