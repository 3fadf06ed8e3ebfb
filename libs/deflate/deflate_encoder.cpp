#include "libs/deflate/deflate_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "libs/deflate/bit_writer.h"
#include "libs/deflate/block_writer.h"
#include "libs/deflate/cost_model.h"
#include "libs/deflate/deadline.h"
#include "libs/deflate/match_primitives.h"
#include "libs/deflate/optimal_parse.h"
#include "libs/deflate/perturbed_counts.h"

namespace deflater {

namespace {

// Input bytes per window: its matches and parse tables stay at about 20 bytes per input byte.
constexpr size_t kWindowBytes = 512 * 1024;
// Smallest window worth a thread of its own. Each window starts a block with its own header and
// learns its prices afresh: on a small, highly compressible image a second window cost 3 % of the
// stream (27 bytes of 780), so inputs under two such windows stay in one.
constexpr size_t kMinThreadWindow = 256 * 1024;

struct WindowResult {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  bool byte_aligned = false;  // holds stored blocks, so it must start on a byte boundary
};

struct Block {
  size_t first = 0;  // input offset of the block
  size_t bytes = 0;
  LzSymbols symbols;
  Histogram hist;
  size_t bits = 0;
};

// The parse passes of one block, each priced by the counts of the one before; keeps the smallest.
void optimise_block(const uint8_t* in, size_t window_start, const MatchFinder& finder, OptimalParser& parser,
                    const DeflateEffort& effort, Block& block) {
  const unsigned iterations = effort.iterations;
  const unsigned patience = effort.patience;
  const unsigned long_match = effort.long_match;
  const uint64_t deadline_ns = effort.deadline_ns;
  CostModel model;
  LzSymbols candidate;
  Histogram current;
  // One parse pass priced by `model`: its counts land in `current`, and the block keeps the parse
  // when it is smaller. A pass the deadline cuts short returns kCutShort and leaves the block with
  // the best parse it had.
  constexpr size_t kCutShort = SIZE_MAX;
  auto pass = [&]() -> size_t {
    if (std::isinf(parser.parse(in, window_start, finder, block.first, block.first + block.bytes, model, long_match,
                                candidate, deadline_ns)))
      return kCutShort;
    current.clear();
    current.add(candidate.data(), candidate.size());
    const size_t bits = best_block_bits(current, block.bytes);
    if (bits < block.bits) {
      block.bits = bits;
      block.hist = current;
      block.symbols.swap(candidate);
    }
    return bits;
  };
  // Two chains of passes: prices from information content, then from code lengths, each started
  // from the best parse so far; the smallest block wins.
  for (int chain = 0; chain < 2; ++chain) {
    current = block.hist;
    size_t stale = 0;
    for (unsigned it = 0; it < iterations; ++it) {
      if (past_deadline(deadline_ns)) return;
      if (chain == 0) {
        costs_from_histogram(current, model);
      } else {
        costs_from_code_lengths(current, model);
      }
      const size_t best = block.bits;
      const size_t bits = pass();
      if (bits == kCutShort) return;
      if (bits < best) {
        stale = 0;
      } else if (++stale >= patience) {
        break;
      }
    }
  }
  // Where the passes above settled, the counts reproduce their own parse. Shuffled counts move the
  // parse elsewhere, and the passes that follow them often find a smaller block (photographs:
  // a fifth to a third of a per cent).
  CountShuffler shuffler;
  Histogram stats = block.hist;
  size_t previous_bits = block.bits;
  for (unsigned it = 0; it < effort.perturbed_passes; ++it) {
    if (past_deadline(deadline_ns)) return;
    costs_from_histogram(stats, model);
    const size_t bits = pass();
    if (bits == kCutShort) return;
    if (bits >= previous_bits) {
      stats = block.hist;
      shuffler.perturb(stats);
    } else {
      stats = current;
    }
    previous_bits = bits;
  }
}

// The match tables and parse arrays of one worker, kept from window to window: fresh ones for
// every window cost a page fault per page each time.
struct WindowTools {
  MatchFinder finder;
  OptimalParser parser;
  std::vector<uint32_t> quick_head;
  std::vector<uint32_t> quick_prev;
};

constexpr int kQuickHashBits = 16;
constexpr uint32_t kQuickNone = UINT32_MAX;
constexpr unsigned kQuickChain = 8;  // positions looked at per position, newest first

// A window begun after the deadline: a greedy parse that takes the longest of the last few
// positions with the same three bytes, and one block. It costs a few per cent of the full search,
// so the windows the deadline finds unbegun end in about the time of a quick encode.
void encode_window_quickly(const uint8_t* in, size_t start, size_t end, bool final, WindowTools& tools,
                           WindowResult& result) {
  std::vector<uint32_t>& head = tools.quick_head;
  std::vector<uint32_t>& prev = tools.quick_prev;
  head.assign(size_t(1) << kQuickHashBits, kQuickNone);
  prev.assign(size_t(kWindow), kQuickNone);
  const size_t base = start > size_t(kWindow) ? start - kWindow : 0;
  // Positions are kept relative to base so that they fit 32 bits.
  auto insert = [&](size_t pos) {
    const uint32_t h = hash3<kQuickHashBits>(in + pos);
    const uint32_t rel = uint32_t(pos - base);
    prev[rel & (kWindow - 1)] = head[h];
    head[h] = rel;
  };
  for (size_t pos = base; pos < start && pos + kMinMatch <= end; ++pos) insert(pos);
  LzSymbols symbols;
  symbols.reserve((end - start) / 2);
  size_t pos = start;
  while (pos < end) {
    unsigned best = 0;
    size_t best_distance = 0;
    if (end - pos >= size_t(kMinMatch)) {
      const unsigned limit = unsigned(std::min<size_t>(end - pos, kMaxMatch));
      uint32_t cand = head[hash3<kQuickHashBits>(in + pos)];
      for (unsigned look = 0; look < kQuickChain && cand != kQuickNone; ++look) {
        const size_t from = base + cand;
        const size_t distance = pos - from;
        if (distance == 0 || distance > size_t(kWindow)) break;
        const unsigned len = common_length(in + pos, in + from, limit);
        if (len > best) {
          best = len;
          best_distance = distance;
          if (len == limit) break;
        }
        const uint32_t next = prev[cand & (kWindow - 1)];
        if (next == kQuickNone || next >= cand) break;  // older positions only
        cand = next;
      }
      insert(pos);
    }
    if (best >= unsigned(kMinMatch)) {
      symbols.push_back(LzSymbol{uint16_t(best), uint16_t(best_distance)});
      for (size_t k = pos + 1; k < pos + best && k + kMinMatch <= end; ++k) insert(k);
      pos += best;
      continue;
    }
    symbols.push_back(LzSymbol{uint16_t(in[pos]), 0});
    ++pos;
  }
  BitWriter writer;
  result.byte_aligned = write_block(writer, symbols.data(), symbols.size(), in + start, end - start, final);
  result.bits = writer.bit_count();
  result.bytes = writer.finish();
}

void encode_window(const uint8_t* in, size_t start, size_t end, bool final, const DeflateEffort& planned,
                   WindowTools& tools, WindowResult& result) {
  const DeflateEffort& effort = planned;
  if (past_deadline(effort.deadline_ns)) return encode_window_quickly(in, start, end, final, tools, result);
  MatchFinder& finder = tools.finder;
  finder.find(in, start, end, effort.search, effort.deadline_ns);
  OptimalParser& parser = tools.parser;
  CostModel model;
  fixed_costs(model);
  // Literals priced by the byte counts of the window from the start: filtered image rows are
  // mostly small values, which the fixed code prices as high as any other byte.
  Histogram bytes;
  for (size_t i = start; i < end; ++i) ++bytes.litlen[in[i]];
  CostModel literal_model;
  costs_from_histogram(bytes, literal_model);
  std::copy(literal_model.literal, literal_model.literal + 256, model.literal);
  LzSymbols whole;
  parser.parse(in, start, finder, start, end, model, effort.long_match, whole);
  Histogram hist;
  hist.add(whole.data(), whole.size());
  costs_from_histogram(hist, model);
  // The second pass, priced by the first, stops at the deadline; the first pass's parse then stands.
  parser.parse(in, start, finder, start, end, model, effort.long_match, whole, effort.deadline_ns);

  std::vector<size_t> cuts = split_points(whole, effort.split);
  cuts.push_back(whole.size());
  std::vector<Block> blocks;
  size_t sym = 0;
  size_t pos = start;
  for (const size_t cut : cuts) {
    Block b;
    b.first = pos;
    b.symbols.assign(whole.begin() + long(sym), whole.begin() + long(cut));
    for (const LzSymbol& s : b.symbols) b.bytes += symbol_bytes(s);
    b.hist.add(b.symbols.data(), b.symbols.size());
    b.bits = best_block_bits(b.hist, b.bytes);
    pos += b.bytes;
    sym = cut;
    blocks.push_back(std::move(b));
  }
  LzSymbols().swap(whole);
  for (Block& b : blocks) optimise_block(in, start, finder, parser, effort, b);

  // Neighbours whose final parses code smaller together are joined.
  std::vector<Block> joined;
  for (Block& b : blocks) {
    if (!joined.empty()) {
      Block& a = joined.back();
      Histogram both = a.hist;
      both.add(b.hist);
      const size_t bits = best_block_bits(both, a.bytes + b.bytes);
      if (bits < a.bits + b.bits) {
        a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
        a.hist = both;
        a.bytes += b.bytes;
        a.bits = bits;
        continue;
      }
    }
    joined.push_back(std::move(b));
  }

  BitWriter writer;
  for (size_t i = 0; i < joined.size(); ++i) {
    const Block& b = joined[i];
    if (write_block(writer, b.symbols.data(), b.symbols.size(), in + b.first, b.bytes,
                    final && i + 1 == joined.size()))
      result.byte_aligned = true;
  }
  result.bits = writer.bit_count();
  result.bytes = writer.finish();
}

}  // namespace

}  // namespace deflater

