/*
 * Moves PNG bytes and pixels between vectors and the kit's C-style buffers, and reads row filter
 * types back out of a finished stream. decode_png inspects the header first, because the inflate
 * hook needs the image size and an output bound before lodepng_decode starts. encode_pixels checks
 * that there are enough pixels and passes on to encode_png. extract_row_filters walks the chunks
 * itself, inflates the joined IDAT data and picks the first byte of each row.
 */
#include "libs/png_encoder/encoder_entries.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "libs/png_encoder/adam7.h"
#include "libs/png_encoder/inflate_hook.h"

namespace {

// Bytes of filtered scanlines (a filter byte per row) of an image, passes summed when interlaced;
// SIZE_MAX when that does not fit.
size_t filtered_size(unsigned width, unsigned height, unsigned bpp, bool interlaced) {
  // Saturates instead of wrapping. A row 5 pixels wide at 1 bpp takes (5 + 7) / 8 = 1 byte plus
  // the filter byte, so 2.
  auto rows = [bpp](unsigned w, unsigned h) -> uint64_t {
    const uint64_t stride = (static_cast<uint64_t>(w) * bpp + 7) / 8 + 1;
    return stride > UINT64_MAX / (h ? h : 1) ? UINT64_MAX : stride * h;
  };
  uint64_t total = 0;
  if (!interlaced) {
    total = rows(width, height);
  } else {
    for (unsigned p = 0; p < 7; ++p) {
      unsigned pw, ph;
      adam7::pass_size(p, width, height, &pw, &ph);
      // A pass without columns stores no rows at all, not even filter bytes.
      if (pw == 0) continue;
      const uint64_t pass = rows(pw, ph);
      total = pass > UINT64_MAX - total ? UINT64_MAX : total + pass;
    }
  }
  return total > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(total);
}

}  // namespace

unsigned decode_png(std::vector<uint8_t>& pixels, const uint8_t* png, size_t png_size,
                    EncoderState& state, unsigned& width, unsigned& height) {
  unsigned w = 0, h = 0;
  size_t max_output = 0;
  {
    // The inflate hook sizes its output from the header; read it with a scratch state so that
    // the caller's state only sees the real decode.
    lodepng::State probe;
    if (unsigned err = lodepng_inspect(&w, &h, &probe, png, png_size)) return err;
    max_output = filtered_size(w, h, lodepng_get_bpp(&probe.info_png.color),
                               probe.info_png.interlace_method != 0);
  }
  InflateContext ctx;
  ctx.width = w;
  ctx.height = h;
  LodePNGDecompressSettings& z = state.decoder.zlibsettings;
  ctx.image_settings = &z;
  // ctx lives on this stack frame, so the caller's settings must be put back before returning or
  // state would keep a dangling pointer.
  const LodePNGDecompressSettings saved = z;
  z.custom_zlib = inflate_hook;
  z.custom_context = &ctx;
  // Image data beyond what the header calls for can never decode; the hook stops there. The kit
  // gives ICC profiles and texts their own bounds.
  z.max_output_size = max_output;
  unsigned char* out = nullptr;
  unsigned err = lodepng_decode(&out, &w, &h, &state, png, png_size);
  z = saved;
  // The kit reports any failure of a custom zlib step as 110; give the hook's own status.
  if (err == 110 && ctx.last_status) err = ctx.last_status;
  // Written after the 110 is replaced, so that state.error and the return value agree.
  state.error = err;
  if (err) {
    std::free(out);
    return err;
  }
  const size_t size = lodepng_get_raw_size(w, h, &state.info_raw);
  pixels.insert(pixels.end(), out, out + size);
  std::free(out);
  // Set only on success; after a decoding error the caller's size and pixels are unchanged.
  width = w;
  height = h;
  return 0;
}

unsigned decode_png(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& png,
                    EncoderState& state, unsigned& width, unsigned& height) {
  return decode_png(pixels, png.data(), png.size(), state, width, height);
}

namespace {

// Pixels deduces to a const or a mutable vector, so pixels.data() hands encode_png the matching
// pointer type.
template <typename Pixels>
unsigned encode_into(std::vector<uint8_t>& out, Pixels& pixels, unsigned width, unsigned height,
                     EncoderState& state, const PaletteOrderParams& params) {
  // Widened before multiplying: 65536 x 65536 pixels would wrap to 0 in 32 bits.
  const uint64_t bits = static_cast<uint64_t>(width) * height * lodepng_get_bpp(&state.info_raw);
  if (pixels.size() < (bits + 7) / 8) {
    state.error = 84;
    return 84;
  }
  uint8_t* png = nullptr;
  size_t size = 0;
  const unsigned err = encode_png(&png, &size, pixels.data(), width, height, state, params);
  if (!err) out.insert(out.end(), png, png + size);
  // Runs on failure too; free accepts the null pointer that png starts as.
  std::free(png);
  return err;
}

}  // namespace

