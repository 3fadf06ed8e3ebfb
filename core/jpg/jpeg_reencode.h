// The lossy re-encoding path of a JPEG.
#pragma once
#include <string>

struct Job;

// Name of the lossy result written under "-preview" into the application-data folder.
constexpr const char* kJpegResultPreviewName = "temp-result-jpg.jpg";

// Decodes the file (after a lossless rotation pre-pass under "-rotate"), resizes, converts to
// sRGB, re-encodes at the target quality with the kept metadata, and replaces the file only with
// a strictly smaller stream (under "-preview" the result goes to the preview file instead).
// Reports through the Job: failed, best_size.
void reencode_jpeg(const std::string& path, Job* job);
