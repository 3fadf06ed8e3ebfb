// How an animated PNG's chunks are laid out, judged by the APNG format's ordering rules before any
// pixel is decoded. Players disagree on files that break those rules, so such files are left as
// they are rather than rewritten to one player's reading.
#pragma once
#include <cstdint>
#include <vector>

enum class ApngLayout {
  kInvalid,             // broken or ambiguous: sequence, frame count, chunk order, geometry
  kDefaultInAnimation,  // the default image is the animation's first frame
  kHiddenDefault,       // the default image (IDAT) is shown only by viewers without animation
  kSingleFrame,         // one frame, which is the default image: plays exactly as the still image
};

// The layout of a file whose chunks include acTL, fcTL or fdAT. Checks: one acTL before every fcTL
// and the image data; fcTL and fdAT sequence numbers 0, 1, 2... in file order; every fcTL
// followed by its own image data (IDAT for an fcTL before the image data, else fdAT); at most one
// fcTL before the image data, covering the whole canvas; frame rectangles inside the canvas and
// dispose/blend operations in range; the acTL frame count equal to the number of fcTL chunks.
ApngLayout apng_layout(const std::vector<uint8_t>& file);

// Removes the acTL and fcTL chunks, leaving a still PNG (for kSingleFrame files).
void drop_animation_chunks(std::vector<uint8_t>& file);
