// Checks an encoded PNG with libpng, a decoder independent of the encoder, before the result may
// replace anything: a lossless result must show exactly the pixels the encoder was given, a lossy
// one must decode completely at the size it was made for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/verdict.h"

// The pixels the encoder was given: RGBA rows top to bottom without gaps, 8 bits per sample, or
// 16 bits per sample stored high byte first (the order of PNG and of the encoder kit).
struct ExpectedPixels {
  const uint8_t* rgba = nullptr;
  size_t size = 0;  // bytes available at rgba
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 8;  // 8 or 16
  bool opaque = false;  // alpha was dropped: the result must be opaque, its colours the expected ones
};

// Passes when the PNG decodes without any libpng error or warning to expected.width x
// expected.height pixels equal to the expected ones wherever either is visible (a pixel whose
// alpha is zero in both may have any colour), or with expected.opaque to fully opaque pixels of the
// expected colours. Samples are compared at full precision: an 8-bit
// sample v equals the 16-bit sample v * 257 and nothing else.
Verdict verify_png_lossless(const std::vector<uint8_t>& png, const ExpectedPixels& expected);

// Passes when the PNG decodes completely, without any libpng error or warning, to width x height.
Verdict verify_png_decodes(const std::vector<uint8_t>& png, uint32_t width, uint32_t height);
