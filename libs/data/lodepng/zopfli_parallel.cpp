#include "libs/data/lodepng/zopfli_parallel.h"

#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>
extern "C" {
#include <zopfli/blocksplitter.h>
}

#include <atomic>
#include <cstdlib>
#include <thread>

// Level and flag mapping:
//   level 1      -> no block splitting (one block per master block)
//   level 2..6   -> Zopfli's default splitting (at most 15 blocks per master block)
//   level 7+     -> unlimited splitting (suits grey and palette data with sharp changes)
//   iterations   -> Zopfli's numiterations (at least 1)
//   threads      -> worker threads for the block-parallel path (1 = Zopfli's own serial path)
//   flag         -> accepted and passed through; it changes nothing in this back end.

namespace {

// Zopfli's own master block: its block splitter keeps per-symbol tables of the whole range.
constexpr size_t kMasterBlock = 1000000;
// Below this a single thread is as fast as starting several.
constexpr size_t kParallelMinimum = 64 * 1024;

ZopfliOptions options_for(const ZopfliParams& p) {
  ZopfliOptions o;
  ZopfliInitOptions(&o);
  o.numiterations = p.iterations ? static_cast<int>(p.iterations) : 1;
  o.blocksplitting = p.level <= 1 ? 0 : 1;
  o.blocksplittingmax = p.level >= 7 ? 0 : 15;
  return o;
}

struct Piece {
  size_t start = 0;
  size_t end = 0;
  unsigned char* data = nullptr;
  size_t size = 0;
  unsigned char bp = 0;  // bits used in the last byte, 0 = full
};

// Appends `bits` bits of `src` (LSB first) to a bit stream whose last byte holds `used` bits.
void append_bits(std::vector<uint8_t>& out, unsigned& used, const unsigned char* src,
                 size_t bits) {
  if (used == 0) {
    out.insert(out.end(), src, src + (bits + 7) / 8);
    used = static_cast<unsigned>(bits % 8);
    return;
  }
  const size_t full = bits / 8;
  for (size_t i = 0; i < full; ++i) {
    out.back() = static_cast<uint8_t>(out.back() | (src[i] << used));
    out.push_back(static_cast<uint8_t>(src[i] >> (8 - used)));
  }
  const unsigned rest = static_cast<unsigned>(bits % 8);
  if (rest) {
    const unsigned v = src[full] & ((1u << rest) - 1u);
    out.back() = static_cast<uint8_t>(out.back() | (v << used));
    if (used + rest > 8) out.push_back(static_cast<uint8_t>(v >> (8 - used)));
  }
  used = (used + rest) % 8;
}

// Stored blocks are byte-aligned relative to the stream, which a piece compressed on its own
// cannot know; such pieces are written here at their real position.
void append_stored(std::vector<uint8_t>& out, unsigned& used, const uint8_t* in, size_t n,
                   bool final) {
  size_t pos = 0;
  do {
    const size_t len = n - pos > 65535 ? 65535 : n - pos;
    const unsigned char header = (final && pos + len == n) ? 1 : 0;
    append_bits(out, used, &header, 3);
    used = 0;  // the rest of the byte stays zero padding
    const unsigned char lengths[4] = {static_cast<unsigned char>(len),
                                      static_cast<unsigned char>(len >> 8),
                                      static_cast<unsigned char>(~len),
                                      static_cast<unsigned char>(~len >> 8)};
    out.insert(out.end(), lengths, lengths + 4);
    out.insert(out.end(), in + pos, in + pos + len);
    pos += len;
  } while (pos < n);
}

}  // namespace

void zopfli_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n,
                    const ZopfliParams& params) {
  const ZopfliOptions options = options_for(params);
  if (params.threads <= 1 || n < kParallelMinimum) {
    unsigned char bp = 0;
    unsigned char* data = nullptr;
    size_t size = 0;
    ZopfliDeflate(&options, 2, 1, in, n, &bp, &data, &size);
    out.insert(out.end(), data, data + size);
    std::free(data);
    return;
  }
  // Block boundaries as Zopfli would choose them, master block by master block.
  std::vector<Piece> pieces;
  for (size_t begin = 0; begin < n; begin += kMasterBlock) {
    const size_t end = begin + kMasterBlock < n ? begin + kMasterBlock : n;
    size_t* points = nullptr;
    size_t npoints = 0;
    if (options.blocksplitting)
      ZopfliBlockSplit(&options, in, begin, end, static_cast<size_t>(options.blocksplittingmax),
                       &points, &npoints);
    size_t last = begin;
    for (size_t i = 0; i < npoints; ++i) {
      pieces.push_back(Piece{last, points[i]});
      last = points[i];
    }
    pieces.push_back(Piece{last, end});
    std::free(points);
  }
  ZopfliOptions block_options = options;
  block_options.blocksplitting = 0;  // each piece is already one block
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next.fetch_add(1); i < pieces.size(); i = next.fetch_add(1)) {
      Piece& p = pieces[i];
      ZopfliDeflatePart(&block_options, 2, i + 1 == pieces.size(), in, p.start, p.end, &p.bp,
                        &p.data, &p.size);
    }
  };
  const size_t count = params.threads < pieces.size() ? params.threads : pieces.size();
  std::vector<std::thread> threads;
  for (size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  unsigned used = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    Piece& p = pieces[i];
    const bool stored = p.size > 0 && ((p.data[0] >> 1) & 3) == 0;
    if (stored && used != 0) {
      append_stored(out, used, in + p.start, p.end - p.start, i + 1 == pieces.size());
    } else {
      const size_t bits = p.size * 8 - (p.bp ? 8 - p.bp : 0);
      append_bits(out, used, p.data, bits);
    }
    std::free(p.data);
  }
}
