// The command line: switches into Options, paths into an ordered list of argument positions.
#pragma once
#include <string>
#include <vector>

#include "core/engine/options.h"

// The identification switch lets a front end recognise the engine by its exit code.
constexpr const char* kIdentifySwitch = "-trimvex-id";
constexpr int kIdentifyExitCode = 74;

// Switches for people and scripts; they change what is printed and where files come from, never
// how an image is processed, so they live beside Options rather than in it.
struct RunSwitches {
  bool verbose = false;        // "-v": a line per file and a summary on standard error
  bool json = false;           // "-json": a JSON object per file on standard output
  bool dry_run = false;        // "-dry-run": report what a run would do, touch nothing
  // "-check" / "-check=PERCENT": a dry run whose exit code says whether a file would lose more
  // than PERCENT of its size (0: any saving at all); -1 when the run is no check.
  int check_threshold = -1;
  bool stream = false;         // "-": one image from standard input to standard output
  bool has_files_from = false;  // "-files-from=FILE"
  std::string files_from;      // the list's file name, "-" for standard input
};

// The highest threshold "-check=" takes: a file cannot lose all of its size.
constexpr int kHighestCheckThreshold = 99;

struct CommandLine {
  Options options;
  RunSwitches run;
  std::vector<int> path_positions;  // indices into argv ("-" is not among them, unless after "--")
  bool invalid = false;             // an out-of-range value or a bad combination was met
  std::string error;                // what was wrong first, in words, for "-v"
};

// Parses argv[1..argc-1] in order; every argument after "--" is a path, even one that begins
// with "-". Returns -1 when the run goes on, or the exit code of an early
// end (unknown switch, "-help", identification, "--help", "--version"). Out-of-range values and bad
// combinations only mark the command line invalid; the caller ends the run with 2 after the
// derivation. out.error says what was wrong whenever 2 is the outcome.
int parse_command_line(int argc, const char* const* argv, unsigned hardware_threads, CommandLine& out);

// True when "-v" stands anywhere on the command line, so that even a line that fails to parse
// before reaching it can be explained.
bool wants_verbose(int argc, const char* const* argv);

// The text "--help" prints.
const char* usage_text();
