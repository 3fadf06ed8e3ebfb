// Palette quantisation: a greedy coverage rule picks a start among the colours that occur in the
// image; the mode then refines those colours and maps the pixels onto them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Job;

using PaletteBuffer = std::array<uint8_t, 1024>;  // up to 256 entries of R, G, B, A

// The distinct colours of an image, numbered in order of first appearance; every fully transparent
// pixel belongs to one entry (holding the colour of the first such pixel).
struct ColourTable {
  std::vector<uint32_t> rgba;         // R<<24 | G<<16 | B<<8 | A as found
  std::vector<uint32_t> count;        // pixels of each entry
  std::vector<uint32_t> pixel_entry;  // entry of each pixel
};

// Fills the table for the first pixel_count RGBA pixels of image (empty when the image is short).
void build_colour_table(const std::vector<uint8_t>& image, size_t pixel_count, ColourTable& table);

// The greedy coverage choice: at most target (1..256) entries, in the order chosen. nearest
// receives, per entry, the palette index of its nearest chosen colour.
std::vector<uint32_t> choose_greedy_palette(const ColourTable& table, size_t pixel_count, uint32_t target,
                                            std::vector<uint8_t>& nearest);

// Chooses at most target (1..256) colours of the RGBA image; writes their RGBA into palette and
// one palette index per pixel into index_image (resized to width x height). Returns 4 x the number
// of palette entries.
uint32_t quantize_palette(const std::vector<uint8_t>& image, std::vector<uint8_t>& index_image,
                          PaletteBuffer& palette, uint32_t width, uint32_t height, uint32_t target);

// Under a resize of a palette-quantised image, aims the palette at the colour count it had.
void set_palette_target(Job& job);

// The most colours the palette quantiser keeps at a quality: 256 from 80 up, 64 below 50.
uint16_t quality_palette_cap(uint8_t quality);

// Mode 3: reduces the image to at most Job.palette_target colours and encodes an 8-bit palette
// PNG into result (stored deflate blocks when stored_blocks is set, for the animated path). The
// encoder's status goes into Job.failed. A rich image that would keep too few colours is left
// without a result and without a failure. frame_height, when not 0, tells that the image is an
// animation's frames of that height stacked from the top (see remap_dithered).
void quantize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, bool stored_blocks, Job& job,
                   uint32_t frame_height = 0);
