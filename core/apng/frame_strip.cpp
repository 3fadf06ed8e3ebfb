/*
 * Turns decoded RGBA frames into one tall PNG and a PNG of that shape back into separate frames.
 * On the way out, stack_frame_strip joins the pixels and encode_strip_png deflates them row by row
 * before writing the chunks. On the way back, cut_frame_strip reads the header, then all rows into
 * one buffer, and copies equal slices from it. The colour format may have changed in between, so
 * palette and transparency are taken from the strip, while delays come from the decoded frames.
 */
#include "core/apng/frame_strip.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/apng/apng_chunk_writer.h"
#include "core/engine/job.h"

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Owns one zlib stream for its lifetime; ok records whether deflateEnd is due. Copying is barred
// because two owners would end the same stream.
struct Deflater {
  z_stream z{};
  bool ok = false;
  Deflater() { ok = deflateInit2(&z, 2, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends compressed bytes to out. Without a flush it returns once the input is used up and the
  // buffer was not filled, since a full buffer can mean more output is waiting. With Z_FINISH it
  // loops until zlib reports the stream's end.
  bool run(const uint8_t* data, size_t size, int flush, std::vector<uint8_t>& out) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    uint8_t buffer[65536];
    for (;;) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      const int r = deflate(&z, flush);
      if (r == Z_STREAM_ERROR) return false;
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
      if (flush == Z_FINISH) {
        if (r == Z_STREAM_END) return true;
        continue;
      }
      if (z.avail_in == 0 && z.avail_out != 0) return true;
    }
  }
};

// Reading from memory for libpng.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  // Never passes size, so the subtraction in read_from_memory cannot wrap.
  size_t pos;
};

void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, size_t n) {
  MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->size - reader->pos < n) png_error(png, "short strip");
  std::memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
}

// What the strip's header says once the reading transformations are set.
struct StripHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  int color_type = 0;
  int source_depth = 0;
  size_t rowbytes = 0;
  png_colorp palette = nullptr;
  int palette_size = 0;
  png_bytep trans_alpha = nullptr;
  int trans_count = 0;
  png_color_16p trans_color = nullptr;
};

