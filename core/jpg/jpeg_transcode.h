// Lossless transcoding of a JPEG from its quantised DCT coefficients: new entropy coding by
// effort level, an optional lossless rotation or flip and grey conversion, and the APP segments
// the strip level keeps. Writes only a strictly smaller stream (or any stream for a trimming pass).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Job;

// Reads source, writes destination when the rules allow. Leaves failed alone unless the write
// itself fails (then failed = 1); a library error abandons the pass with nothing written.
void transcode_jpeg(const std::string& source, const std::string& destination, Job* job);

// Second pass of a grey conversion at levels 3 and 4: transcodes the first pass's stream again at
// jpg_level with all its APP segments, and writes it when it beats the first pass's output.
void recompress_jpeg(std::vector<uint8_t>&& stream, const std::string& destination, Job* job);
