/*
 * Turns raw pixels into a complete PNG held in memory. Both public overloads go through
 * encode_entry, which runs encode_flow, maps allocation failure to a status and hands the result
 * over in a malloc'ed buffer. encode_flow settles the PNG colour format and palette order first,
 * because the pixel conversion after it depends on both; the converted rows are then filtered,
 * compressed into a zlib stream and wrapped in chunks. Steps report failure as a non-zero code,
 * which ends the flow.
 */
#include "libs/png_encoder/png_encoder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/png_encoder/adam7.h"
#include "libs/png_encoder/colour/color_choice.h"
#include "libs/png_encoder/color_mode_holder.h"
#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/filters/filter_tuning.h"
#include "libs/png_encoder/filters/filter_stage.h"
#include "libs/png_encoder/colour/palette_indexing.h"
#include "libs/png_encoder/palette_order/palette_order.h"
#include "libs/png_encoder/png_chunks.h"
#include "libs/png_encoder/scanlines.h"

EncoderState::EncoderState() { lodepng_color_mode_init(&chosen_format); }

EncoderState::EncoderState(const EncoderState& other)
    : lodepng::State(other),
      alpha_clean(other.alpha_clean),
      filter_strategy(other.filter_strategy),
      predefined_filters(other.predefined_filters),
      deadline_ns(other.deadline_ns) {
  // The kit's copy function first cleans up its destination, so chosen_format must be initialised
  // before it. The palette is duplicated, whereas predefined_filters above is copied as a pointer
  // and both states then refer to the same array.
  lodepng_color_mode_init(&chosen_format);
  lodepng_color_mode_copy(&chosen_format, &other.chosen_format);
}

EncoderState& EncoderState::operator=(const EncoderState& other) {
  // Without this test a self-assignment would free the palette of chosen_format before copying
  // from it.
  if (this != &other) {
    lodepng::State::operator=(other);
    alpha_clean = other.alpha_clean;
    filter_strategy = other.filter_strategy;
    predefined_filters = other.predefined_filters;
    deadline_ns = other.deadline_ns;
    lodepng_color_mode_copy(&chosen_format, &other.chosen_format);
  }
  return *this;
}

EncoderState::~EncoderState() { lodepng_color_mode_cleanup(&chosen_format); }

