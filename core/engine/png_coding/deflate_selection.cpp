#include "core/engine/png_coding/deflate_selection.h"

#include <lodepng.h>

#include <algorithm>

#include "core/platform/platform.h"
#include "core/engine/job.h"
#include "libs/png_encoder/backends/deflate_backends.h"

namespace {

constexpr uint32_t kDeepPhotoPixels = 1048576;
constexpr uint8_t kDeepPhotoLevel = 4;  // level 3 keeps its quicker strength
// Strengths of our own encoder at level 3, and at level 4 and the default.
constexpr uint8_t kQuickStrength = 5;
constexpr uint8_t kThoroughStrength = 7;
constexpr uint8_t kDeepPhotoStrength = 8;
// Up to these sizes levels 0, 1 and 2 afford libdeflate's strongest parse.
constexpr uint32_t kQuickStrongPixels[3] = {65536, 262144, 1048576};
// The lazy matcher ranks none against the adaptive filters as the near-optimal parse does; on
// large images the quicker one still picks the same winner and saves a fair share of the time.
constexpr unsigned kQuickRankPreset = 7;
constexpr unsigned kQuickRankPresetLarge = 4;
constexpr uint32_t kQuickRankPixels = 1048576;
// Our own encoder on quantised palette images: stronger settings gain hundredths of a per cent.
constexpr uint8_t kPaletteImageStrength = 3;
constexpr uint8_t kPaletteImageDeepStrength = 5;
constexpr uint32_t kPaletteImageOneThread = 1048576;

void level(unsigned preset, EncoderState& state, Job& job) {
  state.encoder.zlibsettings.custom_deflate = deflate_backend_for_preset(preset);
  job.deflate_preset = uint8_t(preset);
}

// Our own encoder (optimal parse); the settings live in the Job as Zopfli's do.
void optimal(uint8_t strength, uint8_t threads, EncoderState& state, Job& job) {
  job.optimal_settings.strength = strength;
  job.optimal_settings.threads = threads;
  job.optimal_settings.deadline_ns = job.deadline_ns;
  state.encoder.zlibsettings.custom_deflate = deflate_optimal;
  state.encoder.zlibsettings.custom_context = &job.optimal_settings;
}

uint8_t exhaustive_strength(const Job& job) { return job.png_level == 3 ? kQuickStrength : kThoroughStrength; }

bool grey_or_palette(const Job& job) { return job.color_type == LCT_GREY || job.color_type == LCT_PALETTE; }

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

// The final encode of levels 3, 4 and the default: our own encoder, which beats Zopfli per CPU
// second; small images that won with the second variant get one step more.
void pass0_exhaustive(EncoderState& state, Job& job) {
  const uint32_t p = job.pixel_count;
  const uint8_t t = job.image_threads;
  uint8_t strength = exhaustive_strength(job);
  if (job.variant_b_smaller && p <= 65536) ++strength;
  if (grey_or_palette(job) && p <= 639999) job.image_threads = 1;
  optimal(strength, job.image_threads == 1 ? 1 : t, state, job);
}

void route_few_colors(EncoderState& state, Job& job) {
  job.deflate_preset = 11;
  const uint8_t l = job.png_level;
  if (l <= 2) return level(job.photo_like ? 7 : 11, state, job);
  optimal(exhaustive_strength(job), job.image_threads, state, job);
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
  optimal(kQuickStrength, job.image_threads, state, job);
}

void pass1(EncoderState& state, Job& job) {
  unsigned plain = 0;
  if (job.color_type == LCT_PALETTE) {
    plain = 7;
  } else if (job.color_type == LCT_RGBA && job.color_count >= 7901 && job.color_count <= 8000) {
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

void select_palette_image_deflate(EncoderState& state, Job& job) {
  if (job.png_level <= 2) return select_quantized_deflate(state, job);
  const uint8_t threads = job.pixel_count > kPaletteImageOneThread ? job.image_threads : 1;
  optimal(job.png_level == 4 ? kPaletteImageDeepStrength : kPaletteImageStrength, threads, state, job);
}

void deepen_photo_encode(EncoderState& state, Job& job) {
  if (job.png_level >= kDeepPhotoLevel && state.encoder.zlibsettings.custom_deflate == deflate_optimal &&
      job.pixel_count <= kDeepPhotoPixels) {
    job.optimal_settings.strength = std::max(job.optimal_settings.strength, kDeepPhotoStrength);
  }
}
