// Writes a quantised image (a palette and one index per pixel) as an 8-bit palette PNG in the
// palette order and with the row filters that compress it best.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

struct PaletteImage {
  std::vector<uint8_t> palette;      // RGBA per entry, at most 256 entries
  std::vector<uint8_t> index_image;  // one palette index per pixel, Job.width x Job.height
};

// Drops palette entries no pixel uses and merges entries of the same colour (every fully
// transparent entry reads as transparent black), renumbering the pixels.
void compact_palette(PaletteImage& image);

// Encodes into result. With stored_blocks the image is written once, unfiltered, in stored
// deflate blocks (the animated path compresses the frames itself later). Otherwise two layouts
// compete: the palette as it is without row filters, and the palette ordered by how often colours
// touch each other with adaptive row filters. Returns the encoder's status; result is empty on
// failure.
unsigned encode_palette_image(std::vector<uint8_t>& result, PaletteImage& image, bool stored_blocks, Job& job);
