/*
 * Divides weighted points into boxes, each a half-open range of one shared index array, and
 * returns one colour per box. median_cut starts with a single box over the whole array and in each
 * round hands the worst splittable one to best_cut, which re-sorts just that range; make_box then
 * totals both halves from the new order. Sorting within one range leaves the members and totals of
 * the other boxes valid.
 */
#include "core/engine/png_coding/quantiser/median_cut.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace {

// Running totals that give the squared error about the mean without a second pass over the points.
// Values 1 and 3 with weight 1 have mass 2, sum 4 and sq 10, so the error is 10 - 16 / 2 = 2.
struct Moments {
  double mass = 0;
  double sum[4] = {0, 0, 0, 0};
  double sq[4] = {0, 0, 0, 0};

  void add(const LabColour& c, double w) {
    mass += w;
    for (int d = 0; d < 4; ++d) {
      sum[d] += w * c.v[d];
      sq[d] += w * c.v[d] * c.v[d];
    }
  }
  double axis_error(int d) const { return mass > 0 ? sq[d] - sum[d] * sum[d] / mass : 0.0; }
  double error() const { return axis_error(0) + axis_error(1) + axis_error(2) + axis_error(3); }
};

struct Box {
  size_t begin = 0;
  size_t end = 0;
  Moments m;
  bool splittable = false;
};

Box make_box(const std::vector<uint32_t>& order, size_t begin, size_t end, const std::vector<LabColour>& points,
             const std::vector<float>& weight) {
  Box b;
  b.begin = begin;
  b.end = end;
  for (size_t i = begin; i < end; ++i) b.m.add(points[order[i]], weight[order[i]]);
  // The flag is provisional: median_cut clears it when best_cut finds no cut that lowers the
  // error.
  b.splittable = end - begin >= 2 && b.m.error() > 0;
  return b;
}

// Sorts the box along its widest axis and returns the cut (begin < cut < end) with the least
// error left on both sides, or end when no cut separates anything.
size_t best_cut(std::vector<uint32_t>& order, const Box& box, const std::vector<LabColour>& points,
                const std::vector<float>& weight) {
  int axis = 0;
  for (int d = 1; d < 4; ++d) {
    if (box.m.axis_error(d) > box.m.axis_error(axis)) axis = d;
  }
  std::sort(order.begin() + static_cast<std::ptrdiff_t>(box.begin), order.begin() + static_cast<std::ptrdiff_t>(box.end),
            [&](uint32_t a, uint32_t b) {
              const float va = points[a].v[axis], vb = points[b].v[axis];
              // std::sort is not stable, so the index settles equal coordinates and the order does
              // not depend on the library.
              return va < vb || (va == vb && a < b);
            });
  Moments left;
  size_t cut = box.end;
  // A cut must strictly beat the unsplit box, and the first of several equal cuts wins.
  double least = box.m.error();
  for (size_t i = box.begin; i + 1 < box.end; ++i) {
    left.add(points[order[i]], weight[order[i]]);
    // Only between different values along the axis, so that equal colours stay together.
    if (points[order[i]].v[axis] == points[order[i + 1]].v[axis]) continue;
    // The right side follows by subtraction, so one sweep prices each cut without summing its
    // points again.
    Moments right;
    right.mass = box.m.mass - left.mass;
    for (int d = 0; d < 4; ++d) {
      right.sum[d] = box.m.sum[d] - left.sum[d];
      right.sq[d] = box.m.sq[d] - left.sq[d];
    }
    const double e = left.error() + right.error();
    if (e < least) {
      least = e;
      cut = i + 1;
    }
  }
  return cut;
}

}  // namespace

std::vector<LabColour> median_cut(const std::vector<LabColour>& points, const std::vector<float>& weight,
                                  uint32_t target) {
  std::vector<LabColour> out;
  if (points.empty() || target == 0) return out;
  target = std::min<uint32_t>(target, 256);
  std::vector<uint32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0u);
  std::vector<Box> boxes;
  boxes.push_back(make_box(order, 0, order.size(), points, weight));
  while (boxes.size() < target) {
    // boxes.size() stands for "none found". The strict comparison leaves ties to the earlier box.
    size_t pick = boxes.size();
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].splittable && (pick == boxes.size() || boxes[b].m.error() > boxes[pick].m.error())) pick = b;
    }
    if (pick == boxes.size()) break;
    // A copy, because boxes[pick] is overwritten and push_back may reallocate while the old bounds
    // are still needed.
    const Box box = boxes[pick];
    const size_t cut = best_cut(order, box, points, weight);
    if (cut <= box.begin || cut >= box.end) {
      // Without this the same box would be picked again forever.
      boxes[pick].splittable = false;
      continue;
    }
    boxes[pick] = make_box(order, box.begin, cut, points, weight);
    boxes.push_back(make_box(order, cut, box.end, points, weight));
  }
  for (const Box& b : boxes) {
    LabColour c{{0, 0, 0, 0}};
    if (b.m.mass > 0) {
      for (int d = 0; d < 4; ++d) c.v[d] = static_cast<float>(b.m.sum[d] / b.m.mass);
    } else {
      // Weightless points have no mean, so the first one stands in. Boxes are never empty, which
      // keeps this index valid.
      c = points[order[b.begin]];
    }
    out.push_back(c);
  }
  return out;
}
