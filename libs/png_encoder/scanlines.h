// Scanline preparation: bit-packed pixels into byte-aligned rows, whole image or Adam7 passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows of width pixels at bpp bits, each padded to whole bytes, from a bit-packed image.
void pad_rows(std::vector<uint8_t>& out, const uint8_t* packed, unsigned width, unsigned height,
              unsigned bpp);

// Pass p of Adam7 (0..6) as padded rows; empty when the pass has no pixels.
void extract_adam7_pass(std::vector<uint8_t>& out, const uint8_t* packed, unsigned width,
                        unsigned height, unsigned bpp, unsigned p);
