/*
 * Computes code lengths by package-merge, then numbers the codes from the lengths alone.
 * huffman_lengths keeps leaves and packages in one node array and refers to them by index, so
 * links survive its growth. A symbol's length is the number of times its leaf turns up in the
 * cheapest items of the last list. canonical_codes needs lengths of at most 15.
 */
#include "libs/deflate/huffman_lengths.h"

#include <algorithm>
#include <vector>

namespace deflater {

namespace {

// One coin of the package-merge: a leaf (symbol >= 0) or a package of two earlier nodes.
struct Node {
  // 64 bits, because packages add up 32-bit counts over many rounds.
  uint64_t weight;
  int symbol;
  int left;
  int right;
};

}  // namespace

// The used symbols must number at most 2^limit, or no prefix code fits.
void huffman_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
  std::vector<int> used;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (freq[i]) used.push_back(i);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  // Ties keep symbol order, so equal counts give the same lengths on each run.
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
  const size_t m = used.size();
  std::vector<Node> nodes;
  nodes.reserve(m * 2 * size_t(limit) + m);
  std::vector<int> leaves(m);
  for (size_t i = 0; i < m; ++i) {
    leaves[i] = int(nodes.size());
    nodes.push_back({freq[used[i]], used[i], -1, -1});
  }
  // Each round pairs the current list into packages and merges them with the leaves; after
  // limit - 1 rounds the cheapest 2m - 2 items decide every symbol's depth.
  std::vector<int> list = leaves;
  std::vector<int> next;
  for (int round = 1; round < limit; ++round) {
    next.clear();
    size_t li = 0;
    size_t pi = 0;
    // An odd last item, the heaviest, finds no partner and is dropped.
    const size_t packages = list.size() / 2;
    while (li < m || pi < packages) {
      int package = -1;
      if (pi < packages) {
        const uint64_t w = nodes[list[2 * pi]].weight + nodes[list[2 * pi + 1]].weight;
        if (li >= m || w < nodes[leaves[li]].weight) {
          nodes.push_back({w, -1, list[2 * pi], list[2 * pi + 1]});
          package = int(nodes.size()) - 1;
          ++pi;
        }
      }
      if (package >= 0) {
        next.push_back(package);
      } else {
        next.push_back(leaves[li++]);
      }
    }
    list.swap(next);
  }
  std::vector<int> stack;
  // Counts 1, 1, 2 with limit 2 end in the list 1, 1, 2, (1+1); taking all 4 gives lengths 2, 2,
  // 1.
  const size_t take = std::min(list.size(), 2 * m - 2);
  for (size_t i = 0; i < take; ++i) {
    stack.push_back(list[i]);
    while (!stack.empty()) {
      const Node& node = nodes[stack.back()];
      stack.pop_back();
      if (node.symbol >= 0) {
        ++lengths[node.symbol];
      } else {
        stack.push_back(node.left);
        stack.push_back(node.right);
      }
    }
  }
}

void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[16] = {0};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  // Unused symbols must not shift the first code of length 1.
  count[0] = 0;
  int next[16] = {0};
  int code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    // Lengths 2, 2, 1 start length 1 at 0 and length 2 at (0 + 1) << 1 = 2, giving codes 10, 11,
    // 0.
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    if (!len) {
      codes[i] = 0;
      continue;
    }
    unsigned c = unsigned(next[len]++);
    unsigned r = 0;
    // Reverses the len bits: 10 is stored as 01.
    for (int b = 0; b < len; ++b) {
      r = (r << 1) | (c & 1u);
      c >>= 1;
    }
    codes[i] = uint16_t(r);
  }
}

}  // namespace deflater
