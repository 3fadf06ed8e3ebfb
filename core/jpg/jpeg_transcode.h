// Lossless transcoding of a JPEG from its quantised DCT coefficients: new entropy coding by
// effort level, an optional lossless rotation or flip and grey conversion, and the APP segments
// the strip level keeps. Hands back only a strictly smaller stream (or any stream for a trimming pass).
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/verify_jpeg.h"

struct Job;
class JpegSource;

// Transcodes source (at most Job.original_size bytes of it) and, when the rules allow, swaps the new
// stream into destination and returns true. Leaves failed alone; a library error abandons the pass
// with nothing handed back. applied, when given, learns the transform the new stream carries.
// read_source, when it reads the same bytes, gives the coefficients (read once for the whole
// lossless path, and kept for the check of the result).
bool transcode_jpeg(const std::vector<uint8_t>& source, std::vector<uint8_t>& destination, Job* job,
                    TranscodeChange* applied = nullptr, JpegSource* read_source = nullptr);
