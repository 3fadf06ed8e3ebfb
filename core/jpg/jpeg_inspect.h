// Inspection of a JPEG before anything is decided: Exif orientation, ICC flag, frame size and
// component count, the grey test and the quality estimate.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
class JpegSource;

// Fills orientation, rotate, has_iccp, width, height, pixel_count, channels, is_grey and mode;
// a decoder error sets failed to 1 and ends the inspection. source, when it reads the same
// bytes, keeps the coefficients a progressive file's grey test decodes.
void inspect_jpeg(const std::vector<uint8_t>& input, Job* job, JpegSource* source = nullptr);
