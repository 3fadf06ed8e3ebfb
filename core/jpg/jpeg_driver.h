// The JPEG path: inspection, then lossless transcoding or lossy re-encoding.
#pragma once
#include <string>

struct Job;

// Reports only through the Job (failed).
void process_jpeg(const std::string& path, Job* job);