namespace {

bool is_rgba8(const LodePNGColorMode& m) { return m.colortype == LCT_RGBA && m.bitdepth == 8; }

// Filters the whole image or its seven Adam7 passes, concatenated.
unsigned filter_scanlines(std::vector<uint8_t>& out, const uint8_t* packed, unsigned width,
                          unsigned height, const LodePNGColorMode& png, unsigned interlace,
                          const EncoderState& state, const FilterTuning& tuning) {
  const unsigned bpp = lodepng_get_bpp(&png);
  FilterInput in;
  in.color_type = png.colortype;
  in.bit_depth = png.bitdepth;
  in.key_defined = png.key_defined != 0;
  in.filter_strategy = state.filter_strategy;
  in.alpha_clean = state.alpha_clean;
  in.predefined_filters = state.predefined_filters;
  in.deadline_ns = state.deadline_ns;
  in.predict_sub_paeth = png.colortype == LCT_GREY_ALPHA;
  in.tuning = tuning;
  std::vector<uint8_t> rows;
  if (interlace == 0) {
    // Rows that end on a byte boundary are already laid out as the filters read them; only
    // sub-byte rows need a padded copy.
    if ((static_cast<size_t>(width) * bpp) % 8 == 0) {
      in.rows = packed;
    } else {
      pad_rows(rows, packed, width, height, bpp);
      in.rows = rows.data();
    }
    in.width = width;
    in.height = height;
    // The extra byte per row holds its filter type.
    out.resize(static_cast<size_t>(height) * (in.linebytes() + 1));
    return filter_image(out.data(), in);
  }
  out.clear();
  std::vector<uint8_t> filtered;
  for (unsigned p = 0; p < 7; ++p) {
    unsigned pw, ph;
    adam7::pass_size(p, width, height, &pw, &ph);
    // Small images have empty passes: in an image one pixel wide, the second pass, which starts at
    // column 4, has no pixels. Such a pass adds nothing to the stream, not even filter type bytes.
    if (pw == 0) continue;
    extract_adam7_pass(rows, packed, width, height, bpp, p);
    // Set again for each pass, since refilling rows may move its storage.
    in.rows = rows.data();
    in.width = pw;
    in.height = ph;
    filtered.resize(static_cast<size_t>(ph) * (in.linebytes() + 1));
    if (unsigned err = filter_image(filtered.data(), in)) return err;
    out.insert(out.end(), filtered.begin(), filtered.end());
  }
  return 0;
}

// The zlib stream of IDAT: fixed header 0x78 0xDA, the back end's deflate data (or stored
// blocks), Adler-32 of the filtered data.
unsigned build_idat(std::vector<uint8_t>& idat, const std::vector<uint8_t>& data,
                    const LodePNGCompressSettings& settings) {
  idat.clear();
  // zlib requires the two header bytes, read as one big-endian number, to be a multiple of 31:
  // 0x78DA is 30938, or 31 * 998.
  idat.push_back(0x78);
  idat.push_back(0xDA);
  if (settings.btype == 0) {
    size_t pos = 0;
    // The body runs at least once, so empty data still yields the final block that a deflate
    // stream must end with.
    do {
      // A stored block has a 16-bit length. 70000 bytes become a block of 65535 with the final
      // flag 0, then one of 4465 with the flag 1.
      const size_t len = data.size() - pos > 65535 ? 65535 : data.size() - pos;
      const bool final = pos + len == data.size();
      idat.push_back(final ? 1 : 0);
      idat.push_back(static_cast<uint8_t>(len));
      idat.push_back(static_cast<uint8_t>(len >> 8));
      // The length is followed by its one's complement, low byte first like the length itself.
      idat.push_back(static_cast<uint8_t>(~len));
      idat.push_back(static_cast<uint8_t>(~len >> 8));
      idat.insert(idat.end(), data.begin() + pos, data.begin() + pos + len);
      pos += len;
    } while (pos < data.size());
  } else {
    DeflateCallback deflate = settings.custom_deflate;
    // A state nobody gave a back end still compresses, with the general-purpose preset.
    if (!deflate) deflate = deflate_preset_9;
    // The back end allocates this buffer and it is released here with free, on failure too; free
    // accepts a pointer that is still null.
    unsigned char* raw = nullptr;
    size_t raw_size = 0;
    const unsigned err = deflate(&raw, &raw_size, data.data(), data.size(), &settings);
    if (err) {
      std::free(raw);
      return err;
    }
    idat.insert(idat.end(), raw, raw + raw_size);
    std::free(raw);
  }
  // Adler-32 is taken over the data before compression, whichever branch produced the blocks. zlib
  // takes a 32-bit length, hence the pieces of at most 2^30 bytes.
  uLong adler = adler32(0L, Z_NULL, 0);
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left) {
    const uInt part = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    adler = adler32(adler, p, part);
    p += part;
    left -= part;
  }
  append_u32_be(idat, static_cast<uint32_t>(adler));
  return 0;
}

// Copies one of the kit's three lists of extra chunks byte for byte, so the stored bytes must
// already be whole chunks with length and CRC. An empty list adds nothing.
unsigned append_unknown(std::vector<uint8_t>& out, const LodePNGInfo& info, int list) {
  if (info.unknown_chunks_data[list] && info.unknown_chunks_size[list])
    out.insert(out.end(), info.unknown_chunks_data[list],
               info.unknown_chunks_data[list] + info.unknown_chunks_size[list]);
  return 0;
}

