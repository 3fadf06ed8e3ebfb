// Hostile and extreme inputs built in code: shapes that stress the search (very tall, very
// narrow), files whose headers claim far more than their data holds, a progressive JPEG with a
// scan repeated thousands of times, an animation whose frames add up to a huge canvas, and a PNG
// of very many chunks. Used by the tests, the extreme-input bench and as fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

// An 8-bit grey PNG of blocky texture; the content is a function of the pixel position, so
// shapes of the same pixel count hold the same kind of picture.
std::vector<uint8_t> grey_blocks_png(uint32_t width, uint32_t height);

// The same with a finer texture that the row filters' measuring finds costly on short rows.
std::vector<uint8_t> grey_texture_png(uint32_t width, uint32_t height);

// A PNG whose header declares width x height but whose image data is a few bytes.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height);

// A small JPEG (16 x 16, grey texture) whose frame header is rewritten to declare width x height.
std::vector<uint8_t> jpeg_claiming(uint32_t width, uint32_t height, bool progressive);

// A progressive colour JPEG of side x side pixels whose last scan appears `repeats` times more.
std::vector<uint8_t> jpeg_with_repeated_scan(uint32_t side, unsigned repeats);

// The number of start-of-scan markers in a JPEG (a walk over its segments and entropy-coded data).
unsigned jpeg_scan_count(const std::vector<uint8_t>& jpeg);

// An animation on a width x height canvas of `frames` frames; every frame after the first covers
// one pixel, so the file stays small whatever the canvas.
std::vector<uint8_t> apng_many_frames(uint32_t width, uint32_t height, unsigned frames);

// A small grey PNG whose image data is split into `chunks` IDAT chunks, with as many tEXt chunks
// before it.
std::vector<uint8_t> png_many_chunks(uint32_t side, unsigned chunks);

// Tiles of tile x tile pixels cut from RGBA images, laid out `columns` wide, row after row.
Image tile_sheet(const std::vector<Image>& tiles, uint32_t tile, uint32_t columns);
// Cuts count tiles of tile x tile pixels from the images, walking each on a grid.
std::vector<Image> cut_tiles(const std::vector<Image>& images, uint32_t tile, size_t count);

}  // namespace testsupport
