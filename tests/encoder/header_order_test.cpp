#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libs/png_encoder/palette_order/block_code_lengths.h"
#include "libs/png_encoder/palette_order/header_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A raw deflate stream of data by zlib with the given level and strategy.
Bytes zlib_raw(const Bytes& data, int level, int strategy) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&s, uLong(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Bytes drawn from [first, first + count) by a fixed generator.
Bytes spread(size_t n, unsigned first, unsigned count, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = uint8_t(first + rng() % count);
  return b;
}

std::vector<unsigned> coded_values(const LiteralLengths& lengths) {
  std::vector<unsigned> v;
  for (unsigned i = 0; i < 256; ++i)
    if (lengths[i]) v.push_back(i);
  return v;
}

// Literal-only blocks code exactly the byte values of their stretch: a stream whose first half
// holds 0..9 and whose second half 100..109 gives blocks that code those values, the first block
// only the low ones and the last only the high ones.
TEST(BlockCodeLengths, LiteralBlocksCodeTheValuesOfTheirStretch) {
  Bytes data = spread(200000, 0, 10, 1);
  const Bytes high = spread(200000, 100, 10, 2);
  data.insert(data.end(), high.begin(), high.end());
  const Bytes stream = zlib_raw(data, 6, Z_HUFFMAN_ONLY);
  std::vector<LiteralLengths> blocks;
  ASSERT_TRUE(read_literal_code_lengths(stream.data(), stream.size(), blocks));
  ASSERT_GE(blocks.size(), 2u);
  std::vector<unsigned> low, high_values, all;
  for (unsigned i = 0; i < 10; ++i) low.push_back(i);
  for (unsigned i = 100; i < 110; ++i) high_values.push_back(i);
  EXPECT_EQ(coded_values(blocks.front()), low);
  EXPECT_EQ(coded_values(blocks.back()), high_values);
  LiteralLengths any{};
  for (const LiteralLengths& b : blocks)
    for (unsigned i = 0; i < 256; ++i) any[i] = uint8_t(any[i] | b[i]);
  all = low;
  all.insert(all.end(), high_values.begin(), high_values.end());
  EXPECT_EQ(coded_values(any), all);
}

// Stored and fixed-code blocks send no code lengths; matches inside dynamic blocks are walked over.
TEST(BlockCodeLengths, StoredFixedAndMatchBlocks) {
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    const std::string word = "row " + std::to_string(i % 97) + " ";
    text.insert(text.end(), word.begin(), word.end());
  }
  struct Case {
    int level, strategy;
    bool dynamic;
  } cases[] = {{0, Z_DEFAULT_STRATEGY, false}, {6, Z_FIXED, false}, {9, Z_DEFAULT_STRATEGY, true}};
  for (const Case& c : cases) {
    const Bytes stream = zlib_raw(text, c.level, c.strategy);
    std::vector<LiteralLengths> blocks;
    ASSERT_TRUE(read_literal_code_lengths(stream.data(), stream.size(), blocks)) << c.level;
    EXPECT_EQ(!blocks.empty(), c.dynamic) << c.level;
    if (c.dynamic) {
      const std::vector<unsigned> v = coded_values(blocks[0]);
      EXPECT_TRUE(std::find(v.begin(), v.end(), unsigned('r')) != v.end());
      EXPECT_TRUE(std::find(v.begin(), v.end(), unsigned('Z')) == v.end());
    }
  }
}

// A stream cut short or with bytes changed is refused (or read as far as it goes), never read past
// its end.
TEST(BlockCodeLengths, DamagedStreamsAreRefused) {
  const Bytes data = spread(50000, 0, 40, 3);
  const Bytes stream = zlib_raw(data, 9, Z_DEFAULT_STRATEGY);
  std::vector<LiteralLengths> blocks;
  for (size_t cut : {size_t(0), size_t(1), size_t(5), stream.size() / 2, stream.size() - 1}) {
    const Bytes part(stream.begin(), stream.begin() + long(cut));
    EXPECT_FALSE(read_literal_code_lengths(part.data(), part.size(), blocks)) << cut;
  }
  std::mt19937 rng(4);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes damaged = stream;
    damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    (void)read_literal_code_lengths(damaged.data(), damaged.size(), blocks);
  }
  const Bytes reserved = {0x07};  // block type 3
  EXPECT_FALSE(read_literal_code_lengths(reserved.data(), reserved.size(), blocks));
}

// The order is a permutation with entry 0 first and the translucent entries before the opaque
// ones; entries whose code lengths agree in every block end up next to each other.
TEST(HeaderOrder, GroupsEntriesThatAgreeInEveryBlock) {
  const size_t n = 12;
  Bytes palette(4 * n, 255);
  palette[4 * 5 + 3] = 0;  // entries 5 and 9 are translucent
  palette[4 * 9 + 3] = 128;
  // Even entries are used in every block with length 5, odd ones only in the second block.
  std::vector<LiteralLengths> blocks(3);
  for (LiteralLengths& b : blocks) b.fill(0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < 3; ++k) blocks[k][i] = i % 2 == 0 ? 5 : 0;
    if (i % 2) blocks[1][i] = 7;
  }
  const std::vector<uint8_t> order = order_for_block_headers(palette.data(), n, blocks);
  ASSERT_EQ(order.size(), n);
  std::vector<uint8_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
  EXPECT_EQ(order[0], 0);
  EXPECT_TRUE((order[1] == 5 && order[2] == 9) || (order[1] == 9 && order[2] == 5));
  // Among the opaque entries after them, the even ones form one run and the odd ones another.
  unsigned changes = 0;
  for (size_t i = 4; i < n; ++i) changes += (order[i] % 2) != (order[i - 1] % 2);
  EXPECT_EQ(changes, 1u);
}

TEST(HeaderOrder, SmallPalettesAndNoBlocks) {
  const Bytes palette(4 * 3, 255);
  EXPECT_EQ(order_for_block_headers(palette.data(), 0, {}), std::vector<uint8_t>());
  EXPECT_EQ(order_for_block_headers(palette.data(), 1, {}), std::vector<uint8_t>({0}));
  EXPECT_EQ(order_for_block_headers(palette.data(), 3, {}), std::vector<uint8_t>({0, 1, 2}));
}

}  // namespace
