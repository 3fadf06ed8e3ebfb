// Short open paths through palette entries under a table of step costs: the orders that put
// entries next to each other when a step between them costs little.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Symmetric step costs between n entries (by index), 0 on the diagonal.
class StepCosts {
 public:
  explicit StepCosts(size_t n) : n_(n), cost_(n * n, 0) {}
  size_t size() const { return n_; }
  void set(size_t a, size_t b, uint64_t c) { cost_[a * n_ + b] = cost_[b * n_ + a] = c; }
  uint64_t operator()(size_t a, size_t b) const { return cost_[a * n_ + b]; }

 private:
  size_t n_;
  std::vector<uint64_t> cost_;
};

// Appends the entries to path as a short path that starts at the entry nearest to the path's last
// one (the first entry when path is empty): nearest neighbour, then reversals of stretches after
// that start while one shortens the path. Ties keep the earlier candidate, so the path depends only
// on the costs.
void append_short_path(std::vector<uint8_t>& path, std::vector<uint8_t> entries, const StepCosts& step);
