// The JPEG path: inspection, then lossless transcoding or lossy re-encoding.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

// Reports through the Job (failed); a smaller stream and the previews go to out.
void process_jpeg(const std::vector<uint8_t>& input, Job* job, EngineResult& out);
