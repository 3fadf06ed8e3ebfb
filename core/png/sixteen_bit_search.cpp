#include "core/png/sixteen_bit_search.h"

#include <algorithm>
#include <cstring>

#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/png_coding/icc_colour_space.h"
#include "core/engine/job.h"
#include "core/png/profile_colour_fit.h"
#include "core/png/search_context.h"
#include "core/png/sixteen_bit.h"
#include "core/png/srgb_profile.h"
#include "core/engine/png_coding/trial_settings.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr unsigned kTrialPreset = 8;
// Beside the final back end, the strongest libdeflate preset: on small, mostly empty images it
// can beat Zopfli's few iterations.
constexpr unsigned kSecondFinalPreset = 12;  // near-optimal parse: ranks filterings as the final back end does

// Filter codes tried, each with the quick back end: none, the cost model, minimum sum, entropy,
// the run-cost heuristic, rows measured with zlib (alone and as a running stream), and rows
// measured with libdeflate (pairs, Huffman only, greedy).
constexpr unsigned kTrialCodes[] = {0, 8, 7, 17, 18, 5, 10, 9, 16, 15};
// The quick levels try none, the cost model, minimum sum and entropy, ranked by the fast back end of their final encode.
constexpr unsigned kQuickTrialCodes[] = {0, 8, 7, 17};
constexpr uint8_t kQuickLevels = 2;
constexpr unsigned kUnfilteredCode = 0;
// Up to this size the strong levels confirm three trials instead of one: each costs little there.
constexpr uint32_t kConfirmSeveralPixels = 65536;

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

// The trial's own samples (filters may have recoloured hidden pixels) and row filters, behind the
// final back end of the lossless search (pass 0) or behind the strongest libdeflate preset.
bool final_encode(const Trial& trial, const EncoderState& base, bool libdeflate, Job& job,
                  std::vector<uint8_t>& out) {
  std::vector<uint8_t> row_filters;
  if (extract_row_filters(trial.png, job.height, row_filters) != 0 || row_filters.size() != job.height) return false;
  EncoderState state = base;
  std::vector<uint8_t> samples;
  unsigned w = 0, h = 0;
  if (decode_png(samples, trial.png, state, w, h) != 0 || w != job.width || h != job.height) return false;
  apply_filter_code(trial.code, state, job);
  state.filter_strategy = 6;
  state.predefined_filters = row_filters.data();
  if (libdeflate) {
    use_deflate_preset(kSecondFinalPreset, state, job);
  } else {
    // The thorough variant: 16-bit images come here only after the filter trials.
    job.variant_b_smaller = 1;
    select_idat_deflate(0, state, job);
  }
  return encode_pixels(out, samples, job.width, job.height, state, PaletteOrderParams{}) == 0;
}

void fail(Job& job, std::vector<uint8_t>& result) {
  job.failed = kJobFailed;
  result.clear();
}

}  // namespace

bool takes_sixteen_bit_route(const EncoderState& state, const Job& job) {
  return job.mode == kModeLossless && state.info_png.color.bitdepth == 16;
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

  const bool quick = job.png_level <= kQuickLevels;
  const unsigned* codes = quick ? kQuickTrialCodes : kTrialCodes;
  const unsigned count = quick ? sizeof kQuickTrialCodes / sizeof kQuickTrialCodes[0]
                               : sizeof kTrialCodes / sizeof kTrialCodes[0];
  Trial trials[sizeof kTrialCodes / sizeof kTrialCodes[0]];
  const bool forked = job.image_threads > 1;
#pragma omp parallel for schedule(dynamic) if (forked) num_threads(forked ? job.image_threads : 1)
  for (unsigned i = 0; i < count; ++i) {
    Job copy = job;
    EncoderState state = base;
    apply_filter_code(codes[i], state, copy);
    if (quick) {
      select_quick_rank_deflate(state, copy);
    } else {
      use_deflate_preset(kTrialPreset, state, copy);
    }
    trials[i].code = codes[i];
    if (encode_pixels(trials[i].png, packed, job.width, job.height, state, PaletteOrderParams{}) != 0)
      trials[i].png.clear();
  }
  std::vector<const Trial*> ranked;
  for (unsigned i = 0; i < count; ++i)
    if (trials[i].png.size() >= kSmallestCandidate) ranked.push_back(&trials[i]);
  if (ranked.empty()) return fail(job, result);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Trial* a, const Trial* b) { return a->png.size() < b->png.size(); });
  // The winner's own samples and row filters go behind the final back end and behind the strongest
  // libdeflate preset; the smallest of those and the trial itself is the result. On small images
  // the runner-up and the unfiltered trial go there too: the strong back end's order is not the
  // trial preset's, and unfiltered rows often win under it where the trial ranks them last.
  result = ranked.front()->png;
  std::vector<const Trial*> confirmed{ranked.front()};
  if (!quick && job.pixel_count <= kConfirmSeveralPixels) {
    if (ranked.size() > 1) confirmed.push_back(ranked[1]);
    for (const Trial* t : ranked)
      if (t->code == kUnfilteredCode && std::find(confirmed.begin(), confirmed.end(), t) == confirmed.end())
        confirmed.push_back(t);
  }
  for (const Trial* trial : confirmed) {
    // The quick levels' final back end is already libdeflate's strongest parse or close to it.
    for (int strong = 0; strong < (quick ? 1 : 2); ++strong) {
      std::vector<uint8_t> candidate;
      if (final_encode(*trial, base, strong == 1, job, candidate) && candidate.size() >= kSmallestCandidate &&
          candidate.size() < result.size())
        result.swap(candidate);
    }
  }
  job.search_size_best = uint32_t(result.size());
  // Nothing leaves here unless it decodes to the very samples it was made from.
  if (!same_samples(result, deep, job.width, job.height)) return fail(job, result);
}
