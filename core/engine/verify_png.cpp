/*
 * Decodes a PNG from memory with libpng and, when expected pixels are given, compares the rows
 * with them. Both public checks meet in decode_and_check, which reads the header, then the rows,
 * then the end of the stream. One ReadReport serves the input callback, which advances its
 * position, and the message callbacks, which keep the first text. A libpng error comes back as
 * false from the function that armed setjmp, while a pixel difference is recorded in RowCheck, so
 * the two get different reasons.
 */
#include "core/engine/verify_png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every problem libpng reports lands here; the first message is kept for the reason.
struct ReadReport {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool warned = false;
  char message[160] = {};
};

void note(ReadReport* report, png_const_charp message) {
  if (report->message[0] == 0) std::snprintf(report->message, sizeof report->message, "%s", message);
}

// libpng requires that an error handler does not return. The jump lands in the latest setjmp, so
// each function that calls into the decoder arms its own: a frame that has returned cannot be
// jumped to.
void on_error(png_structp png, png_const_charp message) {
  note(static_cast<ReadReport*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
  auto* report = static_cast<ReadReport*>(png_get_error_ptr(png));
  report->warned = true;
  note(report, message);
}

void read_from_memory(png_structp png, png_bytep out, size_t n) {
  auto* report = static_cast<ReadReport*>(png_get_io_ptr(png));
  // pos never passes size, so the subtraction cannot wrap.
  if (report->size - report->pos < n) png_error(png, "stream ends early");
  std::memcpy(out, report->data + report->pos, n);
  report->pos += n;
}

struct ReadHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadHolder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Ancillary chunks that do not change the pixels libpng returns. They are often copied unchanged
// from the input, so they are skipped unparsed rather than judged.
const png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;  // 8 or 16 after the transformations
  bool interlaced = false;
  size_t rowbytes = 0;
};

// The two libpng frames below hold no locals with destructors, so the long jump skips nothing.
bool read_header(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Turns the errors libpng would otherwise tolerate as warnings into real ones.
  png_set_benign_errors(png, 0);
  // Raises libpng's default limit of a million pixels per side to the largest the format allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Each name takes five bytes with its zero, the last one using the literal's own terminator: 85
  // / 5 = 17 chunks.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              int(sizeof kSkippedChunks / 5));
  png_read_info(png, info);
  // These steps bring palette, grey and transparent-colour images to RGBA; the opaque filler is
  // added only where no alpha exists. They must be set before png_read_update_info, which makes
  // the getters below describe the converted rows.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  h->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->depth = png_get_bit_depth(png, info);
  h->rowbytes = png_get_rowbytes(png, info);
  // A false from here leaves no libpng message, which is when the caller says "unsupported
  // layout".
  return png_get_channels(png, info) == 4 && (h->depth == 8 || h->depth == 16) &&
         h->rowbytes == size_t(h->width) * 4 * (h->depth / 8);
}

// The rows of a lossless check: each decoded row is compared with the expected one as it arrives.
struct RowCheck {
  const ExpectedPixels* expected = nullptr;  // null: decode only
  int depth = 8;
  uint32_t width = 0;
  bool differs = false;
  uint32_t row = 0;
};

inline unsigned sample16(const uint8_t* row, int depth, size_t i) {
  // Widens 8 bits to 16 by repeating the byte: 0x80 * 257 = 0x8080, and 255 becomes 65535.
  return depth == 16 ? (unsigned(row[2 * i]) << 8 | row[2 * i + 1]) : row[i] * 257u;
}

bool same_row(const uint8_t* got, int got_depth, const uint8_t* want, int want_depth, uint32_t width,
              bool opaque) {
  const size_t pixel_bytes = got_depth / 2;
  // A shortcut for identical rows only. Unequal bytes still need the loop, since they may be
  // colours under zero alpha, and opaque mode must not compare the stored alpha.
  if (!opaque && got_depth == want_depth && std::memcmp(got, want, width * pixel_bytes) == 0) return true;
  for (size_t x = 0; x < width; ++x) {
    const size_t s = x * 4;
    const unsigned got_alpha = sample16(got, got_depth, s + 3);
    const unsigned want_alpha = opaque ? 0xFFFFu : sample16(want, want_depth, s + 3);
    if (got_alpha == 0 && want_alpha == 0) continue;
    if (got_alpha != want_alpha) return false;
    for (size_t c = 0; c < 3; ++c)
      if (sample16(got, got_depth, s + c) != sample16(want, want_depth, s + c)) return false;
  }
  return true;
}

