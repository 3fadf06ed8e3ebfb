// The colour types besides a palette that show an image's visible pixels exactly: grey at its
// smallest exact depth, grey with alpha, RGB, RGBA, and a colour key (tRNS) for the invisible
// pixels where they are the only ones below full opacity and a colour no visible pixel has is
// left to name them.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct ColourForms {
  bool grey = true;          // every visible pixel r = g = b
  bool translucent = false;  // alpha other than 0 and 255, or invisible pixels no key can name
  bool keyed = false;        // invisible pixels (alpha 0), named by the key
  bool recolour = false;     // the invisible pixels must take the key's colour first (apply_key)
  uint8_t key[3] = {0, 0, 0};
  unsigned grey_depth = 0;   // smallest exact grey depth without alpha, key included (0: none)
};

// Reads RGBA pixels at 8 bits a sample. Past max_colours visible colours no key is sought (the
// invisible pixels then need alpha); the walk costs up to max_colours comparisons a colour change.
[[nodiscard]] ColourForms colour_forms(const std::vector<uint8_t>& rgba, unsigned max_colours);

// Gives the invisible pixels the key's colour (what a keyed encode writes for them).
void apply_key(std::vector<uint8_t>& rgba, const ColourForms& forms);

// The truecolour type that shows such pixels with the fewest samples: grey, grey with alpha, RGB
// or RGBA.
[[nodiscard]] LodePNGColorType truecolour_type(const ColourForms& forms);

// Writes colour type `type` at `depth` into the PNG colour mode of `state` (the encoder's own
// colour choice off), with the key where the type takes one.
void set_colour_form(EncoderState& state, const ColourForms& forms, LodePNGColorType type, unsigned depth);
