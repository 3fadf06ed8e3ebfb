// Runs one lossy mode of the engine on a still PNG, whatever the mode decision would choose, and
// writes the encoded result (image data only, no metadata): the bench compares posterisation and
// the palette quantiser on the same image at the same quality.
//
//   lossy_modes INPUT.png OUTPUT.png MODE [QUALITY]    MODE 2 (posterisation) or 3 (palette)
//   lossy_modes INPUT.png OUTPUT.png encode             INPUT's own colours (at most 256), written
//                                                       by the quantiser's palette-image encoder
//
// Prints the mode the decision itself would take. Exits 1 when the mode leaves no result.
#include <lodepng.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/job.h"
#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/engine/png_coding/quantiser/palette_image_encode.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "core/engine/png_coding/quantiser/quantize.h"
#include "core/engine/png_coding/transparent_pixels.h"
#include "libs/png_encoder/encoder_entries.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: lossy_modes INPUT.png OUTPUT.png MODE [QUALITY]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Options o;
  init_options(o, 1);
  if (argc == 5) {
    o.quality = static_cast<int16_t>(std::atoi(argv[4]));
    o.quality_unset = 0;
  }
  Job job;
  init_job(job, o, static_cast<uint32_t>(input.size()));
  EncoderState state;
  if (scan_png(input, state, job) != 0) return 2;
  std::vector<uint8_t> pixels;
  unsigned w = 0, h = 0;
  if (decode_png(pixels, input, state, w, h) != 0) return 2;
  job.width = w;
  job.height = h;
  job.pixel_count = w * h;
  // The pipeline's analyses, in its order.
  note_color_type(0, state, job);
  if (job.may_have_alpha) analyse_alpha(pixels, job);
  if (job.color_type == LCT_PALETTE && job.trns_length != 0) count_palette_alpha(state, job);
  if (job.near_opaque) flatten_near_opaque(pixels, job);
  test_grey(pixels, job);
  choose_color_type(pixels, state, job);
  analyse_texture(pixels, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
  if (std::string(argv[3]) == "encode") {
    // Another quantiser's result as our encoder would write it: same pixels, our compression.
    PaletteImage image;
    std::vector<uint32_t> colours;
    for (size_t p = 0; p < pixels.size() / 4; ++p) {
      const uint8_t* px = &pixels[p * 4];
      const uint32_t c = px[3] ? uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 | px[3] : 0;
      size_t k = 0;
      while (k < colours.size() && colours[k] != c) ++k;
      if (k == colours.size()) {
        if (colours.size() == 256) return 2;
        colours.push_back(c);
        for (int shift = 24; shift >= 0; shift -= 8) image.palette.push_back(uint8_t(c >> shift));
      }
      image.index_image.push_back(uint8_t(k));
    }
    std::vector<uint8_t> result;
    if (encode_palette_image(result, image, false, job) != 0) return 1;
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(result.data()),
                                                   static_cast<std::streamsize>(result.size()));
    return 0;
  }
  Job decided = job;
  choose_mode(decided);
  std::printf("%u\n", decided.mode);
  std::fprintf(stderr, "colours %u gradient %llu changed %llu repeat %llu near_first %llu photo %u transparent %llu\n",
               job.color_count, (unsigned long long)job.gradient_percent, (unsigned long long)job.changed_percent,
               (unsigned long long)job.repeat_percent, (unsigned long long)job.near_first_percent, job.photo_like,
               (unsigned long long)job.transparent_percent);

  job.mode = static_cast<uint8_t>(std::atoi(argv[3]));
  std::vector<uint8_t> result;
  if (job.mode == kModePosterize) {
    posterize_mode(result, pixels, job);
  } else if (job.mode == kModeQuantize) {
    quantize_mode(result, pixels, false, job);
  } else {
    return 2;
  }
  if (job.failed != kJobOk || result.empty()) return 1;
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(result.data()),
                                                 static_cast<std::streamsize>(result.size()));
  return 0;
}
