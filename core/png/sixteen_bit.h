// Facts and exact reductions of RGBA pixels at 16 bits per sample, in the decoder's byte order
// (big-endian samples, R G B A, 8 bytes a pixel). The colour of a fully transparent pixel never
// counts: it shows nowhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Whether every sample v of every pixel that shows equals (v >> 8) * 257, so that 8 bits hold the
// image exactly.
bool reduces_to_8_bits(const std::vector<uint8_t>& rgba16);

// RGBA 8-bit pixels from the high byte of every sample (exact when reduces_to_8_bits holds).
void reduce_to_8_bits(const std::vector<uint8_t>& rgba16, std::vector<uint8_t>& rgba8);

// How a 16-bit image can be written without losing a sample: grey when R = G = B in every pixel
// that shows, no alpha channel when every pixel is opaque, a colour key when every pixel is either
// opaque or fully transparent and some colour is free for the transparent ones.
struct SixteenBitFormat {
  bool grey = false;
  bool alpha = true;
  bool key = false;
  uint16_t key_rgb[3] = {0, 0, 0};
  unsigned color_type() const { return (grey ? 0u : 2u) | (alpha ? 4u : 0u); }
};
SixteenBitFormat choose_sixteen_bit_format(const std::vector<uint8_t>& rgba16);

// Gives every fully transparent pixel the key colour (or black without a key) and packs the pixels
// into the format's samples (16-bit big-endian, grey or RGB, alpha only when the format has it).
void pack_sixteen_bit(std::vector<uint8_t>& rgba16, const SixteenBitFormat& format,
                      std::vector<uint8_t>& packed);
