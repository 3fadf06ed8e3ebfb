// The lossy re-encoding path of a JPEG.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

// Name of the lossy result written under "-preview" into the application-data folder.
constexpr const char* kJpegResultPreviewName = "temp-result-jpg.jpg";

// Decodes the stream (after a lossless rotation pre-pass in memory under "-rotate"), resizes,
// converts to sRGB, re-encodes at the target quality with the kept metadata, and hands back a
// replacement only when the stream is strictly smaller (under "-preview" the result and its view
// go to the previews instead). Reports through the Job: failed, best_size.
void reencode_jpeg(const std::vector<uint8_t>& input, Job* job, EngineResult& out);
