// Shared pieces of the encoder benches: reading corpus files and one timed encode.
#pragma once
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/encoder_entries.h"

struct BenchImage {
  std::string name;
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;
};

inline bool load_bench_image(const std::string& path, BenchImage& out) {
  std::vector<uint8_t> file;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + got);
  std::fclose(f);
  EncoderState state;
  out.name = path.substr(path.find_last_of('/') + 1);
  out.rgba.clear();
  return decode_png(out.rgba, file, state, out.width, out.height) == 0;
}

// CPU seconds of the calling thread: steadier than wall time on a shared machine, and the
// encodes measured here run on one thread.
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct EncodeResult {
  size_t bytes = 0;  // 0 when the encode failed
  double seconds = 0;
  unsigned colour_type = 0;
};

// One encode with libdeflate preset 9 behind the IDAT, or with stored blocks (stored = true) to
// time the stages before deflate alone.
inline EncodeResult bench_encode(const BenchImage& img, unsigned strategy, unsigned interlace,
                                 const PaletteOrderParams& params, bool stored = false) {
  EncoderState state;
  state.encoder.zlibsettings.btype = stored ? 0 : 2;
  state.encoder.zlibsettings.custom_deflate = deflate_backend_for_preset(9);
  state.filter_strategy = strategy;
  state.info_png.interlace_method = interlace;
  std::vector<uint8_t> png;
  const double start = thread_cpu_seconds();
  const unsigned status = encode_pixels(png, img.rgba, img.width, img.height, state, params);
  EncodeResult r;
  r.seconds = thread_cpu_seconds() - start;
  r.bytes = status == 0 ? png.size() : 0;
  r.colour_type = state.chosen_format.colortype;
  return r;
}
