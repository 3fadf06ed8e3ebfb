// The lossy re-encoding path of a JPEG.
#pragma once
#include <string>

struct Job;

// Re-encodes the file at the target quality; reports through the Job.
void reencode_jpeg(const std::string& path, Job* job);