unsigned encode_pixels(std::vector<uint8_t>& out, std::vector<uint8_t>& pixels, unsigned width,
                       unsigned height, EncoderState& state, const PaletteOrderParams& params) {
  return encode_into(out, pixels, width, height, state, params);
}

unsigned encode_pixels(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels,
                       unsigned width, unsigned height, EncoderState& state,
                       const PaletteOrderParams& params) {
  return encode_into(out, pixels, width, height, state, params);
}

namespace {

uint32_t read_u32(const uint8_t* p) {
  // Bytes are widened before shifting, since a promoted int could overflow at << 24.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool is_chunk_type(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'))) return false;
  return true;
}

}  // namespace

unsigned extract_row_filters(const std::vector<uint8_t>& png, unsigned n,
                             std::vector<uint8_t>& filters) {
  lodepng::State state;
  unsigned w = 0, h = 0;
  if (unsigned err = lodepng_inspect(&w, &h, &state, png.data(), png.size())) return err;
  std::vector<uint8_t> idat;
  const size_t total = png.size();
  // Skips the 8-byte PNG signature, which lodepng_inspect has already checked.
  size_t pos = 8;
  while (pos + 8 <= total) {
    const uint64_t length = read_u32(&png[pos]);
    if (!is_chunk_type(&png[pos + 4])) return 1;
    // A chunk takes 12 bytes besides its data: length, type and CRC. The 64-bit length keeps the
    // sum from wrapping.
    if (length > total || pos + 12 + length > total) return 1;
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0)
      idat.insert(idat.end(), png.begin() + pos + 8, png.begin() + pos + 8 + length);
    const size_t next = pos + 12 + static_cast<size_t>(length);
    if (next <= pos) return 1;
    if (next + 8 > total) break;  // too close to the end for another chunk
    pos = next;
  }
  unsigned char* raw = nullptr;
  size_t raw_size = 0;
  LodePNGDecompressSettings zs;
  lodepng_decompress_settings_init(&zs);
  const unsigned err = lodepng_zlib_decompress(&raw, &raw_size, idat.data(), idat.size(), &zs);
  // Frees raw on every return below, including the error ones.
  std::unique_ptr<unsigned char, void (*)(void*)> guard(raw, std::free);
  if (err) return err;

  const unsigned bpp = lodepng_get_bpp(&state.info_png.color);
  std::vector<std::vector<uint8_t>> lists;
  auto take_pass = [&](unsigned pw, unsigned ph, size_t& offset) -> bool {
    std::vector<uint8_t> list;
    const size_t stride = (static_cast<size_t>(pw) * bpp + 7) / 8 + 1;
    for (unsigned y = 0; y < ph; ++y) {
      // Only the filter byte has to be present; the rest of the row is skipped unread.
      if (offset >= raw_size) return false;
      list.push_back(raw[offset]);
      offset += stride;
    }
    lists.push_back(std::move(list));
    return true;
  };
  size_t offset = 0;
  if (state.info_png.interlace_method == 0) {
    if (!take_pass(w, h, offset)) return 1;
  } else {
    for (unsigned p = 0; p < 7; ++p) {
      unsigned pw, ph;
      adam7::pass_size(p, w, h, &pw, &ph);
      if (pw == 0) {
        // The empty list keeps positions in step with pass numbers, which the lookup of lists 5
        // and 6 relies on.
        lists.emplace_back();
        continue;
      }
      if (!take_pass(pw, ph, offset)) return 1;
    }
  }
  size_t filled = 0;
  for (const std::vector<uint8_t>& l : lists) filled += l.empty() ? 0 : 1;
  // When a single list holds rows, it is taken whole and n plays no part.
  if (lists.size() == 1 || filled == 1) {
    for (std::vector<uint8_t>& l : lists)
      if (!l.empty() || lists.size() == 1) filters.swap(l);
    return 0;
  }
  // The sixth and seventh passes cover the even and the odd image rows.
  std::vector<uint8_t> result(n, 0);
  // Row 5 is odd, so it comes from lists[6][2]. In an image one pixel wide and several high the
  // sixth pass is empty, and even rows keep type 0.
  for (unsigned i = 0; i < n; ++i) {
    const std::vector<uint8_t>& src = lists[i % 2 == 0 ? 5 : 6];
    if (i / 2 < src.size()) result[i] = src[i / 2];
  }
  filters.swap(result);
  return 0;
}
