// Small images built in code for the lossless search tests, the Job the pipeline would prepare for
// them, and the check that a stream shows the same picture (decoded with libpng).
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "libs/png_encoder/png_encoder.h"
#include "support/test_support.h"

namespace searchtest {

struct Fixture {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> rgba;
};

inline void put(std::vector<uint8_t>& px, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  px.insert(px.end(), {r, g, b, a});
}

// Smooth colour ramps with a varying alpha: thousands of colours, RGBA output.
inline Fixture many_colour_rgba(uint32_t w, uint32_t h, bool with_alpha = true) {
  Fixture f{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      put(f.rgba, uint8_t(x * 5 + y), uint8_t(y * 5), uint8_t((x * y) & 0xFF),
          with_alpha ? uint8_t(x < 4 ? 0 : 255 - (x + y) % 200) : 255);
  return f;
}

// n distinct colours laid out in short runs; `translucent` entries get alpha below 255.
inline Fixture palette_image(uint32_t w, uint32_t h, unsigned n, unsigned translucent = 0, bool grey = false) {
  Fixture f{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned i = ((x / 3) * 7 + y * 3 + (x * y) / 5) % n;
      const uint8_t a = i < translucent ? uint8_t(40 + i) : 255;
      if (grey) {
        put(f.rgba, uint8_t(i * 255 / (n > 1 ? n - 1 : 1)), uint8_t(i * 255 / (n > 1 ? n - 1 : 1)),
            uint8_t(i * 255 / (n > 1 ? n - 1 : 1)), a);
      } else {
        put(f.rgba, uint8_t(i * 37), uint8_t(i * 11 + 3), uint8_t(255 - i), a);
      }
    }
  return f;
}

// Pseudo-random grey noise, optionally with a translucent band.
inline Fixture grey_noise(uint32_t w, uint32_t h, bool translucent_band) {
  Fixture f{w, h, {}};
  uint32_t s = 12345;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      const uint8_t v = uint8_t(s >> 16);
      put(f.rgba, v, v, v, translucent_band && y < h / 3 ? uint8_t(60 + x) : 255);
    }
  return f;
}

// The Job of a lossless run on an RGBA input file with these pixels, after the pipeline's analyses.
inline Job prepared_job(const Fixture& f, uint8_t level, uint8_t threads) {
  Options options;
  init_options(options, 2);
  options.lossless = 1;
  options.png_level = level;
  Job job;
  init_job(job, options, 1u << 30);
  job.width = f.width;
  job.height = f.height;
  job.pixel_count = f.width * f.height;
  job.channels = 4;
  job.image_threads = threads;
  EncoderState input_state;  // an RGBA input file
  note_color_type(0, input_state, job);
  analyse_alpha(f.rgba, job);
  test_grey(f.rgba, job);
  choose_color_type(f.rgba, input_state, job);
  analyse_texture(f.rgba, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
  return job;
}

// The stream decodes with libpng to the fixture's visible pixels.
inline bool shows_fixture(const std::vector<uint8_t>& png, const Fixture& f) {
  testsupport::Image decoded;
  if (!testsupport::decode_png(png, decoded)) return false;
  testsupport::Image expected;
  expected.width = f.width;
  expected.height = f.height;
  expected.rgba = f.rgba;
  return testsupport::same_visible_pixels(expected, decoded);
}

// Colour type byte of the IHDR of a stream.
inline int png_color_type(const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }

}  // namespace searchtest
