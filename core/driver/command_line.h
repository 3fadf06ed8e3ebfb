// The command line: switches into Options, paths into an ordered list of argument positions.
#pragma once
#include <vector>

#include "core/engine/options.h"

// The identification switch lets a front end recognise the engine by its exit code.
constexpr const char* kIdentifySwitch = "-trimvex-id";
constexpr int kIdentifyExitCode = 74;

struct CommandLine {
  Options options;
  std::vector<int> path_positions;  // indices into argv
  bool invalid = false;             // an out-of-range value was met
};

// Parses argv[1..argc-1] in order. Returns -1 when the run goes on, or the exit code of an early
// end (unknown switch, "-help", identification, "--help", "--version"). Out-of-range values only
// mark the command line invalid; the caller ends the run with 2 after the derivation.
int parse_command_line(int argc, const char* const* argv, unsigned hardware_threads, CommandLine& out);

// The text "--help" prints.
const char* usage_text();
