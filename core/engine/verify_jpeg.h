// Checks an encoded JPEG with libjpeg before the result may replace anything. A lossless
// transcode must hold the same quantised coefficients as its source, moved the way the applied
// rotation or flip moves them (worked out here block by block, not by the code that made the
// result); a lossy re-encode must decode without a single library warning at its size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine/verdict.h"

struct JpegCoefficientsView;

// What a lossless transcode did to its source.
struct TranscodeChange {
  unsigned orientation = 1;  // the Exif orientation the transform made upright (0 and 1: none)
  bool trim = false;         // partial edge blocks that a flip could not keep may be missing
  bool grey = false;         // only the luminance of the source was kept
};

// Passes when the result reads back without any library warning and holds exactly the source's
// quantisation tables and quantised coefficients (only the luminance for a grey conversion),
// transformed as change says; the colour space and sampling must match too.
Verdict verify_jpeg_transcode(const uint8_t* source, size_t source_size, const uint8_t* result,
                              size_t result_size, const TranscodeChange& change);

// The same against a source whose coefficients are already in memory (read once, before any
// encoder saw them): the result is read back here as above, and the source's blocks must still
// match the fingerprint taken when they were read.
Verdict verify_jpeg_transcode(const JpegCoefficientsView& source, const uint8_t* result, size_t result_size,
                              const TranscodeChange& change);

// Passes when the JPEG decodes completely, without any library warning, to width x height.
Verdict verify_jpeg_decodes(const uint8_t* jpeg, size_t size, uint32_t width, uint32_t height);
