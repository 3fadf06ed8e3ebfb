#include "libs/png_encoder/inflate_hook.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Deflate expands at most about 1032:1; a first step larger than that could never be filled, so a
// header announcing a huge image cannot make the hook allocate memory the data does not justify.
// At least 64 KiB, so that tiny images with large metadata do not grow byte by byte.
size_t first_step(unsigned width, unsigned height, size_t in_size) {
  uint64_t step = static_cast<uint64_t>(width) * height * 4;
  const uint64_t cap = static_cast<uint64_t>(in_size) * 1032 + 65536;
  if (step > cap) step = cap;
  if (step < 65536) step = 65536;
  return static_cast<size_t>(step);
}

struct InflateResult {
  unsigned status = 0;
  unsigned char* data = nullptr;
  size_t size = 0;
};

// The most an image's data can inflate to: 16-bit RGBA, a filter byte per row, Adam7's extra
// rows; plus room for compressed metadata (ICC profiles, text) that the same hook inflates.
// Without an image size (width 0) only the caller's limit applies.
uint64_t output_limit(unsigned width, unsigned height, size_t max_output_size) {
  uint64_t limit = width ? 8ull * width * height + 16ull * height + (16u << 20) : UINT64_MAX;
  if (max_output_size && max_output_size < limit) limit = max_output_size;
  return limit;
}

enum class Checksum { required, skipped, optional };

InflateResult inflate_stream(const unsigned char* in, size_t in_size, unsigned width,
                             unsigned height, Checksum checksum, size_t max_output_size) {
  InflateResult r;
  if (in_size < 2) return r.status = 53, r;
  if ((in[0] * 256u + in[1]) % 31 != 0) return r.status = 24, r;
  if ((in[0] & 15) != 8 || (in[0] >> 4) > 7) return r.status = 25, r;
  if (in[1] & 0x20) return r.status = 26, r;

  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return r.status = 83, r;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  const size_t step = first_step(width, height, in_size);
  // A stream that inflates beyond what the image can hold is hostile or broken; stop early
  // instead of growing the buffer without bound.
  const uint64_t limit = output_limit(width, height, max_output_size);
  size_t cap = step;
  unsigned char* buf = static_cast<unsigned char*>(std::malloc(cap));
  if (!buf) return r.status = 83, r;
  size_t produced = 0;
  const unsigned char* next = in + 2;
  size_t left = in_size - 2;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == cap) {
      // Steps of the image size, or half the buffer when that is more: never quadratic.
      const size_t grow = step > cap / 2 ? step : cap / 2;
      unsigned char* grown = static_cast<unsigned char*>(std::realloc(buf, cap + grow));
      if (!grown) {
        std::free(buf);
        return r.status = 83, r;
      }
      buf = grown;
      cap += grow;
    }
    const size_t room = cap - produced;
    const uInt in_part = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    const uInt out_part = room > (1u << 30) ? (1u << 30) : static_cast<uInt>(room);
    zs.next_in = const_cast<Bytef*>(next);
    zs.avail_in = in_part;
    zs.next_out = buf + produced;
    zs.avail_out = out_part;
    rc = inflate(&zs, Z_NO_FLUSH);
    next += in_part - zs.avail_in;
    left -= in_part - zs.avail_in;
    produced += out_part - zs.avail_out;
    if (produced > limit) {
      std::free(buf);
      return r.status = 95, r;
    }
    if (rc == Z_MEM_ERROR) {
      std::free(buf);
      return r.status = 83, r;
    }
    const bool stalled = rc == Z_BUF_ERROR && left == 0;
    if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || stalled) {
      std::free(buf);
      return r.status = 95, r;
    }
  }
  // An optional checksum may be absent (the stream ends with the deflate data), never wrong.
  if (checksum == Checksum::optional && left == 0) checksum = Checksum::skipped;
  if (checksum != Checksum::skipped) {
    uLong adler = adler32(0L, Z_NULL, 0);
    for (size_t done = 0; done < produced;) {
      const uInt part = produced - done > (1u << 30) ? (1u << 30) : static_cast<uInt>(produced - done);
      adler = adler32(adler, buf + done, part);
      done += part;
    }
    const bool have_trailer = left >= 4;
    const uint32_t stored = have_trailer ? (uint32_t{next[0]} << 24 | uint32_t{next[1]} << 16 |
                                            uint32_t{next[2]} << 8 | uint32_t{next[3]})
                                         : 0;
    if (!have_trailer || stored != static_cast<uint32_t>(adler)) {
      std::free(buf);
      return r.status = 58, r;
    }
  }
  r.data = buf;
  r.size = produced;
  return r;
}

}  // namespace

unsigned inflate_hook(unsigned char** out, size_t* out_size, const unsigned char* in,
                      size_t in_size, const LodePNGDecompressSettings* settings) {
  const InflateContext* ctx =
      settings ? static_cast<const InflateContext*>(settings->custom_context) : nullptr;
  Checksum checksum = Checksum::required;
  if (settings && settings->ignore_adler32) {
    checksum = Checksum::skipped;
  } else if (ctx && ctx->image_settings && settings != ctx->image_settings) {
    checksum = Checksum::optional;
  }
  InflateResult r = inflate_stream(in, in_size, ctx ? ctx->width : 0, ctx ? ctx->height : 0, checksum,
                                   settings ? settings->max_output_size : 0);
  if (r.status) {
    if (ctx) ctx->last_status = r.status;
    return r.status;
  }
  // The kit hands in an empty buffer; replace it.
  std::free(*out);
  *out = r.data;
  *out_size = r.size;
  return 0;
}

unsigned inflate_zlib(std::vector<uint8_t>& out, const uint8_t* in, size_t in_size,
                      unsigned width, unsigned height, bool skip_adler32) {
  InflateResult r =
      inflate_stream(in, in_size, width, height, skip_adler32 ? Checksum::skipped : Checksum::required, 0);
  if (r.status) return r.status;
  out.assign(r.data, r.data + r.size);
  std::free(r.data);
  return 0;
}
