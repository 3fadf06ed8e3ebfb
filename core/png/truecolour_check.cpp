#include "core/png/truecolour_check.h"

#include <utility>

#include "core/engine/job.h"
#include "core/png/colour_forms.h"
#include "core/png/final_candidates.h"
#include "core/png/search_context.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

// On the PNG suite's 32 x 32 images of 17 to 256 colours truecolour wins by 8 to 16 %; on the
// bench set's palette images from 1,204 pixels up it loses by 1 % and more.
constexpr uint32_t kLargestCheckedImage = 4096;
constexpr unsigned kMaxKeyColours = 256;
constexpr uint8_t kPaletteType = 3;

}  // namespace

bool truecolour_check_applies(const Job& job, const std::vector<uint8_t>& png) {
  return final_candidates_apply(job) && job.pixel_count <= kLargestCheckedImage && png.size() > 25 &&
         png[25] == kPaletteType;
}

bool truecolour_check(std::vector<uint8_t>& png, const EncoderState& main_state, const PaletteOrderParams& tuning,
                      const Job& job) {
  // The pixels the stream shows, invisible ones included as it writes them, in the search's own
  // format (RGBA, 8 bits a sample).
  const LodePNGColorMode& raw = main_state.info_raw;
  if (raw.colortype != LCT_RGBA || raw.bitdepth != 8) return false;
  EncoderState decoder = main_state;
  std::vector<uint8_t> pixels;
  unsigned width = 0, height = 0;
  if (decode_png(pixels, png, decoder, width, height) != 0 || width != job.width || height != job.height) return false;
  const ColourForms forms = colour_forms(pixels, kMaxKeyColours);
  apply_key(pixels, forms);
  const LodePNGColorType type = truecolour_type(forms);
  EncoderState state = main_state;
  set_colour_form(state, forms, type, type == LCT_GREY ? forms.grey_depth : 8);
  std::vector<uint8_t> truecolour;
  unsigned status = 0;
  const uint32_t size = final_candidates_encode(truecolour, pixels, state, tuning, job, &status);
  if (size == kNoResult || size >= candidate_size(png)) return false;
  png.swap(truecolour);
  return true;
}
