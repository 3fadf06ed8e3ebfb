// The 8x8 forward DCT of the JPEG standard (orthonormal, so that squared errors in the coefficient
// domain equal squared errors in the pixel domain).
#pragma once

namespace jpegenc {

// in: 64 level-shifted samples, row by row; out: 64 coefficients in natural order
// (out[v * 8 + u], v the vertical and u the horizontal frequency).
void forward_dct_8x8(const float in[64], float out[64]);

}  // namespace jpegenc
