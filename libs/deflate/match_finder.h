// All useful matches of every position of a range, found once and reused by every parse pass:
// for each position, the matches whose length beats every closer match (so for any length, the
// closest distance that reaches it is in the list).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/deflate/deflate_tables.h"

namespace deflater {

struct MatchSearch {
  unsigned max_chain = 128;    // hash-chain candidates visited per position
  unsigned nice_length = 258;  // a match this long ends the search
  unsigned max_matches = 12;   // matches kept per position (the longest ones)
};

// A match packed as length << 16 | (distance - 1): both fit their 16 bits.
static_assert(kMaxMatch < (1 << 16) && kWindow - 1 < (1 << 16), "packed match fields are 16 bits");
inline unsigned match_length(uint32_t m) { return m >> 16; }
inline unsigned match_distance(uint32_t m) { return (m & 0xFFFFu) + 1; }

class MatchFinder {
 public:
  // Matches of the positions [start, end) of data, which may refer back up to 32 KiB before start
  // and never reach past end. Once deadline_ns (steady-clock nanoseconds, 0 none) has passed, the
  // positions left are searched with a short chain.
  void find(const uint8_t* data, size_t start, size_t end, const MatchSearch& search, uint64_t deadline_ns = 0);
  // The matches of position start + i, by increasing length and distance.
  const uint32_t* begin(size_t i) const { return matches_.data() + offsets_[i]; }
  const uint32_t* end(size_t i) const { return matches_.data() + offsets_[i + 1]; }

 private:
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> matches_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
};

}  // namespace deflater
