// The animated-PNG path: all frames decoded and stacked into one tall image that runs through the
// still-image analyses and reductions, cut back into frames, optimised as a set and reassembled.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Job;

// Replaces the file only by a strictly smaller result; the outcome is in Job.failed. Callers hold
// the process-wide lock so the temporary strip and the working flags never meet another file's.
// output receives the assembled file.
void process_apng(const std::string& path, std::vector<uint8_t>& output, Job& job);

// The process-wide lock the PNG pipeline holds around process_apng, so that only one animated file
// is processed at a time across all workers.
std::mutex& animated_file_lock();
