/*
 * Turns the fixed code, symbol counts or code lengths into bit prices. Each pricing function
 * overwrites the whole model and keeps no state, so calls can come in any order. The 29 length
 * codes are priced first, then fill_lengths spreads them over the match lengths.
 * costs_from_code_lengths builds Huffman lengths from the counts and passes them to
 * costs_from_lengths.
 */
#include "libs/deflate/cost_model.h"

#include <algorithm>
#include <cmath>

#include "libs/deflate/huffman_lengths.h"

namespace deflater {

namespace {

void fill_lengths(CostModel& model, const double* length_code_bits) {
  for (int len = 0; len <= kMaxMatch; ++len) {
    if (len < kMinMatch) {
      // length_code gives 0 here too, which would price these like length 3; the huge price rules
      // them out.
      model.length[len] = 1e30;
      continue;
    }
    const int lc = length_code(len);
    model.length[len] = length_code_bits[lc] + kLengthExtra[lc];
  }
}

}  // namespace

void fixed_costs(CostModel& model) {
  for (int i = 0; i < 256; ++i) model.literal[i] = i < 144 ? 8 : 9;
  double code_bits[29];
  // Length 114 is symbol 279 and costs 7 + 4 extra = 11 bits; length 115 is symbol 280 and costs 8
  // + 4 = 12.
  for (int i = 0; i < 29; ++i) code_bits[i] = 257 + i < 280 ? 7 : 8;
  fill_lengths(model, code_bits);
  for (int i = 0; i < kDistSymbols; ++i) model.distance[i] = 5 + kDistExtra[i];
}

void costs_from_histogram(const Histogram& hist, CostModel& model) {
  double total = 1;  // the end-of-block symbol
  for (int i = 0; i < kLitLenSymbols; ++i) total += hist.litlen[i];
  const double log_total = std::log2(total);
  // A Huffman code spends at least one bit on a symbol, however frequent.
  auto price = [](uint32_t f, double log_all) {
    // With a total of 1024, a count of 256 costs 2 bits, a count of 1 costs 10 and an unseen
    // symbol 12.
    return f ? std::max(1.0, log_all - std::log2(double(f))) : log_all + 2.0;
  };
  for (int i = 0; i < 256; ++i) model.literal[i] = price(hist.litlen[i], log_total);
  double code_bits[29];
  for (int i = 0; i < 29; ++i) code_bits[i] = price(hist.litlen[257 + i], log_total);
  fill_lengths(model, code_bits);
  double dist_total = 0;
  for (int i = 0; i < kDistSymbols; ++i) dist_total += hist.dist[i];
  // Without matches the logarithm is taken of 1, not 0, so each distance code costs a finite 2
  // bits plus extra.
  const double log_dist = std::log2(dist_total > 0 ? dist_total : 1.0);
  for (int i = 0; i < kDistSymbols; ++i) model.distance[i] = price(hist.dist[i], log_dist) + kDistExtra[i];
}

void costs_from_code_lengths(const Histogram& hist, CostModel& model) {
  uint32_t litlen[kLitLenSymbols];
  std::copy(hist.litlen, hist.litlen + kLitLenSymbols, litlen);
  // Counting a parse's symbols never adds the end of block, but its code takes room from the
  // others.
  litlen[kEndOfBlock] = 1;
  uint8_t litlen_lengths[kLitLenSymbols];
  uint8_t dist_lengths[kDistSymbols];
  huffman_lengths(litlen, kLitLenSymbols, kMaxCodeLength, litlen_lengths);
  huffman_lengths(hist.dist, kDistSymbols, kMaxCodeLength, dist_lengths);
  costs_from_lengths(litlen_lengths, dist_lengths, model);
}

void costs_from_lengths(const uint8_t* litlen_lengths, const uint8_t* dist_lengths, CostModel& model) {
  // An unused symbol would need a longer code than any used one.
  auto price = [](uint8_t len, uint8_t longest) { return double(len ? len : longest + 1); };
  const uint8_t longest_litlen = *std::max_element(litlen_lengths, litlen_lengths + kLitLenSymbols);
  // With no distance code in use, the floor of 1 prices each at 2 bits plus extra.
  const uint8_t longest_dist = std::max<uint8_t>(1, *std::max_element(dist_lengths, dist_lengths + kDistSymbols));
  for (int i = 0; i < 256; ++i) model.literal[i] = price(litlen_lengths[i], longest_litlen);
  double code_bits[29];
  for (int i = 0; i < 29; ++i) code_bits[i] = price(litlen_lengths[257 + i], longest_litlen);
  fill_lengths(model, code_bits);
  for (int i = 0; i < kDistSymbols; ++i) model.distance[i] = price(dist_lengths[i], longest_dist) + kDistExtra[i];
}

}  // namespace deflater
