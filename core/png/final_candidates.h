// The final encode of level 4 and the default: the row filters the search settled on are one
// candidate among several strategies; small images compress every candidate with the strong back
// end, larger ones rank them with a quicker back end first and confirm only the best few. The
// strong back end's order is not the quick one's: on small images an unfiltered image often wins
// under the strong encoder where every quick ranking puts it last.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// Level 4 and the default, images up to 2048 x 2048 pixels (above 700,000 pixels with a single
// strong encode, of the ranking's winner).
[[nodiscard]] bool final_candidates_apply(const Job& job);

// Whether the final encode of the image is the search's own choice alone: no other row filters
// compete, and the colours of invisible pixels stay as they are.
[[nodiscard]] bool final_candidates_alone(const Job& job);

// main_state holds the search's settings with the final back end installed. Encodes the
// candidates and leaves the smallest stream in out and its row-filter strategy in main_state;
// when the winner wrote the image with all-black invisible pixels, that image replaces the
// working image (same visible pixels). Returns its size, or kNoResult with the status of the
// failed encode in *status.
[[nodiscard]] uint32_t final_candidates_encode(std::vector<uint8_t>& out, std::vector<uint8_t>& image,
                                               EncoderState& main_state, const PaletteOrderParams& tuning,
                                               const Job& job, unsigned* status);