// Lays out the file in the order PNG demands: IHDR first, PLTE before tRNS and bKGD, these before
// IDAT, and IEND last. Once err is set no further append_chunk call is made, so the first failure
// is the one returned; out may then hold a partial file, which encode_entry does not pass on.
unsigned write_png(std::vector<uint8_t>& out, unsigned width, unsigned height,
                   const LodePNGColorMode& png, const LodePNGInfo& info, bool force_palette,
                   const std::vector<uint8_t>& idat) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> d;
  append_u32_be(d, width);
  append_u32_be(d, height);
  d.push_back(static_cast<uint8_t>(png.bitdepth));
  d.push_back(static_cast<uint8_t>(png.colortype));
  // Compression method and filter method; 0 is the value PNG defines for both.
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(info.interlace_method));
  unsigned err = append_chunk(out, "IHDR", d.data(), d.size());
  append_unknown(out, info, 0);
  const unsigned type = png.colortype;
  // A palette image needs PLTE. In truecolour it is only a suggestion to viewers, written when the
  // caller forces it and entries exist.
  if (type == LCT_PALETTE || (force_palette && (type == LCT_RGB || type == LCT_RGBA) && png.palettesize > 0)) {
    d.clear();
    // PLTE holds three bytes per colour; the fourth, alpha, goes to tRNS below.
    for (size_t i = 0; i < png.palettesize; ++i) d.insert(d.end(), png.palette + i * 4, png.palette + i * 4 + 3);
    if (!err) err = append_chunk(out, "PLTE", d.data(), d.size());
  }
  d.clear();
  if (type == LCT_PALETTE) {
    // Decoders take entries missing from tRNS as opaque, so the trailing 255s are dropped. Alphas
    // 0, 255, 128, 255 give last = 3 and the bytes 0, 255, 128; a fully opaque palette leaves d
    // empty and no chunk is written.
    size_t last = 0;
    for (size_t i = 0; i < png.palettesize; ++i)
      if (png.palette[i * 4 + 3] != 255) last = i + 1;
    for (size_t i = 0; i < last; ++i) d.push_back(png.palette[i * 4 + 3]);
  } else if (png.key_defined && (type == LCT_GREY || type == LCT_RGB)) {
    const unsigned values[3] = {png.key_r, png.key_g, png.key_b};
    // The key is stored as 16-bit samples whatever the bit depth, one for grey and three for RGB;
    // an 8-bit key of 200 becomes the bytes 0, 200.
    for (unsigned i = 0; i < (type == LCT_GREY ? 1u : 3u); ++i) {
      d.push_back(static_cast<uint8_t>(values[i] >> 8));
      d.push_back(static_cast<uint8_t>(values[i]));
    }
  }
  if (!d.empty() && !err) err = append_chunk(out, "tRNS", d.data(), d.size());
  if (info.background_defined) {
    d.clear();
    if (type == LCT_PALETTE) {
      // For palette images bKGD is a single index, which is carried in background_r.
      d.push_back(static_cast<uint8_t>(info.background_r));
    } else {
      const unsigned values[3] = {info.background_r, info.background_g, info.background_b};
      for (unsigned i = 0; i < ((type == LCT_GREY || type == LCT_GREY_ALPHA) ? 1u : 3u); ++i) {
        d.push_back(static_cast<uint8_t>(values[i] >> 8));
        d.push_back(static_cast<uint8_t>(values[i]));
      }
    }
    if (!err) err = append_chunk(out, "bKGD", d.data(), d.size());
  }
  append_unknown(out, info, 1);
  if (!err) err = append_chunk(out, "IDAT", idat.data(), idat.size());
  append_unknown(out, info, 2);
  if (!err) err = append_chunk(out, "IEND", nullptr, 0);
  return err;
}