void deflate_encode(std::vector<uint8_t>& out, const uint8_t* in, size_t n, const DeflateEffort& effort) {
  using namespace deflater;
  size_t windows = std::max<size_t>(1, (n + kWindowBytes - 1) / kWindowBytes);
  const size_t threads = std::max(1u, effort.threads);
  if (windows < threads) windows = std::max(windows, std::min(threads, n / kMinThreadWindow));
  std::vector<WindowResult> results(windows);
  auto bounds = [&](size_t i) { return n * i / windows; };
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(std::min(threads, windows));
  auto work = [&](size_t worker) {
    try {
      WindowTools tools;
      for (size_t i = next++; i < windows; i = next++)
        encode_window(in, bounds(i), bounds(i + 1), i + 1 == windows, effort, tools, results[i]);
    } catch (...) {
      errors[worker] = std::current_exception();
      next = windows;
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < errors.size(); ++t) {
    // Without another thread the windows still get done, by fewer workers.
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);

  unsigned used = 0;
  for (const WindowResult& r : results) {
    if (r.byte_aligned && used != 0) {
      // An empty stored block brings the stream to the byte boundary the window was written for.
      const uint8_t zero = 0;
      append_bit_stream(out, used, &zero, 3);
      if (used) append_bit_stream(out, used, &zero, 8 - used);
      const uint8_t lengths[4] = {0, 0, 0xFF, 0xFF};
      append_bit_stream(out, used, lengths, 32);
    }
    append_bit_stream(out, used, r.bytes.data(), r.bits);
  }
}

DeflateEffort deflate_effort_for(unsigned strength, unsigned threads) {
  DeflateEffort e;
  strength = std::clamp(strength, 1u, 9u);
  static constexpr unsigned kChain[10] = {0, 16, 32, 64, 128, 256, 384, 512, 768, 1024};
  static constexpr unsigned kIterations[10] = {0, 1, 2, 3, 4, 6, 8, 10, 15, 25};
  static constexpr unsigned kPatience[10] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 5};
  static constexpr unsigned kPerturbed[10] = {0, 0, 0, 0, 0, 0, 0, 0, 20, 30};
  e.search.max_chain = kChain[strength];
  e.iterations = kIterations[strength];
  e.patience = kPatience[strength];
  e.perturbed_passes = kPerturbed[strength];
  e.threads = threads;
  return e;
}
