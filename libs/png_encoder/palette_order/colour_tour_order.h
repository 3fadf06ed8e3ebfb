// A travelling-salesman order over colour distance: a short path through the palette in which
// each step goes to a near colour, so that neighbouring indices hold similar colours.
#pragma once
#include <cstddef>
#include <cstdint>

// Reorders palette (n RGBA entries) in place: the entries that are not fully opaque first (the
// tRNS chunk then ends early), from the darkest of them, then the opaque ones from the one nearest
// to the last of those; the step between two colours costs dR^2 + dG^2 + dB^2 + 2 dA^2.
void tour_palette_by_colour(uint8_t* palette, size_t n);
