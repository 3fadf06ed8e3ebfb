// Maps the pixels onto a palette with error diffusion (Floyd-Steinberg weights, rows walked in
// alternating directions) in the perceptual space, masked by how busy the picture is around each
// pixel: smooth gradients and fine noise are dithered fully, so they keep their mean colour
// without bands; edges are not, so they stay sharp and nothing bleeds across them; flat areas are
// not either, so they stay one clean colour that compresses well.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/png_coding/quantiser/oklab.h"

// Per pixel: 0 when the 5 x 5 pixels around it (as far as the image goes) all have its colour;
// otherwise the largest perceptual distance to one of its eight neighbours in thousandths, at
// least 1 and at most 255.
void measure_activity(const std::vector<uint32_t>& pixel_entry, const std::vector<LabColour>& entry_lab,
                      uint32_t width, uint32_t height, std::vector<uint8_t>& activity);

// Measured on the lossy bench against butteraugli: a level below 1 leaves weak errors undiffused,
// which keeps smooth icons free of dither noise and the files smaller, while gradients still do
// not band.
struct DitherSettings {
  float level = 0.8f;       // share of the error a smooth pixel takes and passes on; 0 maps to the nearest
  uint8_t smooth = 10;      // activity up to which a pixel is dithered at that level
  uint8_t edge = 100;       // activity from which it is not dithered at all (linear in between)
  float max_error = 0.08f;  // bound on the error a pixel takes from its neighbours, per coordinate
};

// How strongly a pixel of that activity is dithered, 0..1.
float dither_strength(uint8_t activity, const DitherSettings& settings);

// index_image receives a palette index per pixel. guess: per distinct colour, the index of its
// nearest palette colour (any index is valid, it only speeds the search up). A frame_height
// above 0 marks the image as frames of that height stacked from the top (an animation): no error
// crosses from one frame into the next, and a pixel that has the same colour as in the frame
// before takes the same index, so that still parts stay still instead of shimmering.
// Past deadline_ns (steady-clock nanoseconds, 0 none; looked at once a row) the rows left take
// guess as it is, without dithering: guess must then be each colour's nearest palette index.
void remap_dithered(const std::vector<uint32_t>& pixel_entry, const std::vector<LabColour>& entry_lab,
                    const std::vector<uint8_t>& guess, const std::vector<uint8_t>& activity,
                    const std::vector<LabColour>& palette, uint32_t width, uint32_t height,
                    uint32_t frame_height, const DitherSettings& settings, std::vector<uint8_t>& index_image,
                    uint64_t deadline_ns = 0);

// Every pixel takes nearest[its colour], except that in an animation (frame_height above 0) a
// pixel with the same colour as in the frame before takes that pixel's index.
void map_to_nearest(const std::vector<uint32_t>& pixel_entry, const std::vector<uint8_t>& nearest, uint32_t width,
                    uint32_t height, uint32_t frame_height, uint32_t first_row, std::vector<uint8_t>& index_image);
