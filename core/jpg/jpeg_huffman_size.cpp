#include "core/jpg/jpeg_huffman_size.h"

#include <algorithm>

namespace {

constexpr int kMaxLength = 16;
constexpr int kMaxSymbols = 257;  // 256 symbols and the reserved code point
constexpr int kMaxDepth = 2 * kMaxSymbols;

// Code lengths of an unrestricted Huffman code over weights sorted ascending, as a count of codes
// per length. Two queues (leaves in order, merged nodes in creation order, which is also weight
// order) replace a heap, and no memory is allocated.
// Returns the longest length.
int unrestricted_lengths(const uint32_t* weights, int n, int* count_per_length) {
  uint64_t node_weight[kMaxSymbols];
  int parent[2 * kMaxSymbols];  // leaves 0..n-1, merged nodes n..2n-2
  int leaf = 0;
  int merged_first = 0;
  int merged_count = 0;
  auto take = [&]() {
    // The lighter of the next leaf and the next merged node; a leaf wins ties.
    if (leaf < n && (merged_first >= merged_count || weights[leaf] <= node_weight[merged_first])) {
      const int id = leaf++;
      return std::pair<uint64_t, int>(weights[id], id);
    }
    const int index = merged_first++;
    return std::pair<uint64_t, int>(node_weight[index], n + index);
  };
  for (int step = 0; step < n - 1; ++step) {
    auto a = take();
    auto b = take();
    parent[a.second] = n + merged_count;
    parent[b.second] = n + merged_count;
    node_weight[merged_count++] = a.first + b.first;
  }
  // Depths: merged nodes were created bottom-up, so walking them from the root down sets every
  // parent's depth before its children's.
  int depth[2 * kMaxSymbols];
  const int root = n + merged_count - 1;
  depth[root] = 0;
  for (int id = root - 1; id >= n; --id) depth[id] = depth[parent[id]] + 1;
  // A tree over n leaves is at most n - 1 deep.
  const int deepest = std::max(n, kMaxLength + 1);
  std::fill(count_per_length, count_per_length + deepest + 1, 0);
  int longest = 1;
  for (int i = 0; i < n; ++i) {
    int d = n == 1 ? 1 : depth[parent[i]] + 1;
    ++count_per_length[d];
    longest = std::max(longest, d);
  }
  return longest;
}

// Moves codes longer than 16 bits up, keeping the code complete (the standard's adjustment).
void limit_lengths(int* bits, int longest) {
  for (int i = longest; i > kMaxLength; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (j > 0 && bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
}

}  // namespace

HuffmanSize huffman_size(const uint32_t frequencies[256]) {
  HuffmanSize out;
  uint32_t weights[kMaxSymbols];
  int n = 0;
  for (int s = 0; s < 256; ++s)
    if (frequencies[s]) weights[n++] = frequencies[s];
  out.symbols = unsigned(n);
  if (n == 0) return out;
  // The reserved code point takes part with the smallest weight and then leaves the longest code.
  weights[n] = 1;
  std::sort(weights, weights + n + 1);
  int bits[kMaxDepth];
  const int longest_code = unrestricted_lengths(weights, n + 1, bits);
  limit_lengths(bits, longest_code);
  int longest = kMaxLength;
  while (longest > 0 && bits[longest] == 0) --longest;
  if (longest > 0) --bits[longest];
  // Shortest codes to the most frequent symbols. The reserved point has the smallest weight, so
  // after sorting it is the first entry; the real symbols follow it.
  int symbol = n;
  for (int len = 1; len <= kMaxLength && symbol >= 1; ++len)
    for (int k = 0; k < bits[len] && symbol >= 1; ++k, --symbol)
      out.bits += uint64_t(weights[symbol]) * unsigned(len);
  return out;
}
