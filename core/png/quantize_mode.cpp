#include "core/png/deflate_selection.h"
#include "core/engine/job.h"
#include "core/png/quantize.h"
#include "libs/data/lodepng/encoder_entries.h"

namespace {

// At most 48 colours left of more than 2,048 would band visibly; such an image is not written.
constexpr uint32_t kFewEntriesBytes = 192;
constexpr uint32_t kRichColorCount = 2048;

}  // namespace

void quantize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, bool stored_blocks, Job& job) {
  result.clear();
  snap_near_first_color(image, job);
  set_palette_target(job);
  std::vector<uint8_t> index_image;
  PaletteBuffer palette{};
  const uint32_t palette_bytes =
      quantize_palette(image, index_image, palette, job.width, job.height, job.palette_target);
  if (palette_bytes <= kFewEntriesBytes && job.color_count > kRichColorCount) return;

  EncoderState state;
  state.encoder.zlibsettings.btype = stored_blocks ? 0 : 2;
  state.encoder.auto_convert = 0;
  state.filter_strategy = 0;
  for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
    lodepng_palette_clear(mode);
    mode->colortype = LCT_PALETTE;
    mode->bitdepth = 8;
  }
  for (uint32_t k = 0; k < palette_bytes / 4; ++k) {
    uint8_t* entry = &palette[k * 4];
    // Invisible entries all read as one transparent black, whatever colour they were found with.
    if (entry[3] == 0) entry[0] = entry[1] = entry[2] = 0;
    for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
      if (unsigned err = lodepng_palette_add(mode, entry[0], entry[1], entry[2], entry[3])) {
        job.failed = static_cast<uint8_t>(err);
        return;
      }
    }
  }
  select_quantized_deflate(state, job);
  const unsigned status =
      encode_pixels(result, index_image, job.width, job.height, state, PaletteOrderParams{});
  if (status != 0) result.clear();
  job.failed = status_byte(status);
}
