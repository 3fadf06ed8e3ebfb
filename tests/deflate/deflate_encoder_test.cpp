// Our deflate encoder: every stream inflates with zlib to its input, whatever the data, size,
// window crossing and thread count; the output depends only on the input and the effort; and the
// length-limited codes obey their limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/deflate/deflate_encoder.h"
#include "libs/deflate/huffman_lengths.h"
#include "libs/deflate/optimal_parse.h"
#include "support/test_support.h"
#include "tests/encoder/deflate_walker.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Rows of a smooth gradient with a filter byte in front, like filtered scanlines.
std::vector<uint8_t> rows_like(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i % 301 == 0 ? 1 : uint8_t((i / 7) % 13 + (i / 3011) % 5);
  return v;
}

// A few hundred bytes of a skewed, gappy alphabet (like 16-bit samples): small blocks whose header
// the writer sends with a flatter code, rare and unused symbols sharing one length.
std::vector<uint8_t> sparse_alphabet(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (uint8_t& b : v) {
    const unsigned r = rng() % 100;
    b = r < 40 ? 0 : r < 60 ? uint8_t(255) : uint8_t((rng() % 60) * 4 + 3);
  }
  return v;
}

std::vector<uint8_t> text_like(size_t n, unsigned seed) {
  const std::string words = "filter rows deflate palette alpha colour key stream block ";
  std::vector<uint8_t> v;
  std::mt19937 rng(seed);
  while (v.size() < n) v.push_back(static_cast<uint8_t>(words[rng() % words.size()]));
  return v;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& in, unsigned strength, unsigned threads) {
  std::vector<uint8_t> out;
  deflate_encode(out, in.data(), in.size(), deflate_effort_for(strength, threads));
  return out;
}

// The filtered scanlines of a corpus PNG, read from a copy.
std::vector<uint8_t> corpus_scanlines(const std::string& relative) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> png = testsupport::read_bytes(testsupport::copy_corpus_file(relative, dir.path()));
  std::vector<uint8_t> z;
  for (size_t p = 8; p + 12 <= png.size();) {
    const size_t len = size_t(png[p]) << 24 | size_t(png[p + 1]) << 16 | size_t(png[p + 2]) << 8 | png[p + 3];
    if (p + 12 + len > png.size()) break;
    if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[p + 8], &png[p + 8] + len);
    p += 12 + len;
  }
  std::vector<uint8_t> out(64 << 20);
  uLongf size = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, z.data(), uLong(z.size())), Z_OK) << relative;
  out.resize(size);
  return out;
}

struct Case {
  const char* name;
  std::vector<uint8_t> data;
};

TEST(DeflateEncoder, RoundTripsThroughZlib) {
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {42}},
      {"two bytes", {0, 255}},
      {"all equal", std::vector<uint8_t>(100000, 7)},
      {"run of 258", std::vector<uint8_t>(258, 0)},
      {"run of 259", std::vector<uint8_t>(259, 0)},
      {"run of 261", std::vector<uint8_t>(261, 9)},
      {"random", random_bytes(3000, 1)},
      {"sparse alphabet", sparse_alphabet(700, 6)},
      {"longer sparse alphabet", sparse_alphabet(20000, 7)},
      {"text", text_like(50000, 2)},
      {"rows", rows_like(200000)},
      {"window plus one", rows_like(512 * 1024 + 1)},
      {"three windows", text_like(3 * 512 * 1024 + 7, 3)},
      {"scanlines", corpus_scanlines("bench/png/lincity-rocket3.png")},
  };
  std::vector<uint8_t> mixed = text_like(100000, 4);
  const std::vector<uint8_t> noise = random_bytes(70000, 5);
  mixed.insert(mixed.begin() + 60000, noise.begin(), noise.end());
  cases.push_back({"text with noise", mixed});
  for (const Case& c : cases)
    for (unsigned strength : {1u, 5u})
      for (unsigned threads : {1u, 2u}) {
        const std::vector<uint8_t> out = encode(c.data, strength, threads);
        std::vector<uint8_t> back;
        ASSERT_TRUE(testsupport::raw_inflate(out, c.data.size(), back)) << c.name << " " << strength << " " << threads;
        EXPECT_EQ(back, c.data) << c.name << " " << strength << " " << threads;
        std::vector<deflate_walker::Block> blocks;
        ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks)) << c.name;
        ASSERT_FALSE(blocks.empty());
        EXPECT_TRUE(blocks.back().final) << c.name;
        for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_FALSE(blocks[i].final) << c.name;
      }
}

