// The strategy of each mode: turns the final pixels into the encoded result. Each is for now a
// single encode with the encoder's defaults, the image's filter strategy and the first deflate
// choice of the lossless search; the lossless search and the two lossy modes replace them.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

// Each fills result with a PNG stream and sets Job.failed on an encoder failure.
void run_lossless_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
void run_posterize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
void run_quantize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result);
