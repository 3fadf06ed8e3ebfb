/*
 * Works out how an RGBA image can be written without a palette and still show its visible pixels
 * exactly. colour_forms walks the pixels once, then looks for the smallest grey depth and a key
 * colour for the invisible ones. truecolour_type and set_colour_form turn its answer into encoder
 * settings. When recolour is set, apply_key must change the pixels before a keyed encode, or the
 * key would not match them.
 */
#include "core/png/colour_forms.h"

#include <algorithm>

namespace {

// A sample value v survives depth d when it is a multiple of 255 / (2^d - 1).
bool fits_depth(unsigned v, unsigned depth) { return v % (255u / ((1u << depth) - 1u)) == 0; }

uint32_t rgb_of(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

uint32_t grey_rgb(unsigned v) { return v << 16 | v << 8 | v; }

void set_key(ColourForms& forms, uint32_t rgb) {
  forms.key[0] = uint8_t(rgb >> 16);
  forms.key[1] = uint8_t(rgb >> 8);
  forms.key[2] = uint8_t(rgb);
}

}  // namespace

ColourForms colour_forms(const std::vector<uint8_t>& rgba, unsigned max_colours) {
  ColourForms forms;
  std::vector<uint32_t> visible;
  bool invisible = false;
  bool one_invisible = true;  // all invisible pixels of one colour
  uint32_t invisible_rgb = 0;
  bool grey_used[256] = {};
  bool have_last = false;
  uint32_t last = 0;  // the last visible colour: runs need no search
  // Empty input skips the loop and comes out as grey at depth 1 without a key.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t* p = &rgba[i];
    const uint32_t rgb = rgb_of(p);
    if (p[3] == 0) {
      // Comparing with the previous invisible pixel is enough, because a single change clears the
      // flag for good.
      if (invisible && rgb != invisible_rgb) one_invisible = false;
      invisible = true;
      invisible_rgb = rgb;
      continue;
    }
    if (p[3] != 255) forms.translucent = true;
    if (p[0] != p[1] || p[1] != p[2]) forms.grey = false;
    // Red stands for the grey level, so the table is only meaningful while forms.grey holds.
    grey_used[p[0]] = true;
    // Once translucent is set the colours no longer matter, but the walk goes on because
    // truecolour_type still needs grey judged over every visible pixel.
    if (forms.translucent || (have_last && rgb == last)) continue;
    have_last = true;
    last = rgb;
    if (std::find(visible.begin(), visible.end(), rgb) != visible.end()) continue;
    // With max_colours at 16, the seventeenth distinct colour ends the key search.
    if (visible.size() == max_colours) {
      forms.translucent = true;
    } else {
      visible.push_back(rgb);
    }
  }
  if (forms.translucent) return forms;
  const auto is_free = [&](uint32_t rgb) { return std::find(visible.begin(), visible.end(), rgb) == visible.end(); };
  // The invisible pixels can serve as the key unchanged when they share one colour that no visible
  // pixel has.
  const bool own_key = invisible && one_invisible && is_free(invisible_rgb);
  if (forms.grey) {
    // The smallest depth that holds every visible level and a free one for the key, the
    // invisible pixels' own colour first.
    for (unsigned depth : {1u, 2u, 4u, 8u}) {
      bool fits = true;
      // Levels 0, 85 and 255 fail depth 1, whose step is 255, and fit depth 2, whose step is 85.
      for (unsigned v = 0; v < 256 && fits; ++v) fits = !grey_used[v] || fits_depth(v, depth);
      if (!fits) continue;
      if (!invisible) {
        forms.grey_depth = depth;
        return forms;
      }
      // Takes the blue byte alone; the grey_rgb comparison below then rejects an invisible colour
      // that is not grey.
      const uint8_t own = uint8_t(invisible_rgb);
      if (own_key && invisible_rgb == grey_rgb(own) && fits_depth(own, depth)) {
        forms.grey_depth = depth;
        forms.keyed = true;
        set_key(forms, invisible_rgb);
        return forms;
      }
      // With black and white visible and the invisible pixels black, depth 1 has no free level;
      // depth 2 offers 85, so the key becomes 85 and the pixels need recolouring.
      for (unsigned v = 0; v < 256; ++v) {
        if (grey_used[v] || !fits_depth(v, depth)) continue;
        forms.grey_depth = depth;
        forms.keyed = true;
        forms.recolour = true;
        set_key(forms, grey_rgb(v));
        return forms;
      }
    }
    forms.translucent = true;  // every grey level visible: grey with alpha
    return forms;
  }
  if (!invisible) return forms;
  if (own_key) {
    forms.keyed = true;
    set_key(forms, invisible_rgb);
    return forms;
  }
  // At most max_colours visible colours: among more greys and near-greys one is free.
  for (uint32_t n = 0; n < 2 * 256; ++n) {
    // The second 256 candidates flip the lowest bit of blue, so 0x808080 gives 0x808081; none
    // repeats a grey.
    const uint32_t rgb = n < 256 ? grey_rgb(n) : grey_rgb(n - 256) ^ 1u;
    if (!is_free(rgb)) continue;
    forms.keyed = true;
    forms.recolour = true;
    set_key(forms, rgb);
    return forms;
  }
  forms.translucent = true;
  return forms;
}

void apply_key(std::vector<uint8_t>& rgba, const ColourForms& forms) {
  if (!forms.recolour) return;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Alpha stays 0 and visible pixels are untouched, so the image looks the same.
    if (rgba[i + 3] != 0) continue;
    rgba[i] = forms.key[0];
    rgba[i + 1] = forms.key[1];
    rgba[i + 2] = forms.key[2];
  }
}

LodePNGColorType truecolour_type(const ColourForms& forms) {
  // A keyed image still gets the type without alpha, since the key marks its invisible pixels.
  if (forms.grey) return forms.translucent ? LCT_GREY_ALPHA : LCT_GREY;
  return forms.translucent ? LCT_RGBA : LCT_RGB;
}

void set_colour_form(EncoderState& state, const ColourForms& forms, LodePNGColorType type, unsigned depth) {
  state.encoder.auto_convert = 0;
  LodePNGColorMode& color = state.info_png.color;
  color.colortype = type;
  color.bitdepth = depth;
  // The types with an alpha channel need no key.
  color.key_defined = forms.keyed && (type == LCT_GREY || type == LCT_RGB) ? 1 : 0;
  // The key must be given as a sample at the target depth: 85 at depth 2 becomes 85 >> 6 = 1.
  // Depth must not exceed 8, or the unsigned subtraction wraps.
  const unsigned shift = 8 - depth;
  color.key_r = unsigned(forms.key[0]) >> shift;
  color.key_g = unsigned(forms.key[1]) >> shift;
  color.key_b = unsigned(forms.key[2]) >> shift;
}
