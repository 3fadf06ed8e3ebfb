#include "core/engine/png_coding/quantiser/palette_image_encode.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/encoder_entries.h"
#include "libs/png_encoder/palette_order/palette_order.h"

namespace {

constexpr unsigned kNoFilters = 0;
constexpr unsigned kLiteralOnlyPreset = 77;
constexpr unsigned kCostModelFilters = 8;
// The colours that touch most arranged side by side, then swapped while the index differences of
// neighbouring pixels grow more alike: on the bench set's quantised images 0.8 % to 11 % smaller
// than the cyclic arrangement alone (-28,242 bytes over 16 images).
constexpr int32_t kCooccurrenceOrder = kResidualSwapsPaletteMode;
// A quick back end ranks the two layouts; both go through the final one only when the quick sizes
// are this close (parts per thousand), where the ranking is not to be trusted.
constexpr uint64_t kCloseCallPerMille = 40;

uint32_t packed_at(const std::vector<uint8_t>& palette, size_t k) {
  const uint8_t* e = &palette[k * 4];
  if (e[3] == 0) return 0;
  return static_cast<uint32_t>(e[0]) << 24 | static_cast<uint32_t>(e[1]) << 16 | static_cast<uint32_t>(e[2]) << 8 |
         e[3];
}

enum class Backend { quick, final, stored };

unsigned encode_layout(std::vector<uint8_t>& out, const PaletteImage& image, unsigned filter_strategy,
                       Backend backend, Job& job) {
  EncoderState state;
  state.encoder.zlibsettings.btype = backend == Backend::stored ? 0 : 2;
  state.encoder.auto_convert = 0;
  state.filter_strategy = filter_strategy;
  for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
    lodepng_palette_clear(mode);
    mode->colortype = LCT_PALETTE;
    mode->bitdepth = 8;
  }
  for (size_t k = 0; k < image.palette.size() / 4; ++k) {
    const uint8_t* e = &image.palette[k * 4];
    for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
      if (unsigned err = lodepng_palette_add(mode, e[0], e[1], e[2], e[3])) return err;
    }
  }
  if (backend == Backend::quick) {
    // A literal-only final back end is as quick as any ranking one, and ranks the layouts as the
    // final encode will see them: a lazy matcher favours the unfiltered rows for their repeats,
    // which a literal-only coder cannot use.
    select_palette_image_deflate(state, job);
    if (state.encoder.zlibsettings.custom_deflate != deflate_backend_for_preset(kLiteralOnlyPreset))
      select_quick_rank_deflate(state, job);
  } else {
    select_palette_image_deflate(state, job);
  }
  out.clear();
  const unsigned status = encode_pixels(out, image.index_image, job.width, job.height, state, PaletteOrderParams{});
  if (status != 0) out.clear();
  return status;
}

// The same image with its palette ordered so that colours which touch in the picture get close
// indices, and the differences the row filters leave are few.
PaletteImage cooccurrence_ordered(const PaletteImage& image, const Job& job) {
  const size_t n = image.palette.size() / 4;
  const size_t pixels = image.index_image.size();
  std::vector<uint8_t> rgba(pixels * 4);
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* e = &image.palette[static_cast<size_t>(image.index_image[p]) * 4];
    for (int c = 0; c < 4; ++c) rgba[p * 4 + c] = e[c];
  }
  PaletteImage ordered{image.palette, {}};
  PaletteOrderParams params{};
  params.palette_mode = kCooccurrenceOrder;
  order_palette(rgba.data(), job.width, job.height, ordered.palette.data(), n, params);
  // Entries are distinct colours, so each old entry is found at exactly one new position.
  std::array<uint8_t, 256> moved{};
  for (size_t k = 0; k < n; ++k) {
    const uint32_t colour = packed_at(image.palette, k);
    for (size_t j = 0; j < n; ++j) {
      if (packed_at(ordered.palette, j) == colour) {
        moved[k] = static_cast<uint8_t>(j);
        break;
      }
    }
  }
  ordered.index_image.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) ordered.index_image[p] = moved[image.index_image[p]];
  return ordered;
}

}  // namespace

void compact_palette(PaletteImage& image) {
  const size_t n = image.palette.size() / 4;
  std::array<bool, 256> used{};
  for (uint8_t i : image.index_image) used[i] = true;
  std::array<uint8_t, 256> renumber{};
  std::vector<uint8_t> palette;
  std::vector<uint32_t> kept;
  for (size_t k = 0; k < n; ++k) {
    if (!used[k]) continue;
    const uint32_t colour = packed_at(image.palette, k);
    size_t at = 0;
    while (at < kept.size() && kept[at] != colour) ++at;
    if (at == kept.size()) {
      kept.push_back(colour);
      for (int shift = 24; shift >= 0; shift -= 8) palette.push_back(static_cast<uint8_t>(colour >> shift));
    }
    renumber[k] = static_cast<uint8_t>(at);
  }
  image.palette.swap(palette);
  for (uint8_t& i : image.index_image) i = renumber[i];
}

unsigned encode_palette_image(std::vector<uint8_t>& result, PaletteImage& image, bool stored_blocks, Job& job) {
  result.clear();
  if (stored_blocks) return encode_layout(result, image, kNoFilters, Backend::stored, job);
  // Past the deadline ("-timeout=") no further layout or back end is tried: the image gets one
  // quick encode as it is, or keeps the smaller of the quick encodes already made.
  if (deadline_passed(job.deadline_ns)) return encode_layout(result, image, kNoFilters, Backend::quick, job);

  PaletteImage ordered = cooccurrence_ordered(image, job);
  std::vector<uint8_t> plain, filtered;
  if (unsigned status = encode_layout(plain, image, kNoFilters, Backend::quick, job)) return status;
  if (unsigned status = encode_layout(filtered, ordered, kCostModelFilters, Backend::quick, job)) return status;
  const bool filtered_ahead = filtered.size() < plain.size();
  if (deadline_passed(job.deadline_ns)) {
    result.swap(filtered_ahead ? filtered : plain);
    return 0;
  }
  const uint64_t small = std::min(plain.size(), filtered.size()), large = std::max(plain.size(), filtered.size());
  if ((large - small) * 1000 > small * kCloseCallPerMille) {
    return filtered_ahead ? encode_layout(result, ordered, kCostModelFilters, Backend::final, job)
                          : encode_layout(result, image, kNoFilters, Backend::final, job);
  }
  if (unsigned status = encode_layout(plain, image, kNoFilters, Backend::final, job)) return status;
  // The filtered layout keeps its quick encode when the deadline came meanwhile.
  if (!deadline_passed(job.deadline_ns)) {
    if (unsigned status = encode_layout(filtered, ordered, kCostModelFilters, Backend::final, job)) return status;
  }
  result.swap(filtered.size() < plain.size() ? filtered : plain);
  return 0;
}
