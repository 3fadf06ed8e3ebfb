// The animated-PNG path: all frames decoded and stacked into one tall image that runs through the
// still-image analyses and reductions, cut back into frames, optimised as a set and reassembled.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Job;

// output receives the assembled file only when it is strictly smaller than the input and plays back
// as the frames that were assembled (else it stays empty); the outcome is in Job.failed, and a
// result that does not play back fails the file with the reason in check_failure. Callers hold the
// process-wide lock so that only one animation at a time takes its memory.
void process_apng(const std::vector<uint8_t>& input, std::vector<uint8_t>& output, Job& job,
                  std::string* check_failure = nullptr);

// The process-wide lock the engine call holds around process_apng, so that only one animated file
// is processed at a time across all workers.
std::mutex& animated_file_lock();
