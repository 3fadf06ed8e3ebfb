// The still-PNG pipeline: one PNG file from its bytes to its smallest re-encoding.
#pragma once
#include <string>

struct Job;

// Reports only through the Job (failed, warning).
void process_png(const std::string& path, Job* job);