// Incompressible data goes into stored blocks of at most 65,535 bytes; with two threads the
// second window starts in the middle of a byte and must be brought to a boundary first.
TEST(DeflateEncoder, IncompressibleDataIsStoredWithinTheBound) {
  std::vector<uint8_t> in = random_bytes(600000, 6);
  std::fill(in.begin(), in.begin() + 1001, 0);  // a compressible start leaves the stream unaligned
  for (unsigned threads : {1u, 2u}) {
    const std::vector<uint8_t> out = encode(in, 5, threads);
    EXPECT_LE(out.size(), in.size() + 5 * (in.size() / 65535 + 3) + 16) << threads;
    std::vector<deflate_walker::Block> blocks;
    ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks));
    size_t stored = 0;
    for (const deflate_walker::Block& b : blocks) stored += b.type == 0 ? 1 : 0;
    EXPECT_GE(stored, in.size() / 65535) << threads;
    std::vector<uint8_t> back;
    ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back));
    EXPECT_EQ(back, in);
  }
}

TEST(DeflateEncoder, OutputDependsOnlyOnInputAndEffort) {
  const std::vector<uint8_t> in = text_like(700000, 8);
  const std::vector<uint8_t> first = encode(in, 3, 2);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(encode(in, 3, 2), first);
}

// A second thread must not cut a small input into two windows: each window sends its own block
// header, which on a small, highly compressible image costs a few percent of the stream.
TEST(DeflateEncoder, SmallInputIsOneWindowWhateverTheThreads) {
  for (const size_t n : {size_t{131200}, size_t{400000}}) {
    std::vector<uint8_t> in(n, 0);
    for (size_t i = 0; i < n; i += 997) in[i] = uint8_t(i / 997);
    EXPECT_EQ(encode(in, 5, 2), encode(in, 5, 1)) << n;
  }
}

// A deadline already past: every window gets the quick greedy parse and one block; the stream must
// still be whole, inflate to the input (matches reaching back into the window before), and
// compress what repeats, across windows and threads. A deadline not reached changes nothing.
TEST(DeflateEncoder, DeadlineKeepsTheStreamWhole) {
  const std::vector<Case> cases = {
      {"one byte", {42}},
      {"rows", rows_like(200000)},
      {"three windows", text_like(3 * 512 * 1024 + 7, 9)},
      {"scanlines", corpus_scanlines("bench/png/lincity-rocket3.png")},
  };
  for (const Case& c : cases)
    for (unsigned threads : {1u, 2u}) {
      DeflateEffort effort = deflate_effort_for(7, threads);
      effort.deadline_ns = 1;  // the steady clock is far past its first nanosecond
      std::vector<uint8_t> late;
      deflate_encode(late, c.data.data(), c.data.size(), effort);
      std::vector<uint8_t> back;
      ASSERT_TRUE(testsupport::raw_inflate(late, c.data.size(), back)) << c.name << " " << threads;
      EXPECT_EQ(back, c.data) << c.name << " " << threads;
      std::vector<deflate_walker::Block> blocks;
      ASSERT_TRUE(deflate_walker::walk(late.data(), late.size(), blocks)) << c.name;
      ASSERT_FALSE(blocks.empty());
      EXPECT_TRUE(blocks.back().final) << c.name;
      // About what zlib's quickest level makes: the one look per position finds the repeats.
      uLongf zlib_size = compressBound(uLong(c.data.size()));
      std::vector<uint8_t> zlib_stream(zlib_size);
      ASSERT_EQ(compress2(zlib_stream.data(), &zlib_size, c.data.data(), uLong(c.data.size()), 1), Z_OK);
      EXPECT_LE(late.size(), zlib_size + zlib_size / 8 + 16) << c.name << " " << threads;

      effort.deadline_ns = ~uint64_t(0);
      std::vector<uint8_t> unhurried;
      deflate_encode(unhurried, c.data.data(), c.data.size(), effort);
      EXPECT_EQ(unhurried, encode(c.data, 7, threads)) << c.name << " " << threads;
    }
}

// A deadline that comes while the encoder works may fall in a match search, in the first parse
// of a window or in a refining pass; wherever it falls, the stream stays whole.
TEST(DeflateEncoder, DeadlineDuringTheEncodeKeepsTheStreamWhole) {
  const std::vector<uint8_t> in = text_like(600000, 5);
  for (const int micros : {200, 5000, 50000})
    for (unsigned threads : {1u, 2u}) {
      DeflateEffort effort = deflate_effort_for(6, threads);
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      effort.deadline_ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                           uint64_t(micros) * 1000;
      std::vector<uint8_t> out;
      deflate_encode(out, in.data(), in.size(), effort);
      std::vector<uint8_t> back;
      ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back)) << micros << " " << threads;
      EXPECT_EQ(back, in) << micros << " " << threads;
    }
}

