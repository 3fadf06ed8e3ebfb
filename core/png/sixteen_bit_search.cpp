#include "core/png/sixteen_bit_search.h"

#include <cstring>

#include "core/png/chunk_scan.h"
#include "core/png/deflate_selection.h"
#include "core/png/filter_choice.h"
#include "core/png/icc_colour_space.h"
#include "core/png/job.h"
#include "core/png/profile_colour_fit.h"
#include "core/png/sixteen_bit.h"
#include "core/png/srgb_profile.h"
#include "core/png/trial_settings.h"
#include "libs/data/lodepng/encoder_entries.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;
constexpr unsigned kTrialPreset = 8;  // near-optimal parse: ranks filterings as the final back end does

// Filter codes tried, each with the quick back end: none, the cost model, minimum sum, entropy,
// the run-cost heuristic, and rows measured with zlib and libdeflate.
constexpr unsigned kTrialCodes[] = {0, 8, 7, 17, 18, 5, 10, 9};

struct Trial {
  unsigned code = 0;
  std::vector<uint8_t> png;
};

void set_raw_rgba(EncoderState& state, unsigned depth) {
  state.info_raw.colortype = LCT_RGBA;
  state.info_raw.bitdepth = depth;
}

// The encoder takes the packed samples as they are: the raw format equals the PNG-side one.
void set_format(EncoderState& state, const SixteenBitFormat& f) {
  for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
    mode->colortype = LodePNGColorType(f.color_type());
    mode->bitdepth = 16;
    mode->key_defined = f.key ? 1 : 0;
    mode->key_r = f.key_rgb[0];
    mode->key_g = f.key_rgb[1];
    mode->key_b = f.key_rgb[2];
  }
  state.encoder.auto_convert = 0;
  state.info_png.interlace_method = 0;
}

// A kept RGB profile describes only RGB samples, unless the writer turns it into the sRGB chunk,
// which describes grey as well.
bool grey_allowed(const std::vector<uint8_t>& input, const Job& job) {
  if (!job.keep_iccp) return true;
  KeptChunks kept;
  if (!collect_kept_chunks(input, job, kept)) return true;  // the writer gives up on such a file
  const std::vector<uint8_t> chunk = kept_iccp_chunk(kept);
  if (chunk.empty() || iccp_chunk_is_srgb(chunk)) return true;
  return colour_type_fits_profile(0, iccp_colour_space(chunk));
}

// The written file shows the same samples: alpha everywhere, colour wherever alpha is not 0.
bool same_samples(const std::vector<uint8_t>& png, const std::vector<uint8_t>& rgba16, unsigned width,
                  unsigned height) {
  EncoderState reader;
  set_raw_rgba(reader, 16);
  std::vector<uint8_t> decoded;
  unsigned w = 0, h = 0;
  if (decode_png(decoded, png, reader, w, h) != 0 || w != width || h != height) return false;
  if (decoded.size() != rgba16.size()) return false;
  for (size_t i = 0; i < decoded.size(); i += 8) {
    const bool shows = rgba16[i + 6] != 0 || rgba16[i + 7] != 0;
    if (shows ? std::memcmp(&decoded[i], &rgba16[i], 8) != 0 : std::memcmp(&decoded[i + 6], &rgba16[i + 6], 2) != 0)
      return false;
  }
  return true;
}

void fail(Job& job, std::vector<uint8_t>& result) {
  job.failed = 1;
  result.clear();
}

}  // namespace

bool takes_sixteen_bit_route(const EncoderState& state, const Job& job) {
  return job.mode == 1 && state.info_png.color.bitdepth == 16;
}

unsigned decode_sixteen_bit(std::vector<uint8_t>& pixels, std::vector<uint8_t>& deep,
                            const std::vector<uint8_t>& input, EncoderState& state, unsigned& width,
                            unsigned& height) {
  deep.clear();
  set_raw_rgba(state, 16);
  const unsigned status = decode_png(deep, input, state, width, height);
  set_raw_rgba(state, 8);
  if (status != 0) return status;
  reduce_to_8_bits(deep, pixels);
  if (reduces_to_8_bits(deep)) std::vector<uint8_t>().swap(deep);
  return 0;
}

void run_sixteen_bit_strategy(std::vector<uint8_t>& deep, const std::vector<uint8_t>& input, Job& job,
                              std::vector<uint8_t>& result) {
  result.clear();
  SixteenBitFormat format = choose_sixteen_bit_format(deep);
  if (format.grey && !grey_allowed(input, job)) format.grey = false;
  std::vector<uint8_t> packed;
  pack_sixteen_bit(deep, format, packed);
  record_color_type(format.color_type(), job);

  EncoderState base;
  set_format(base, format);
  // Transparent pixels already carry the key or black; the filters may recolour them further only
  // where alpha hides them.
  base.alpha_clean = format.alpha ? 1 : 0;

  const unsigned count = sizeof kTrialCodes / sizeof kTrialCodes[0];
  Trial trials[count];
  const bool forked = job.image_threads > 1;
#pragma omp parallel for schedule(dynamic) if (forked) num_threads(forked ? job.image_threads : 1)
  for (unsigned i = 0; i < count; ++i) {
    Job copy = job;
    EncoderState state = base;
    apply_filter_code(kTrialCodes[i], state, copy);
    use_deflate_preset(kTrialPreset, state, copy);
    trials[i].code = kTrialCodes[i];
    if (encode_pixels(trials[i].png, packed, job.width, job.height, state, PaletteOrderParams{}) != 0)
      trials[i].png.clear();
  }
  const Trial* best = nullptr;
  for (const Trial& t : trials)
    if (t.png.size() >= kSmallestAcceptedFile && (!best || t.png.size() < best->png.size())) best = &t;
  if (!best) return fail(job, result);

  // The final encode repeats the winner's row filters behind the strong back end.
  std::vector<uint8_t> row_filters;
  if (extract_row_filters(best->png, job.height, row_filters) != 0 || row_filters.size() != job.height)
    return fail(job, result);
  EncoderState final_state = base;
  apply_filter_code(best->code, final_state, job);
  final_state.filter_strategy = 6;
  final_state.predefined_filters = row_filters.data();
  job.variant_b_smaller = best->code != 0;
  select_idat_deflate(0, final_state, job);
  if (encode_pixels(result, packed, job.width, job.height, final_state, PaletteOrderParams{}) != 0)
    result.clear();
  if (result.size() < kSmallestAcceptedFile || result.size() > best->png.size()) result = best->png;
  job.search_size_best = uint32_t(result.size());
  // Nothing leaves here unless it decodes to the very samples it was made from.
  if (!same_samples(result, deep, job.width, job.height)) return fail(job, result);
}
