#include "libs/deflate/match_finder.h"

#include <algorithm>

#include "libs/deflate/deadline.h"
#include "libs/deflate/deflate_tables.h"
#include "libs/deflate/match_primitives.h"

namespace deflater {

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPrevMask = kWindow - 1;


}  // namespace

void MatchFinder::find(const uint8_t* data, size_t start, size_t end, const MatchSearch& search, uint64_t deadline_ns) {
  const size_t base = start > size_t(kWindow) ? start - kWindow : 0;
  head_.assign(size_t(1) << kHashBits, kNone);
  // Two child slots per position of the last 32 KiB: a binary tree per hash bucket, ordered by
  // the strings that start at its positions, newest position at the root.
  prev_.assign(2 * size_t(kWindow), kNone);
  offsets_.assign(end - start + 1, 0);
  matches_.clear();
  const unsigned nice = std::min<unsigned>(std::max(search.nice_length, unsigned(kMinMatch)), kMaxMatch);
  uint32_t found[kMaxMatch];
  unsigned count = 0;
  unsigned chain = search.max_chain;
  // Inserts pos into its tree; on the way down, records every match longer than all closer ones.
  // Positions are kept relative to base so that they fit 32 bits.
  auto insert = [&](size_t pos, bool record) {
    count = 0;
    const size_t left = end - pos;
    if (left < size_t(kMinMatch)) return;
    const unsigned limit = unsigned(std::min<size_t>(left, kMaxMatch));
    const uint32_t rel = uint32_t(pos - base);
    const uint32_t h = hash3<kHashBits>(data + pos);
    uint32_t cand = head_[h];
    head_[h] = rel;
    uint32_t* smaller = &prev_[2 * (rel & kPrevMask)];
    uint32_t* larger = smaller + 1;
    unsigned len_smaller = 0;
    unsigned len_larger = 0;
    unsigned best = kMinMatch - 1;
    unsigned depth = chain;
    const uint8_t* here = data + pos;
    for (;;) {
      const uint32_t distance = rel - cand;
      // A node 32 KiB back shares its slots with the new position, so the walk stops short of it.
      if (cand == kNone || distance == 0 || distance >= uint32_t(kWindow) || depth-- == 0) {
        *smaller = kNone;
        *larger = kNone;
        break;
      }
      const uint8_t* there = data + base + cand;
      unsigned len = std::min(len_smaller, len_larger);
      len += common_length(here + len, there + len, limit - len);
      uint32_t* node = &prev_[2 * (cand & kPrevMask)];
      if (len > best) {
        best = len;
        if (record) found[count++] = uint32_t(len) << 16 | (distance - 1);
      }
      if (len >= limit || len >= nice) {
        // Equal as far as we can see: the new position takes the old one's place.
        *smaller = node[0];
        *larger = node[1];
        break;
      }
      if (there[len] < here[len]) {
        *smaller = cand;
        smaller = node + 1;
        cand = node[1];
        len_smaller = len;
      } else {
        *larger = cand;
        larger = node;
        cand = node[0];
        len_larger = len;
      }
    }
  };
  for (size_t pos = base; pos < start; ++pos) insert(pos, false);

  for (size_t pos = start; pos < end; ++pos) {
    if ((pos - start) % kClockStride == 0 && chain > kLateChain && past_deadline(deadline_ns)) chain = kLateChain;
    offsets_[pos - start] = uint32_t(matches_.size());
    insert(pos, true);
    const unsigned keep = std::min(count, search.max_matches);
    matches_.insert(matches_.end(), found + (count - keep), found + count);
  }
  offsets_[end - start] = uint32_t(matches_.size());
}

}  // namespace deflater
