// The still-PNG pipeline: one PNG file from its bytes to its smallest re-encoding.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

// Reports through the Job (failed, warning); a smaller file and the previews go to out. A file
// with animation chunks comes back after the chunk scan with Job.is_apng set, untouched: whether
// it is refused, taken as a still image or animated is the engine call's decision.
void process_png(const std::vector<uint8_t>& input, Job* job, EngineResult& out);