unsigned encode_flow(std::vector<uint8_t>& png_bytes, const uint8_t* pixels, uint8_t* writable,
                     unsigned width, unsigned height, EncoderState& state,
                     const PaletteOrderParams& params) {
  const LodePNGInfo& info = state.info_png;
  const LodePNGColorMode& raw = state.info_raw;
  if (width == 0 || height == 0) return kStatusEmptyImage;
  const size_t raw_size = lodepng_get_raw_size(width, height, &raw);

  FilterTuning tuning;
  // The lookup sees the caller's pixels as they arrived, before the palette ordering below can
  // recolour any.
  if (info.color.colortype != LCT_PALETTE)
    tuning = lookup_filter_tuning(pixels, raw_size, width, height);

  if (info.color.colortype == LCT_PALETTE || state.encoder.force_palette) {
    if (info.color.palettesize == 0 || info.color.palettesize > 256) return 68;
  }

  ColorModeHolder png(info.color);
  if (png.status()) return png.status();
  // Palette mode 36 recolours transparent pixels: those of a writable caller buffer, otherwise
  // those of a private copy.
  std::vector<uint8_t> recoloured;
  const uint8_t* source = pixels;
  // Reorders the palette of mode in place; it does nothing unless the raw pixels are 8-bit RGBA.
  // This has to happen before the conversion below, which writes indices into the final order.
  // When a private copy is recoloured, source is redirected to it so that the conversion reads the
  // new colours.
  auto order = [&](LodePNGColorMode& mode) {
    if (!is_rgba8(raw) || mode.palettesize == 0) return;
    uint8_t* target = writable;
    if (!target) {
      if (params.palette_mode == 36) {
        recoloured.assign(pixels, pixels + raw_size);
        target = recoloured.data();
        source = target;
      } else {
        target = const_cast<uint8_t*>(pixels);  // only mode 36 writes to the pixels
      }
    }
    order_palette(target, width, height, mode.palette, mode.palettesize, params);
  };
  if (state.encoder.auto_convert) {
    ColorModeHolder chosen;
    if (unsigned err = choose_color_mode(pixels, width, height, raw, &chosen.get())) return err;
    if (chosen.get().colortype == LCT_PALETTE) {
      order(chosen.get());
    } else if (state.encoder.force_palette &&
               (chosen.get().colortype == LCT_RGB || chosen.get().colortype == LCT_RGBA)) {
      // The suggested palette of the caller stays with truecolour output.
      for (size_t i = 0; i < info.color.palettesize; ++i) {
        const uint8_t* c = &info.color.palette[i * 4];
        // write_png later emits these entries as PLTE, since the colour type is truecolour and
        // force_palette is set.
        if (unsigned err = lodepng_palette_add(&chosen.get(), c[0], c[1], c[2], c[3])) return err;
      }
    }
    if (unsigned err = lodepng_color_mode_copy(&png.get(), &chosen.get())) return err;
  } else if (state.encoder.force_palette && png.get().colortype == LCT_PALETTE) {
    order(png.get());
  }
  // Copied after the ordering, so it shows the palette in its final order. It is already set when
  // a later step fails.
  if (unsigned err = lodepng_color_mode_copy(&state.chosen_format, &png.get())) return err;

  // Deflate block types: 0 is stored, 1 and 2 are compressed.
  if (state.encoder.zlibsettings.btype > 2) return 61;
  if (info.interlace_method > 1) return 71;
  if (unsigned err = check_color_mode(png.get().colortype, png.get().bitdepth)) return err;
  if (unsigned err = check_color_mode(raw.colortype, raw.bitdepth)) return err;

  std::vector<uint8_t> converted;
  const uint8_t* packed = source;
  // When the formats match, packed keeps pointing at source and no second image buffer is needed.
  if (!same_color_mode(raw, png.get())) {
    converted.resize(lodepng_get_raw_size(width, height, &png.get()));
    // Palette output from RGBA is by far the most common conversion and the kit's per-pixel
    // colour lookup dominates it; a hashed lookup gives the same indices.
    const bool indexed = is_rgba8(raw) && png.get().colortype == LCT_PALETTE &&
                         rgba_to_palette_indices(converted.data(), source,
                                                 static_cast<size_t>(width) * height, png.get());
    if (!indexed) {
      if (unsigned err = lodepng_convert(converted.data(), source, &png.get(), &raw, width, height))
        return err;
    }
    packed = converted.data();
  }

  std::vector<uint8_t> filtered;
  if (unsigned err = filter_scanlines(filtered, packed, width, height, png.get(),
                                      info.interlace_method, state, tuning))
    return err;
  // Swapping with a temporary releases the memory before compression, where clear() would keep the
  // capacity. packed may point into this buffer and must not be used from here on.
  std::vector<uint8_t>().swap(converted);
  std::vector<uint8_t> idat;
  if (unsigned err = build_idat(idat, filtered, state.encoder.zlibsettings)) return err;
  std::vector<uint8_t>().swap(filtered);
  return write_png(png_bytes, width, height, png.get(), info, state.encoder.force_palette != 0,
                   idat);
}

}  // namespace

namespace {

unsigned encode_entry(uint8_t** out, size_t* out_size, const uint8_t* pixels, uint8_t* writable,
                      unsigned width, unsigned height, EncoderState& state,
                      const PaletteOrderParams& params) {
  *out = nullptr;
  *out_size = 0;
  state.error = 0;
  unsigned err;
  // Declared outside the try block because the copy after it still needs the bytes.
  std::vector<uint8_t> png_bytes;
  try {
    err = encode_flow(png_bytes, pixels, writable, width, height, state, params);
  } catch (const std::bad_alloc&) {
    err = 83;
  }
  // The file is assembled in a vector, but the caller releases the result with free, so it is
  // copied into a malloc'ed block. Both outputs keep their zero values unless that allocation
  // succeeds.
  if (!err) {
    *out = static_cast<uint8_t*>(std::malloc(png_bytes.size()));
    if (!*out) {
      err = 83;
    } else {
      std::memcpy(*out, png_bytes.data(), png_bytes.size());
      *out_size = png_bytes.size();
    }
  }
  state.error = err;
  return err;
}

}  // namespace

unsigned encode_png(uint8_t** out, size_t* out_size, uint8_t* pixels, unsigned width,
                    unsigned height, EncoderState& state, PaletteOrderParams params) {
  // The same buffer serves as source and as writable target, which lets palette mode 36 change it
  // directly.
  return encode_entry(out, out_size, pixels, pixels, width, height, state, params);
}

unsigned encode_png(uint8_t** out, size_t* out_size, const uint8_t* pixels, unsigned width,
                    unsigned height, EncoderState& state, PaletteOrderParams params) {
  // The null target tells encode_flow that the pixels may not be written, so mode 36 works on a
  // copy.
  return encode_entry(out, out_size, pixels, nullptr, width, height, state, params);
}