void check_row(RowCheck* check, const uint8_t* row, uint32_t y) {
  if (!check->expected || check->differs) return;
  const ExpectedPixels& e = *check->expected;
  // The stride follows the expected depth, which may differ from the decoded one: 10 pixels take
  // 40 bytes at 8 bits, 80 at 16.
  const size_t want_row_bytes = size_t(e.width) * 4 * (e.bit_depth / 8);
  if (!same_row(row, check->depth, e.rgba + want_row_bytes * y, e.bit_depth, check->width, e.opaque)) {
    check->differs = true;
    check->row = y;
  }
}

// Rows one at a time, so no second image is held; stops at the first differing row.
bool read_rows(png_structp png, png_bytep row, png_uint_32 height, RowCheck* check) {
  if (setjmp(png_jmpbuf(png))) return false;
  // A difference ends the loop but still returns true, because decoding itself did not fail.
  for (png_uint_32 y = 0; y < height && !check->differs; ++y) {
    png_read_row(png, row, nullptr);
    check_row(check, row, y);
  }
  return true;
}

// Interlaced images arrive complete only after the last pass.
bool read_interlaced(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool read_end(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

std::string size_words(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

Verdict decode_and_check(const std::vector<uint8_t>& png, uint32_t width, uint32_t height,
                         const ExpectedPixels* expected) {
  // Declared before the holder so that it is destroyed after it: libpng keeps a pointer to it.
  ReadReport report;
  report.data = png.data();
  report.size = png.size();
  ReadHolder holder;
  holder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, on_error, on_warning);
  if (!holder.png) return Verdict::fail("png check: no decoder");
  holder.info = png_create_info_struct(holder.png);
  if (!holder.info) return Verdict::fail("png check: no decoder");
  png_set_read_fn(holder.png, &report, read_from_memory);

  auto library_failure = [&report]() {
    return Verdict::fail(std::string("png check: the result does not decode: ") +
                         (report.message[0] ? report.message : "unsupported layout"));
  };
  Header h;
  if (!read_header(holder.png, holder.info, &h)) return library_failure();
  if (h.width != width || h.height != height)
    return Verdict::fail("png check: the result decodes at " + size_words(h.width, h.height) +
                         " instead of " + size_words(width, height));

  RowCheck check;
  check.expected = expected;
  check.depth = h.depth;
  check.width = h.width;
  if (!h.interlaced) {
    std::vector<uint8_t> row(h.rowbytes);
    if (!read_rows(holder.png, row.data(), h.height, &check)) return library_failure();
  } else {
    std::vector<uint8_t> pixels(h.rowbytes * h.height);
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = pixels.data() + h.rowbytes * y;
    if (!read_interlaced(holder.png, rows.data())) return library_failure();
    for (png_uint_32 y = 0; y < h.height && !check.differs; ++y) check_row(&check, rows[y], y);
  }
  // Must come before read_end, as the row loop may have stopped with rows unread.
  if (check.differs)
    return Verdict::fail("png check: the result's pixels differ from the encoder's input in row " +
                         std::to_string(check.row));
  // Reads on to the closing chunk, so a stream cut off after its last row still fails.
  if (!read_end(holder.png)) return library_failure();
  if (report.warned)
    return Verdict::fail(std::string("png check: the decoder warns: ") + report.message);
  return Verdict::pass();
}

}  // namespace

Verdict verify_png_lossless(const std::vector<uint8_t>& png, const ExpectedPixels& expected) {
  const bool depth_ok = expected.bit_depth == 8 || expected.bit_depth == 16;
  const size_t row_bytes = size_t(expected.width) * 4 * (depth_ok ? expected.bit_depth / 8 : 0);
  // A bad depth or zero width gives zero row_bytes and is refused before the division. Dividing
  // avoids an overflowing product: 399 bytes at 40 per row hold 9 rows, too few for a height of
  // 10.
  if (!expected.rgba || row_bytes == 0 || expected.size / row_bytes < expected.height)
    return Verdict::fail("png check: no usable expected pixels");
  return decode_and_check(png, expected.width, expected.height, &expected);
}

Verdict verify_png_decodes(const std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  return decode_and_check(png, width, height, nullptr);
}
