#include "libs/png_encoder/backends/zopfli_parallel.h"

#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <cstdlib>
#include <thread>

// Level and flag mapping:
//   level 1      -> no block splitting (one block per master block)
//   level 2..6   -> Zopfli's default splitting (at most 15 blocks per master block)
//   level 7+     -> unlimited splitting (suits grey and palette data with sharp changes)
//   iterations   -> Zopfli's numiterations (at least 1)
//   threads      -> the input is cut into that many equal ranges (at least 64 KiB each), each
//                   compressed by its own thread with Zopfli's full method (block splitting
//                   included), seeing the input before it as history; 1 = Zopfli's serial path
//   flag         -> accepted and passed through; it changes nothing in this back end.

namespace {

// Zopfli's own master block: its block splitter keeps per-symbol tables of the whole range.
constexpr size_t kMasterBlock = 1000000;
// Smallest range worth a thread of its own.
constexpr size_t kMinRange = 64 * 1024;

ZopfliOptions options_for(const ZopfliParams& p) {
  ZopfliOptions o;
  ZopfliInitOptions(&o);
  o.numiterations = p.iterations ? static_cast<int>(p.iterations) : 1;
  o.blocksplitting = p.level <= 1 ? 0 : 1;
  o.blocksplittingmax = p.level >= 7 ? 0 : 15;
  return o;
}

// Zopfli returns its output in a buffer the caller frees; the range owns it.
struct Range {
  size_t start = 0;
  size_t end = 0;
  unsigned char* data = nullptr;
  size_t size = 0;
  unsigned char bp = 0;  // bits used in the last byte, 0 = full

  Range() = default;
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;
  ~Range() { std::free(data); }
};

// Compresses [start, end) master block by master block, as Zopfli's whole-buffer call does.
void compress_range(const ZopfliOptions& options, const uint8_t* in, Range& r, bool final) {
  for (size_t i = r.start; i < r.end; i += kMasterBlock) {
    const size_t e = i + kMasterBlock < r.end ? i + kMasterBlock : r.end;
    ZopfliDeflatePart(&options, 2, final && e == r.end, in, i, e, &r.bp, &r.data, &r.size);
  }
}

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

// An empty non-final stored block: brings the stream to a byte boundary, where a range
// compressed on its own believes it starts (its stored blocks are aligned to that).
void align_with_empty_block(std::vector<uint8_t>& out, unsigned& used) {
  const unsigned char header = 0;
  append_bits(out, used, &header, 3);
  used = 0;
  const unsigned char lengths[4] = {0, 0, 0xFF, 0xFF};
  out.insert(out.end(), lengths, lengths + 4);
}

}  // namespace

void zopfli_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n,
                    const ZopfliParams& params) {
  const ZopfliOptions options = options_for(params);
  size_t count = params.threads ? params.threads : 1;
  if (count > n / kMinRange) count = n / kMinRange;
  if (count <= 1) {
    Range whole;
    ZopfliDeflate(&options, 2, 1, in, n, &whole.bp, &whole.data, &whole.size);
    out.insert(out.end(), whole.data, whole.data + whole.size);
    return;
  }
  std::vector<Range> ranges(count);
  for (size_t i = 0; i < count; ++i) {
    ranges[i].start = n * i / count;
    ranges[i].end = n * (i + 1) / count;
  }
  std::vector<std::thread> threads;
  for (size_t i = 1; i < count; ++i)
    threads.emplace_back(compress_range, std::cref(options), in, std::ref(ranges[i]),
                         i + 1 == count);
  compress_range(options, in, ranges[0], false);
  for (std::thread& t : threads) t.join();
  unsigned used = 0;
  for (size_t i = 0; i < count; ++i) {
    Range& r = ranges[i];
    if (used != 0) align_with_empty_block(out, used);
    append_bits(out, used, r.data, r.size * 8 - (r.bp ? 8 - r.bp : 0));
  }
}
