#include "core/png/profile_colour_fit.h"

#include <lodepng.h>

#include <algorithm>
#include <cstring>

#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/chunk_walk.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/png_coding/icc_colour_space.h"
#include "core/png/search_context.h"
#include "core/engine/job.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr size_t kBitDepthOffset = 24;   // signature 8, IHDR length and type 8, width, height
constexpr size_t kColorTypeOffset = 25;

bool is_space(const std::vector<uint8_t>& space, const char* name) {
  return space.size() == 4 && std::memcmp(space.data(), name, 4) == 0;
}

struct Pixels {
  std::vector<uint8_t> rgba;
  unsigned width = 0;
  unsigned height = 0;
};

bool all_opaque(const std::vector<uint8_t>& rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

bool all_grey(const std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i] != rgba[i + 1] || rgba[i] != rgba[i + 2]) return false;
  return true;
}

// The smallest grey depth whose levels, scaled back to 8 bits, hold every grey value exactly.
unsigned grey_depth(const std::vector<uint8_t>& rgba) {
  bool used[256] = {};
  for (size_t i = 0; i < rgba.size(); i += 4) used[rgba[i]] = true;
  for (unsigned depth : {1u, 2u, 4u}) {
    const unsigned step = 255 / ((1u << depth) - 1);
    bool exact = true;
    for (unsigned v = 0; v < 256 && exact; ++v) exact = !used[v] || v % step == 0;
    if (exact) return depth;
  }
  return 8;
}

// Alpha in the top byte: sorted keys put the translucent entries first, which keeps tRNS short.
uint32_t palette_key(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

// The distinct colours as sorted palette keys; empty when there are more than 256.
std::vector<uint32_t> small_palette(const std::vector<uint8_t>& rgba) {
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint32_t c = palette_key(&rgba[i]);
    if (colours.empty() || colours.back() != c) colours.push_back(c);
    // Runs keep the list short; sort and merge before it grows past what a palette can hold.
    if (colours.size() > 512) {
      std::sort(colours.begin(), colours.end());
      colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
      if (colours.size() > 256) return {};
    }
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  if (colours.size() > 256) return {};
  return colours;
}

unsigned palette_depth(size_t entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// One encode in a fixed colour type. The Job copy carries the deflate choice (the final back ends
// read their settings from it), so it lives as long as the state.
unsigned encode_as(std::vector<uint8_t>& out, const Pixels& px, unsigned color_type, unsigned depth,
                   const std::vector<uint32_t>& palette, const Job& job) {
  Job copy = job;
  copy.color_type = uint8_t(color_type);
  EncoderState state;
  state.encoder.auto_convert = 0;
  state.alpha_clean = 0;  // the pixels are the result's own; keep them exactly
  LodePNGColorMode& mode = state.info_png.color;
  mode.colortype = LodePNGColorType(color_type);
  mode.bitdepth = depth;
  mode.key_defined = 0;
  for (uint32_t c : palette) {
    if (unsigned err = lodepng_palette_add(&mode, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)))
      return err;
  }
  apply_filter_code(color_type == LCT_PALETTE ? 0 : job.filter_strategy, state, copy);
  if (job.mode == kModePosterize || job.mode == kModeQuantize) {
    select_quantized_deflate(state, copy);
  } else {
    select_idat_deflate(0, state, copy);
  }
  out.clear();
  const unsigned status = encode_pixels(out, px.rgba, px.width, px.height, state, PaletteOrderParams{});
  if (status != 0) out.clear();
  return status;
}

// RGB, or RGBA when some pixel is not opaque; palette instead when it is smaller.
unsigned encode_for_rgb_profile(std::vector<uint8_t>& out, const Pixels& px, const Job& job) {
  const bool opaque = all_opaque(px.rgba);
  if (unsigned err = encode_as(out, px, opaque ? 2 : 6, 8, {}, job)) return err;
  const std::vector<uint32_t> palette = small_palette(px.rgba);
  if (palette.empty()) return 0;
  std::vector<uint8_t> indexed;
  if (encode_as(indexed, px, 3, palette_depth(palette.size()), palette, job) == 0 &&
      indexed.size() >= kSmallestCandidate && indexed.size() < out.size())
    out.swap(indexed);
  return 0;
}

}  // namespace

bool colour_type_fits_profile(unsigned color_type, const std::vector<uint8_t>& colour_space) {
  if (is_space(colour_space, "RGB ")) return color_type == LCT_RGB || color_type == LCT_PALETTE || color_type == LCT_RGBA;
  if (is_space(colour_space, "GRAY")) return color_type == LCT_GREY || color_type == LCT_GREY_ALPHA;
  return true;
}

std::vector<uint8_t> kept_iccp_chunk(const KeptChunks& kept) {
  for (const std::vector<uint8_t>& slot : kept.slot) {
    // The slots hold complete chunks back to back; the walk starts at the first one.
    for (uint64_t pos = 0; pos + 12 <= slot.size(); pos = pngchunk::next_chunk(slot, pos)) {
      const uint64_t next = pngchunk::next_chunk(slot, pos);
      if (next > slot.size()) break;
      if (pngchunk::type_is(slot, pos, "iCCP")) return std::vector<uint8_t>(slot.begin() + pos, slot.begin() + next);
    }
  }
  return {};
}

ProfileFit fit_result_to_profile(std::vector<uint8_t>& result, const std::vector<uint8_t>& iccp_chunk,
                                 const Job& job, unsigned* status) {
  *status = 0;
  if (iccp_chunk.empty() || result.size() <= kColorTypeOffset) return ProfileFit::fits;
  const std::vector<uint8_t> space = iccp_colour_space(iccp_chunk);
  if (colour_type_fits_profile(result[kColorTypeOffset], space)) return ProfileFit::fits;
  // The re-encode below works at 8 bits; 16-bit samples must never be cut down on the way.
  if (result[kBitDepthOffset] > 8) return ProfileFit::unfit;

  // The result's own pixels are what the output must show, whatever the working image holds now.
  Pixels px;
  EncoderState reader;
  if (unsigned err = decode_png(px.rgba, result, reader, px.width, px.height)) {
    *status = err;
    return ProfileFit::unfit;
  }
  std::vector<uint8_t> out;
  unsigned err = 0;
  if (is_space(space, "RGB ")) {
    err = encode_for_rgb_profile(out, px, job);
  } else {
    // A GRAY profile describes grey samples only; colour pixels have no type it allows.
    if (!all_grey(px.rgba)) return ProfileFit::unfit;
    const bool opaque = all_opaque(px.rgba);
    err = encode_as(out, px, opaque ? 0 : 4, opaque ? grey_depth(px.rgba) : 8, {}, job);
  }
  if (err != 0 || out.size() < kSmallestCandidate) {
    *status = err;
    return ProfileFit::unfit;
  }
  result.swap(out);
  return ProfileFit::reencoded;
}
