/*
 * Puts frame rows through deflate in two ways: to learn a size, and to produce bytes that are
 * kept. A MeasureSink is used as begin, put for the scanlines, then finish, and both of its zlib
 * streams write over one scratch buffer, since the byte count is the result. A RectCompressor goes
 * by its level: up to 2, libdeflate writes the whole zlib stream; above that, deflate_optimal
 * writes raw deflate and compress wraps it. The sizes from rank come from a separate compressor
 * made on first use.
 */
#include "core/apng/rect_compress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>

#include "libs/png_encoder/backends/deflate_backends.h"

namespace {

constexpr size_t kScratch = 64 * 1024;

// Owns one zlib state. It cannot be copied, as two copies would both call deflateEnd on that
// state, and ok keeps the destructor from ending a stream that was never set up.
struct ZStream {
  z_stream z{};
  bool ok = false;
  explicit ZStream(int strategy) {
    ok = deflateInit2(&z, 2, Z_DEFLATED, 15, 8, strategy) == Z_OK;
  }
  ~ZStream() {
    if (ok) deflateEnd(&z);
  }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
};

}  // namespace

struct MeasureSink::Impl {
  ZStream plain{Z_DEFAULT_STRATEGY};
  ZStream filtered{Z_FILTERED};
  ZStream* active = nullptr;
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kScratch);
  size_t total = 0;

  void run(const uint8_t* data, size_t size, int flush) {
    z_stream& z = active->z;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    for (;;) {
      z.next_out = scratch.data();
      z.avail_out = uInt(scratch.size());
      const int r = deflate(&z, flush);
      total += scratch.size() - z.avail_out;
      if (r == Z_STREAM_ERROR) return;
      // Finishing ends at Z_STREAM_END. Otherwise spare room in the output shows that zlib has
      // taken the input and has nothing more to write yet, while a full buffer may hide more
      // output, so the loop goes round again.
      if (flush == Z_FINISH) {
        if (r == Z_STREAM_END) return;
        continue;
      }
      if (z.avail_in == 0 && z.avail_out != 0) return;
    }
  }
};

MeasureSink::MeasureSink() : impl_(new Impl) {}
MeasureSink::~MeasureSink() = default;
bool MeasureSink::ok() const { return impl_->plain.ok && impl_->filtered.ok; }

// Must come before put, since active starts out null. It does not reset the stream: finish does
// that, so a measurement left without finish would run on into the next one using the same stream.
void MeasureSink::begin(bool filtered) {
  impl_->active = filtered ? &impl_->filtered : &impl_->plain;
  impl_->total = 0;
}

void MeasureSink::put(const uint8_t* row, size_t size) { impl_->run(row, size, Z_NO_FLUSH); }

size_t MeasureSink::finish() {
  impl_->run(nullptr, 0, Z_FINISH);
  deflateReset(&impl_->active->z);
  return impl_->total;
}

struct RectCompressor::Impl {
  unsigned png_level;
  unsigned threads;
  uint64_t deadline_ns;
  libdeflate_compressor* compressor = nullptr;
  libdeflate_compressor* ranker = nullptr;
  std::vector<uint8_t> scratch;
  ~Impl() {
    if (compressor) libdeflate_free_compressor(compressor);
    if (ranker) libdeflate_free_compressor(ranker);
  }
};

RectCompressor::RectCompressor(unsigned png_level, unsigned threads, uint64_t deadline_ns) : impl_(new Impl) {
  impl_->png_level = png_level;
  impl_->deadline_ns = deadline_ns;
  impl_->threads = threads == 0 ? 1 : threads;
  if (png_level <= 2) impl_->compressor = libdeflate_alloc_compressor(libdeflate_level_for_preset(8 + png_level));
}

RectCompressor::~RectCompressor() = default;

bool RectCompressor::is_fast() const { return impl_->png_level <= 2; }

size_t RectCompressor::rank(const std::vector<uint8_t>& raw) {
  // The lazy matcher costs about a twentieth of libdeflate's near-optimal parse, which ranked the
  // frame filterings before; on the bench animations it picks as well (level 3 files came out 58
  // bytes smaller in total) at three quarters of the CPU.
  constexpr int kRankLevel = 7;
  if (!impl_->ranker) impl_->ranker = libdeflate_alloc_compressor(kRankLevel);
  if (!impl_->ranker) return 0;
  impl_->scratch.resize(libdeflate_deflate_compress_bound(impl_->ranker, raw.size()));
  return libdeflate_deflate_compress(impl_->ranker, raw.data(), raw.size(), impl_->scratch.data(),
                                     impl_->scratch.size());
}

unsigned RectCompressor::compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
  out.clear();
  if (impl_->png_level <= 2) {
    if (!impl_->compressor) return 83;
    out.resize(libdeflate_zlib_compress_bound(impl_->compressor, raw.size()));
    const size_t n = libdeflate_zlib_compress(impl_->compressor, raw.data(), raw.size(), out.data(), out.size());
    if (n == 0) return 83;
    out.resize(n);
    return 0;
  }
  // Our own encoder gives a raw deflate stream; the zlib wrapping (32 KiB window, best-compression
  // flag and Adler-32 trailer) is added here.
  OptimalSettings params;
  params.strength = uint8_t(impl_->png_level == 3 ? 5 : 7);
  // The thread count is narrowed to a byte, so without the cap at 255 a count of 256 would turn
  // into 0.
  params.threads = uint8_t(impl_->threads > 255 ? 255 : impl_->threads);
  params.deadline_ns = impl_->deadline_ns;
  LodePNGCompressSettings settings;
  lodepng_compress_settings_init(&settings);
  settings.custom_context = &params;
  unsigned char* deflated = nullptr;
  size_t deflated_size = 0;
  const unsigned status = deflate_optimal(&deflated, &deflated_size, raw.data(), raw.size(), &settings);
  if (status != 0) {
    std::free(deflated);
    return status;
  }
  const uLong adler = adler32(adler32(0L, Z_NULL, 0), raw.data(), uInt(raw.size()));
  out.reserve(deflated_size + 6);
  // Read as one number the two header bytes are 0x78DA, which is 30938 or 31 x 998; zlib requires
  // a multiple of 31 here.
  out.push_back(0x78);
  out.push_back(0xDA);
  out.insert(out.end(), deflated, deflated + deflated_size);
  std::free(deflated);
  // The checksum covers the uncompressed rows and goes out high byte first: 0x11E60398 is written
  // as 11, E6, 03, 98.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
  return 0;
}
