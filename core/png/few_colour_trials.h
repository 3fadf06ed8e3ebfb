// The search's step for images of at most 16 colours at the strong levels: every packing the
// colour choice allows (its own bit depth and one byte per sample, and grey in place of a palette
// of greys) with several row-filter strategies, ranked by a quick back end; the best few are
// compressed with the strong one.
#pragma once
#include <cstdint>

struct SearchContext;

// Whether the ranked trials replace the plain few-colour step: levels 3 and up ("no level"
// included).
bool few_colour_trials_apply(uint8_t png_level);

// Runs the trials and the final encode. On success c.result holds the smallest stream, c.image
// the decoded pixels of the automatic encode and c.main_state the winner's settings; returns the
// status of the search (0 success).
[[nodiscard]] unsigned few_colour_trials(SearchContext& c);
