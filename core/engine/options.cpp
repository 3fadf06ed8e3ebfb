/*
 * Sets the run's defaults, then turns the process level into thread counts; derive_options reads
 * the switches, so they must be stored before it runs.
 */
#include "core/engine/options.h"

#include <algorithm>

void init_options(Options& o, unsigned hardware_threads) {
  o = Options{};
  o.png_enabled = 1;
  o.jpeg_enabled = 1;
  o.apng_enabled = 1;
  o.webp_enabled = 1;
  o.console_feedback = 1;
  // A reported 0 becomes 2, and 64 becomes 32.
  o.image_threads = static_cast<uint8_t>(std::clamp(hardware_threads, 2u, 32u));
  o.process_level = 4;
  o.png_level = 255;
  o.jpg_level = 255;
  o.quality = 90;
  o.quality_unset = 1;
  o.strip = 1;
}

bool derive_options(Options& o) {
  o.worker_threads = std::min<uint8_t>(o.image_threads, 32);
  switch (o.process_level) {
    case 3: o.worker_threads = 2; break;
    case 2: o.worker_threads = 1; break;
    case 1:
    case 0:
      o.worker_threads = 1;
      o.image_threads = 1;
      break;
    default: break;
  }
  return o.lossless && !o.quality_unset;
}