// libpng errors land in these two; neither has a local with a destructor.
bool read_header(png_structp png, png_infop info, StripHeader* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  const int color_type = png_get_color_type(png, info);
  h->source_depth = png_get_bit_depth(png, info);
  // Packing spreads palette indices to one byte each without changing their values, whereas
  // low-depth grey is scaled up to 0..255.
  if (color_type == PNG_COLOR_TYPE_PALETTE && h->source_depth < 8) png_set_packing(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && h->source_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (h->source_depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->channels = png_get_channels(png, info);
  h->color_type = png_get_color_type(png, info);
  h->rowbytes = png_get_rowbytes(png, info);
  if (png_get_valid(png, info, PNG_INFO_PLTE)) png_get_PLTE(png, info, &h->palette, &h->palette_size);
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_get_tRNS(png, info, &h->trans_alpha, &h->trans_count, &h->trans_color);
  return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
  // A new jump point is needed here: the one set in read_header died when that function returned.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Frees the reader on every return path of cut_frame_strip, including the one where the info
// struct could not be created.
struct ReadHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadHolder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

}  // namespace

bool encode_strip_png(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png) {
  png.clear();
  Deflater deflater;
  if (!deflater.ok) return false;
  std::vector<uint8_t> idat;
  const size_t stride = size_t(width) * 4;
  // The extra leading byte is the row's filter type. It stays 0, meaning no filter, because pixels
  // are copied in from offset 1.
  std::vector<uint8_t> row(stride + 1, 0);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(row.data() + 1, rgba + size_t(y) * stride, stride);
    if (!deflater.run(row.data(), row.size(), Z_NO_FLUSH, idat)) return false;
  }
  if (!deflater.run(nullptr, 0, Z_FINISH, idat)) return false;
  ApngChunkWriter writer(png);
  writer.write_signature();
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // Bit depth 8, colour type 6 (RGBA), then default compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  writer.write_chunk("IHDR", ihdr.data(), ihdr.size());
  writer.write_chunk("IDAT", idat.data(), idat.size());
  writer.write_chunk("IEND", nullptr, 0);
  return true;
}

bool stack_frame_strip(const std::vector<ApngFrame>& frames, Job& job, std::vector<uint8_t>& png) {
  if (frames.empty()) return false;
  const uint32_t width = frames.front().width;
  const uint32_t height = frames.front().height;
  std::vector<uint8_t> stacked;
  stacked.reserve(size_t(width) * height * 4 * frames.size());
  // The first frame's size stands for all, so each rgba must hold width * height * 4 bytes. Three
  // frames of 10 by 4 make a strip 12 rows high with a pixel_count of 120.
  for (const ApngFrame& f : frames) stacked.insert(stacked.end(), f.rgba.begin(), f.rgba.end());
  const uint32_t strip_height = uint32_t(height * frames.size());
  if (!encode_strip_png(stacked.data(), width, strip_height, png)) return false;
  job.width = width;
  job.height = strip_height;
  job.pixel_count = width * strip_height;
  return true;
}

bool cut_frame_strip(const std::vector<uint8_t>& bytes, size_t count, uint32_t canvas_height,
                     const std::vector<ApngFrame>& decoded, std::vector<FrameImage>& frames) {
  frames.clear();
  if (count == 0 || decoded.size() < count || bytes.size() < 8 ||
      std::memcmp(bytes.data(), kSignature, 8) != 0)
    return false;
  ReadHolder holder;
  holder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
  if (!holder.png) return false;
  holder.info = png_create_info_struct(holder.png);
  if (!holder.info) return false;
  MemoryReader reader{bytes.data(), bytes.size(), 0};
  png_set_read_fn(holder.png, &reader, read_from_memory);
  StripHeader h;
  if (!read_header(holder.png, holder.info, &h)) return false;
  // Besides the even split into frames, this demands one byte a sample, which the slicing below
  // relies on.
  if (h.height % count != 0 || h.rowbytes != size_t(h.width) * h.channels) return false;
  std::vector<uint8_t> pixels(h.rowbytes * h.height);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = pixels.data() + size_t(y) * h.rowbytes;
  if (!read_rows(holder.png, holder.info, rows.data())) return false;

  std::vector<uint8_t> palette;
  for (int i = 0; i < h.palette_size; ++i)
    palette.insert(palette.end(), {h.palette[i].red, h.palette[i].green, h.palette[i].blue});
  std::vector<uint8_t> trns;
  if (h.color_type == PNG_COLOR_TYPE_PALETTE && h.trans_alpha) {
    trns.assign(h.trans_alpha, h.trans_alpha + h.trans_count);
  } else if (h.trans_color && h.color_type == PNG_COLOR_TYPE_GRAY) {
    // Grey widened from a low bit depth: the key is widened with the samples.
    unsigned key = h.trans_color->gray;
    // A 2-bit key of 2 becomes 2 * 85 = 170, the value its pixels now have.
    if (h.source_depth < 8) key = key * (255u / ((1u << h.source_depth) - 1));
    trns = {0, uint8_t(key)};
  } else if (h.trans_color && h.color_type == PNG_COLOR_TYPE_RGB) {
    trns = {0, uint8_t(h.trans_color->red), 0, uint8_t(h.trans_color->green), 0,
            uint8_t(h.trans_color->blue)};
  }

  // A slot in the strip can be taller than the canvas; its surplus bottom rows are dropped. With
  // 40 rows, two frames and a canvas height of 15, slices start 20 rows apart and keep 15.
  const uint32_t frame_height = std::min<uint32_t>(canvas_height, uint32_t(h.height / count));
  const size_t frame_bytes = h.rowbytes * frame_height;
  const size_t step = h.rowbytes * (h.height / count);
  frames.resize(count);
  for (size_t i = 0; i < count; ++i) {
    FrameImage& f = frames[i];
    f.width = h.width;
    f.height = frame_height;
    f.channels = uint8_t(h.channels);
    f.color_type = uint8_t(h.color_type);
    f.palette = palette;
    f.trns = trns;
    f.delay_num = decoded[i].delay_num;
    f.delay_den = decoded[i].delay_den;
    f.pixels.assign(pixels.begin() + long(i * step), pixels.begin() + long(i * step + frame_bytes));
  }
  return true;
}
