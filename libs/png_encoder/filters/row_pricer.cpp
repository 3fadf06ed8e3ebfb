#include "libs/png_encoder/filters/row_pricer.h"

#include <algorithm>

#include "libs/deflate/deflate_tables.h"
#include "libs/deflate/match_primitives.h"

namespace {

constexpr int kHashBits = 15;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// From this match length on, only the full length is priced and the positions it covers search
// no matches of their own: inside long repeats (runs of invisible or flat pixels) pricing every
// length at every position would cost the square of the run.
constexpr unsigned kLongMatch = 32;

}  // namespace

RowPricer::RowPricer(size_t total, unsigned max_chain)
    : max_chain_(max_chain), head_(size_t(1) << kHashBits, kNone), prev_(total, kNone) {
  deflater::fixed_costs(model_);
}

void RowPricer::use_fixed_model(const deflater::CostModel& model) {
  model_ = model;
  learnt_ = false;
}

void RowPricer::use_learnt_model() {
  learnt_ = true;
  if (hist_.litlen[deflater::kEndOfBlock] == 0) deflater::fixed_costs(model_);
}

void RowPricer::insert(const uint8_t* data, size_t p, bool undo) {
  const uint32_t h = deflater::hash3<kHashBits>(data + p);
  if (undo) undo_.emplace_back(h, head_[h]);
  prev_[p] = head_[h];
  head_[h] = uint32_t(p);
}

double RowPricer::parse(const uint8_t* data, size_t pos, size_t len) {
  using namespace deflater;
  const size_t end = pos + len;
  // Positions of the committed data whose three bytes reach into this row join the chains now.
  undo_.clear();
  for (size_t p = inserted_; p < pos; ++p)
    if (p + 3 <= end) insert(data, p, true);
  cost_.assign(len + 1, 1e300);
  step_.resize(len + 1);
  cost_[0] = 0;
  size_t covered = 0;  // positions below are inside a long match found earlier
  for (size_t j = 0; j < len; ++j) {
    const size_t p = pos + j;
    const double here = cost_[j];
    const double lit = here + model_.literal[data[p]];
    if (lit < cost_[j + 1]) {
      cost_[j + 1] = lit;
      step_[j + 1] = {data[p], 0};
    }
    if (p + 3 > end) continue;
    if (j < covered) {
      insert(data, p, true);
      continue;
    }
    const unsigned limit = unsigned(std::min<size_t>(end - p, kMaxMatch));
    unsigned shorter = kMinMatch - 1;
    uint32_t cand = head_[hash3<kHashBits>(data + p)];
    for (unsigned depth = max_chain_; cand != kNone && depth > 0; --depth, cand = prev_[cand]) {
      const size_t distance = p - cand;
      if (distance > size_t(kWindow)) break;
      const uint8_t* there = data + cand;
      if (there[shorter] != data[p + shorter]) continue;
      const unsigned l = common_length(data + p, there, limit);
      if (l <= shorter) continue;
      // Every length this match adds is priced with this, the nearest distance that reaches it.
      const double base = here + model_.distance[distance_code(int(distance))];
      if (l >= kLongMatch) {
        const double v = base + model_.length[l];
        if (v < cost_[j + l]) {
          cost_[j + l] = v;
          step_[j + l] = {uint16_t(l), uint16_t(distance)};
        }
        covered = j + l;
        break;
      }
      for (unsigned k = shorter + 1; k <= l; ++k) {
        const double v = base + model_.length[k];
        if (v < cost_[j + k]) {
          cost_[j + k] = v;
          step_[j + k] = {uint16_t(k), uint16_t(distance)};
        }
      }
      shorter = l;
      if (l == limit) break;
    }
    insert(data, p, true);
  }
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) head_[it->first] = it->second;
  return cost_[len];
}

double RowPricer::price(const uint8_t* data, size_t pos, size_t len) { return parse(data, pos, len); }

void RowPricer::commit(const uint8_t* data, size_t pos, size_t len) {
  using namespace deflater;
  parse(data, pos, len);
  for (size_t j = len; j > 0;) {
    const LzSymbol s = step_[j];
    hist_.add(s);
    j -= symbol_bytes(s);
  }
  const size_t end = pos + len;
  for (size_t p = inserted_; p + 3 <= end; ++p) insert(data, p, false);
  inserted_ = end >= 2 ? std::max(inserted_, end - 2) : inserted_;
  committed_ = end;
  if (learnt_) {
    Histogram h = hist_;
    h.litlen[kEndOfBlock] = 1;
    costs_from_histogram(h, model_);
  }
}
