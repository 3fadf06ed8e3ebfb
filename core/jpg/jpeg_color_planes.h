// RGB pixels to the level-shifted Y, Cb, Cr sample planes that the encoder transforms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_encoder.h"

namespace jpegenc {

struct SamplePlane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> samples;  // level-shifted by -128, rows joined
};

// One plane (Y) for grey, three for colour; under 4:2:0 the chroma planes are halved in both
// directions (rounding up) by averaging the covered pixels.
void make_color_planes(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                       ChromaMode mode, int refine_steps, std::vector<SamplePlane>& planes);

// Copies the 8x8 block at block column bx, block row by of the plane, repeating the last column
// and row of the plane where the block reaches past its edge.
void extract_block(const SamplePlane& plane, uint32_t bx, uint32_t by, float block[64]);

}  // namespace jpegenc
