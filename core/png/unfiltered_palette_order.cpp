#include "core/png/unfiltered_palette_order.h"

#include <lodepng.h>

#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/chunk_walk.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/final_candidates.h"
#include "core/png/search_context.h"
#include "libs/png_encoder/color_mode_holder.h"
#include "libs/png_encoder/palette_order/block_code_lengths.h"
#include "libs/png_encoder/palette_order/header_order.h"

namespace {

constexpr uint8_t kStrongLevel = 3;
// libdeflate's lazy matcher: its blocks cut the image where the strong encoder's do often enough
// to show which colours each stretch codes, at a hundredth of the strong encode's time (our own
// encoder's quickest strength found a third more on the bench set, in 30 times the time).
constexpr unsigned kQuickPreset = 7;
constexpr unsigned kNoFilter = 0;
constexpr unsigned kPredefined = 6;
constexpr size_t kZlibHeader = 2;
constexpr size_t kZlibChecksum = 4;

bool rows_unfiltered(const EncoderState& state, unsigned height) {
  if (state.filter_strategy == kNoFilter) return true;
  if (state.filter_strategy != kPredefined || state.predefined_filters == nullptr) return false;
  for (unsigned y = 0; y < height; ++y)
    if (state.predefined_filters[y] != kNoFilter) return false;
  return true;
}

// The raw deflate data of a PNG's IDAT chunks, without the zlib header and checksum.
bool idat_deflate_data(const std::vector<uint8_t>& png, std::vector<uint8_t>& out) {
  out.clear();
  for (uint64_t pos = pngchunk::kFirstChunk; pngchunk::has_chunk_at(png, pos); pos = pngchunk::next_chunk(png, pos)) {
    const uint64_t length = pngchunk::length_at(png, pos);
    if (pos + 8 + length > png.size()) return false;
    if (pngchunk::type_is(png, pos, "IDAT")) out.insert(out.end(), png.begin() + long(pos + 8), png.begin() + long(pos + 8 + length));
  }
  if (out.size() <= kZlibHeader + kZlibChecksum) return false;
  out.erase(out.begin(), out.begin() + long(kZlibHeader));
  out.resize(out.size() - kZlibChecksum);
  return true;
}

}  // namespace

bool unfiltered_palette_order_applies(const Job& job, const EncoderState& main_state) {
  // Where other row filters compete in the final encode (or other colours of invisible pixels), the
  // order is left to them.
  return job.png_level >= kStrongLevel && job.color_type == LCT_PALETTE && final_candidates_alone(job) &&
         rows_unfiltered(main_state, job.height) && !deadline_passed(job.deadline_ns);
}

bool order_unfiltered_palette(const std::vector<uint8_t>& image, EncoderState& main_state,
                              const PaletteOrderParams& tuning, const Job& job) {
  EncoderState quick = main_state;
  Job quick_job = job;  // the preset is recorded in the Job
  use_deflate_preset(kQuickPreset, quick, quick_job);
  std::vector<uint8_t> png;
  if (encode_candidate(png, image, quick_job, quick, tuning) == kNoResult) return false;
  const LodePNGColorMode& written = quick.chosen_format;
  if (written.colortype != LCT_PALETTE || written.bitdepth != 8 || written.palettesize < 3) return false;
  std::vector<uint8_t> deflate_data;
  std::vector<LiteralLengths> blocks;
  if (!idat_deflate_data(png, deflate_data) ||
      !read_literal_code_lengths(deflate_data.data(), deflate_data.size(), blocks) || blocks.empty())
    return false;
  const std::vector<uint8_t> order = order_for_block_headers(written.palette, written.palettesize, blocks);
  ColorModeHolder mode;
  mode.get().colortype = LCT_PALETTE;
  mode.get().bitdepth = 8;
  for (const uint8_t i : order) {
    const uint8_t* e = written.palette + 4 * size_t{i};
    if (lodepng_palette_add(&mode.get(), e[0], e[1], e[2], e[3]) != 0) return false;
  }
  if (lodepng_color_mode_copy(&main_state.info_png.color, &mode.get()) != 0) return false;
  main_state.encoder.auto_convert = 0;
  return true;
}
