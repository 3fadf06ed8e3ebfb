#include "core/png/png_header_look.h"

#include <lodepng.h>

#include "core/engine/png_coding/chunk_walk.h"

namespace {

unsigned channels_of(unsigned colour_type) {
  switch (colour_type) {
    case LCT_GREY: case LCT_PALETTE: return 1;
    case LCT_RGB: return 3;
    case LCT_GREY_ALPHA: return 2;
    default: return 4;
  }
}

// Bytes of the filtered rows of a width x height image: a filter byte and the packed samples per
// row; interlaced images add a filter byte per row of each of the seven passes at most.
uint64_t filtered_bytes(uint64_t width, uint64_t height, unsigned bits_per_pixel, bool interlaced) {
  const uint64_t rows = (width * bits_per_pixel + 7) / 8;
  uint64_t bytes = height * (1 + rows);
  if (interlaced) bytes = (width * height * bits_per_pixel + 7) / 8 + height;  // lower bound over passes
  return bytes;
}

}  // namespace

PngHeaderLook look_at_png(const std::vector<uint8_t>& input) {
  PngHeaderLook look;
  const uint64_t ihdr = pngchunk::kFirstChunk;
  if (!pngchunk::has_chunk_at(input, ihdr) || !pngchunk::type_is(input, ihdr, "IHDR") ||
      pngchunk::length_at(input, ihdr) < 13 || ihdr + 8 + 13 > input.size())
    return look;
  const uint8_t* h = input.data() + ihdr + 8;
  look.has_header = true;
  look.width = pngchunk::read_be32(h);
  look.height = pngchunk::read_be32(h + 4);
  look.bit_depth = h[8];
  look.colour_type = h[9];
  look.interlaced = h[12] != 0;
  const unsigned bpp = look.bit_depth * channels_of(look.colour_type);
  look.raw_bytes = filtered_bytes(look.width, look.height, bpp, look.interlaced);

  uint64_t fctl = 0;
  bool fctl_before_data = false;
  bool data_seen = false;
  for (uint64_t pos = pngchunk::kFirstChunk; pngchunk::has_chunk_at(input, pos);
       pos = pngchunk::next_chunk(input, pos)) {
    const uint64_t length = pngchunk::length_at(input, pos);
    const uint64_t present = pos + 8 + length <= input.size() ? length : input.size() - (pos + 8);
    if (pngchunk::type_is(input, pos, "IDAT")) {
      look.image_data_bytes += present;
      data_seen = true;
    } else if (pngchunk::type_is(input, pos, "fdAT")) {
      look.image_data_bytes += present > 4 ? present - 4 : 0;  // after the sequence number
    } else if (pngchunk::type_is(input, pos, "fcTL") && length >= 26 && pos + 8 + 26 <= input.size()) {
      ++fctl;
      if (!data_seen) fctl_before_data = true;
      const uint8_t* d = input.data() + pos + 8;
      const uint64_t w = pngchunk::read_be32(d + 4);
      const uint64_t hh = pngchunk::read_be32(d + 8);
      look.frame_pixels += w * hh;
      // The frame that is the default image is counted with the still image's rows already.
      if (!(fctl == 1 && fctl_before_data)) look.raw_bytes += filtered_bytes(w, hh, bpp, look.interlaced);
    }
  }
  if (fctl > 0) look.frames = fctl;
  return look;
}
