// Palette quantisation: picks at most a target number of colours among those that occur in the
// image by a greedy coverage rule, and maps every pixel to its nearest chosen colour.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct Job;

using PaletteBuffer = std::array<uint8_t, 1024>;  // up to 256 entries of R, G, B, A

// Chooses at most target (1..256) colours of the RGBA image; writes their RGBA into palette and
// one palette index per pixel into index_image (resized to width x height). Returns 4 x the number
// of palette entries.
uint32_t quantize_palette(const std::vector<uint8_t>& image, std::vector<uint8_t>& index_image,
                          PaletteBuffer& palette, uint32_t width, uint32_t height, uint32_t target);

// Under a resize of a palette-quantised image, aims the palette at the colour count it had.
void set_palette_target(Job& job);

// When more than half of the pixels are close to the first visible colour, gives them exactly
// that colour, so that one palette entry covers the whole area.
void snap_near_first_color(std::vector<uint8_t>& image, const Job& job);

// Mode 3: reduces the image to at most Job.palette_target colours and encodes an 8-bit palette
// PNG into result (stored deflate blocks when stored_blocks is set, for the animated path). The
// encoder's status goes into Job.failed. A rich image that would keep too few colours is left
// without a result and without a failure.
void quantize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, bool stored_blocks, Job& job);
