// "-" as the only path: one image from standard input to standard output.
#pragma once
#include <cstdint>
#include <vector>

#include "core/driver/command_line.h"
#include "core/driver/file_report.h"

struct StreamOutcome {
  std::vector<uint8_t> output;  // the smaller image, or the input unchanged
  FileReport report;            // path "-"
  bool failure = false;         // the run-wide failure flag a file would raise
  bool attention = false;
};

// Optimises the bytes as the batch would optimise a file holding them.
StreamOutcome optimise_stream(const std::vector<uint8_t>& input, const Options& options);

// Reads standard input, writes the result to standard output and nothing else there; "-v" reports
// on standard error. Returns the exit code a run on a file would give.
int run_stream(const Options& options, const RunSwitches& run);
