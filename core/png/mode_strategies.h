// The strategy of each mode: turns the final pixels into the encoded result. The lossless mode runs
// the lossless search; the lossy modes run posterize_mode and quantize_mode.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

// Each fills result with a PNG stream and sets Job.failed on an encoder failure.
void run_lossless_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
void run_posterize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
void run_quantize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
