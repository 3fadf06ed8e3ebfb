// The lossless route of PNG files with 16 bits per sample: decoding at full precision, and a search
// over row filters and deflate back ends for images that 8 bits cannot hold.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// Whether the file goes this route: "-lossless" and 16 bits per sample.
bool takes_sixteen_bit_route(const EncoderState& state, const Job& job);

// Decodes at 16 bits. `pixels` receives RGBA 8-bit pixels (exactly the image when 8 bits hold it,
// otherwise the high bytes, for previews); `deep` receives RGBA 16-bit pixels when 8 bits do not
// hold the image and is left empty when they do. The state's raw format stays RGBA 8-bit.
[[nodiscard]] unsigned decode_sixteen_bit(std::vector<uint8_t>& pixels, std::vector<uint8_t>& deep,
                            const std::vector<uint8_t>& input, EncoderState& state, unsigned& width,
                            unsigned& height);

// Encodes the 16-bit image into `result` as the smallest PNG found with every sample kept (the
// colour of fully transparent pixels may change). A kept RGB profile that is not plain sRGB keeps
// the image in colour types it may describe. On failure Job.failed is set and `result` is empty.
void run_sixteen_bit_strategy(std::vector<uint8_t>& deep, const std::vector<uint8_t>& input, Job& job,
                              std::vector<uint8_t>& result);
