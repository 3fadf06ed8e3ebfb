/*
 * Decodes PNG streams into 16-bit RGBA and writes 16-bit PNGs, working in memory through libpng's
 * read and write callbacks. read16 and write16 turn a libpng error into a false return; the public
 * functions above them turn that into an emptied image or an exception. PNG stores samples high
 * byte first and no byte swap is requested from libpng, so both directions convert to and from
 * native integers by hand.
 */
#include "support/png16_support.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return, so a short stream never reaches the copy.
  if (r->pos + size > r->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, r->bytes->data() + r->pos, size);
  r->pos += size;
}

void write_to_memory(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Passed explicitly because, given no flush function, libpng falls back on one that treats the io
// pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng's error exit lands here; the frame holds plain pointers and the caller's buffers only.
bool read16(const std::vector<uint8_t>* png_bytes, Image16* out, std::vector<uint8_t>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  MemoryReader reader{png_bytes, 0};
  png_set_read_fn(png, &reader, read_from_memory);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  // Read before the transforms are set up, so these describe the file: a 4-bit palette image
  // reports 4 here, while depth below reports 8.
  out->bit_depth = png_get_bit_depth(png, info);
  out->color_type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  // Only images that still lack alpha after the expansion get the filler; the others keep their
  // own.
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Applies the transforms to info; the row size and depth asked for below would otherwise be
  // those of the file.
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  rows->assign(stride * out->height, 0);
  std::vector<png_bytep> pointers(out->height);
  for (uint32_t y = 0; y < out->height; ++y) pointers[y] = rows->data() + y * stride;
  png_read_image(png, pointers.data());
  const int depth = png_get_bit_depth(png, info);
  // Reading ends with the pixels: chunks after the image data are not looked at.
  png_destroy_read_struct(&png, &info, nullptr);
  const size_t samples = size_t(out->width) * out->height * 4;
  out->rgba.resize(samples);
  // An 8-bit 0x80 becomes 0x80 * 257 = 0x8080, and 255 becomes 65535, so both ends of the range
  // map exactly.
  for (size_t i = 0; i < samples; ++i)
    out->rgba[i] = depth == 16 ? uint16_t((*rows)[i * 2] << 8 | (*rows)[i * 2 + 1]) : uint16_t((*rows)[i] * 257);
  return true;
}

bool write16(std::vector<uint8_t>* out, uint32_t width, uint32_t height, int color_type, int channels,
             const std::vector<uint8_t>* big_endian, bool interlaced, const png_color_16* key) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, write_to_memory, flush_nothing);
  png_set_IHDR(png, info, width, height, 16, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Has to come before png_write_info, which writes the chunks that precede the image data.
  if (key) png_set_tRNS(png, info, nullptr, 0, key);
  png_write_info(png, info);
  std::vector<png_bytep> pointers(height);
  const size_t stride = size_t(width) * channels * 2;
  for (uint32_t y = 0; y < height; ++y) pointers[y] = const_cast<png_bytep>(big_endian->data() + y * stride);
  // libpng makes the Adam7 passes itself, so the rows are those of the full image in both modes.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool decode_png16(const std::vector<uint8_t>& png, Image16& out) {
  out = Image16{};
  std::vector<uint8_t> rows;
  if (!read16(&png, &out, &rows)) {
    // A failed read may already have stored the size and type, so the image is cleared again.
    out = Image16{};
    return false;
  }
  return true;
}

bool same_visible_pixels16(const Image16& a, const Image16& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    // Colour is ignored only where both alphas are zero; if just one is, the alpha samples differ
    // and the 8-byte comparison fails.
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    if (std::memcmp(&a.rgba[i], &b.rgba[i], 8) != 0) return false;
  }
  return true;
}

std::vector<uint8_t> encode_png16(uint32_t width, uint32_t height, int channels, const std::vector<uint16_t>& samples,
                                  bool interlaced, const std::vector<uint16_t>& key) {
  // Indexed by channel count; entry 0 is a placeholder that the check below keeps out of reach.
  static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
  if (channels < 1 || channels > 4 || samples.size() != size_t(width) * height * channels)
    throw std::runtime_error("bad 16-bit fixture");
  std::vector<uint8_t> big_endian;
  for (uint16_t v : samples) big_endian.insert(big_endian.end(), {uint8_t(v >> 8), uint8_t(v)});
  png_color_16 trns{};
  // Grey and red both take the first value, as libpng reads the field that suits the colour type.
  // A key needs one value for grey and three for RGB.
  if (!key.empty()) {
    trns.gray = key[0];
    trns.red = key[0];
    if (key.size() == 3) trns.green = key[1], trns.blue = key[2];
  }
  std::vector<uint8_t> out;
  if (!write16(&out, width, height, kTypes[channels], channels, &big_endian, interlaced, key.empty() ? nullptr : &trns))
    throw std::runtime_error("16-bit png write failed");
  return out;
}

}  // namespace testsupport