// A parse pass that the deadline stops reports it and leaves the symbols it was given alone, so
// the block keeps its best parse.
TEST(OptimalParse, PassStoppedByTheDeadlineLeavesTheSymbols) {
  const std::vector<uint8_t> in = rows_like(50000);
  deflater::MatchFinder finder;
  finder.find(in.data(), 0, in.size(), deflater::MatchSearch{});
  deflater::CostModel model;
  deflater::fixed_costs(model);
  deflater::OptimalParser parser;
  deflater::LzSymbols symbols;
  const double price = parser.parse(in.data(), 0, finder, 0, in.size(), model, 258, symbols);
  ASSERT_TRUE(std::isfinite(price));
  const deflater::LzSymbols before = symbols;
  EXPECT_TRUE(std::isinf(parser.parse(in.data(), 0, finder, 0, in.size(), model, 258, symbols, 1)));
  EXPECT_EQ(symbols.size(), before.size());
  EXPECT_TRUE(std::equal(symbols.begin(), symbols.end(), before.begin(),
                         [](const deflater::LzSymbol& a, const deflater::LzSymbol& b) {
                           return std::memcmp(&a, &b, sizeof a) == 0;
                         }));
}

// More effort is never meant to cost bytes on ordinary data; the smallest effort is the check
// that the later passes and block choices actually work.
TEST(DeflateEncoder, MoreEffortIsNotLarger) {
  const std::vector<uint8_t> in = corpus_scanlines("bench/png/neverball-switch.png");
  const size_t quick = encode(in, 1, 1).size();
  const size_t thorough = encode(in, 7, 1).size();
  EXPECT_LE(thorough, quick);
  uLongf zsize = compressBound(uLong(in.size()));
  std::vector<uint8_t> z(zsize);
  ASSERT_EQ(compress2(z.data(), &zsize, in.data(), uLong(in.size()), 9), Z_OK);
  EXPECT_LT(thorough + 6, size_t(zsize));  // zlib adds 6 bytes of framing
}

// Where the priced passes settle, passes from shuffled counts find smaller blocks: on a
// screenshot's scanlines by about 0.3 %. They keep the stream whole and the output a function of
// input and effort.
TEST(DeflateEncoder, PerturbedPassesFindSmallerBlocks) {
  const std::vector<uint8_t> in = corpus_scanlines("bench/png/screenshot-color-camera.png");
  DeflateEffort effort = deflate_effort_for(7, 1);
  ASSERT_EQ(effort.perturbed_passes, 0u);
  std::vector<uint8_t> settled;
  deflate_encode(settled, in.data(), in.size(), effort);
  effort.perturbed_passes = 20;
  std::vector<uint8_t> perturbed;
  deflate_encode(perturbed, in.data(), in.size(), effort);
  EXPECT_LT(perturbed.size() + perturbed.size() / 1000, settled.size());
  std::vector<uint8_t> back;
  ASSERT_TRUE(testsupport::raw_inflate(perturbed, in.size(), back));
  EXPECT_EQ(back, in);
  std::vector<uint8_t> again;
  effort.threads = 2;
  deflate_encode(again, in.data(), in.size(), effort);
  EXPECT_EQ(again, perturbed);
}

TEST(HuffmanLengths, SkewedCountsStayWithinTheLimitAndFillTheCode) {
  // Fibonacci counts make an unlimited Huffman tree as deep as it can get.
  std::vector<uint32_t> freq(30);
  freq[0] = 1;
  freq[1] = 1;
  for (size_t i = 2; i < freq.size(); ++i) freq[i] = freq[i - 1] + freq[i - 2];
  for (int limit : {7, 15}) {
    std::vector<uint8_t> lengths(freq.size());
    deflater::huffman_lengths(freq.data(), int(freq.size()), limit, lengths.data());
    double kraft = 0;
    for (uint8_t l : lengths) {
      ASSERT_GE(l, 1);
      ASSERT_LE(l, limit);
      kraft += 1.0 / double(1u << l);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << limit;
    // More frequent symbols never get longer codes.
    for (size_t i = 1; i < freq.size(); ++i) EXPECT_LE(lengths[i], lengths[i - 1]) << limit;
  }
  const uint32_t one[3] = {0, 5, 0};
  uint8_t lengths[3];
  deflater::huffman_lengths(one, 3, 15, lengths);
  EXPECT_EQ(lengths[0], 0);
  EXPECT_EQ(lengths[1], 1);
  EXPECT_EQ(lengths[2], 0);
}

}  // namespace
