#include "core/png/deflate_selection.h"

#include <algorithm>

#include "core/platform/platform.h"
#include "core/engine/job.h"
#include "libs/data/lodepng/deflate_backends.h"

namespace {

constexpr uint32_t kZopfliHintPixels = 14999105;
constexpr uint32_t kDeepPhotoPixels = 1048576;
constexpr uint8_t kDeepPhotoIterations = 15;
constexpr uint8_t kDeepPhotoLevel = 4;  // level 3 keeps its quicker Zopfli
// Up to these sizes levels 0, 1 and 2 afford libdeflate's strongest parse.
constexpr uint32_t kQuickStrongPixels[3] = {65536, 262144, 1048576};
// The lazy matcher ranks none against the adaptive filters as the near-optimal parse does; on
// large images the quicker one still picks the same winner and saves a fair share of the time.
constexpr unsigned kQuickRankPreset = 7;
constexpr unsigned kQuickRankPresetLarge = 4;
constexpr uint32_t kQuickRankPixels = 1048576;

void level(unsigned preset, EncoderState& state, Job& job) {
  state.encoder.zlibsettings.custom_deflate = deflate_backend_for_preset(preset);
  job.deflate_preset = uint8_t(preset);
}

// The settings live in the Job, so the state may point at them for as long as the Job lives.
void zopfli(uint8_t zopfli_level, uint8_t threads, uint8_t iterations, EncoderState& state, Job& job) {
  job.zopfli_settings[0] = zopfli_level;
  job.zopfli_settings[1] = threads;
  job.zopfli_settings[2] = iterations;
  job.zopfli_settings[3] = job.pixel_count == kZopfliHintPixels ? 1 : 0;
  state.encoder.zlibsettings.custom_deflate = deflate_zopfli;
  state.encoder.zlibsettings.custom_context = job.zopfli_settings;
}

bool grey_or_palette(const Job& job) { return job.color_type == 0 || job.color_type == 3; }

// The quick levels rank row filters with the fast back end first (see quick_final.cpp), so their
// final back end is libdeflate's near-optimal parse: its strongest setting where the image is
// small enough for it to stay cheap.
void pass0_quick(EncoderState& state, Job& job) {
  const uint32_t p = job.pixel_count;
  switch (job.png_level) {
    case 0:
      return level(p <= kQuickStrongPixels[0] ? 12 : 10, state, job);
    case 1:
      return level(p <= kQuickStrongPixels[1] ? 12 : 11, state, job);
    default:
      return level(p <= kQuickStrongPixels[2] ? 12 : 11, state, job);
  }
}

void pass0_exhaustive(EncoderState& state, Job& job) {
  const uint32_t p = job.pixel_count;
  const bool level3 = job.png_level == 3;
  const uint8_t t = job.image_threads;
  if (job.variant_b_smaller) {
    if (!grey_or_palette(job)) {
      const uint8_t iterations = p <= 65536 ? (level3 ? 10 : 14) : (level3 ? 4 : 8);
      return zopfli(5, t, iterations, state, job);
    }
    job.image_threads = 1;
    return zopfli(7, 1, level3 ? 2 : 4, state, job);
  }
  if (!grey_or_palette(job)) return zopfli(5, t, level3 ? 2 : 4, state, job);
  if (p <= 639999) {
    job.image_threads = 1;
    return zopfli(7, 1, level3 ? 2 : 4, state, job);
  }
  zopfli(7, t, level3 ? 4 : 8, state, job);
}

void route_few_colors(EncoderState& state, Job& job) {
  job.deflate_preset = 11;
  const uint8_t l = job.png_level;
  if (l <= 2) return level(job.photo_like ? 7 : 11, state, job);
  if (l == 3) return zopfli(5, job.image_threads, 2, state, job);
  zopfli(5, job.image_threads, 8, state, job);
}

void route_photographic(EncoderState& state, Job& job) {
  const uint32_t p = job.pixel_count;
  const uint8_t l = job.png_level;
  if (l <= 2) return level(7, state, job);
  if (l == 3) {
    if (p <= 147455) return level(11, state, job);
    if (p <= 3686400) return level(10, state, job);
    if (p <= 10061584) return level(9, state, job);
    return level(8, state, job);
  }
  if (p <= 147455) return level(8, state, job);
  job.deflate_preset = 10;
  if (p <= 10061584) return level(8, state, job);
  if (job.image_threads <= 3) return level(9, state, job);
  zopfli(5, job.image_threads, 1, state, job);
}

void pass1(EncoderState& state, Job& job) {
  unsigned plain = 0;
  if (job.color_type == 3) {
    plain = 7;
  } else if (job.color_type == 6 && job.color_count >= 7901 && job.color_count <= 8000) {
    plain = 4;
  }
  job.deflate_preset = uint8_t(plain);
  if (job.few_colors) return route_few_colors(state, job);
  if (!job.photo_like) return level(plain, state, job);
  route_photographic(state, job);
}

}  // namespace

void use_deflate_preset(unsigned number, EncoderState& state, Job& job) {
  const bool own_backend = number == 0 || number == 4 || (number >= 7 && number <= 13) || number == 88 ||
                           number == 89;
  level(own_backend ? number : 77, state, job);
  job.deflate_preset = uint8_t(number);
}

void select_idat_deflate(unsigned pass, EncoderState& state, Job& job) {
  if (job.pixel_count > 1048576 && job.image_threads == 1) {
    job.image_threads = uint8_t(std::clamp(platform::hardware_threads(), 1u, 16u));
  }
  if (pass != 0) return pass1(state, job);
  switch (job.png_level) {
    case 0:
    case 1:
    case 2:
      return pass0_quick(state, job);
    default:
      return pass0_exhaustive(state, job);
  }
}

void select_quick_rank_deflate(EncoderState& state, Job& job) {
  level(job.pixel_count <= kQuickRankPixels ? kQuickRankPreset : kQuickRankPresetLarge, state, job);
}

void select_quantized_deflate(EncoderState& state, Job& job) {
  const bool photo = job.photo_like != 0;
  switch (job.png_level) {
    case 0:
      return level(photo ? 77 : 8, state, job);
    case 1:
      if (photo) {
        level(77, state, job);
        job.deflate_preset = 6;
        return;
      }
      return level(88, state, job);
    case 2:
      return level(photo ? 8 : 9, state, job);
    case 4:
      return level(12, state, job);
    default:  // 3, and no level given
      return level(photo ? 9 : 10, state, job);
  }
}

void deepen_photo_zopfli(EncoderState& state, Job& job) {
  if (job.png_level < kDeepPhotoLevel || state.encoder.zlibsettings.custom_deflate != deflate_zopfli ||
      job.pixel_count > kDeepPhotoPixels)
    return;
  job.zopfli_settings[2] = std::max(job.zopfli_settings[2], kDeepPhotoIterations);
}
