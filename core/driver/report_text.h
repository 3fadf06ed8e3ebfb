// "-v": a line per file and a closing summary on standard error; on a terminal, a progress line
// rewritten in place between them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/driver/file_report.h"

// The path as one printable line: control characters (a newline in a name, say) and backslashes
// are written as escapes; every other byte is left as it is. On Windows, whose names hold no
// control characters, a backslash is the folder separator and stays as it is.
std::string display_path(const std::string& path);

// One line without its newline, e.g. "a.png: 1200 -> 900 bytes, saved 25.0%, png lossless, 0.41 s".
// Under "-check" a file that would be rewritten says whether it is over the threshold.
std::string text_line(const FileReport& report, bool dry_run);

struct RunTotals {
  uint64_t files = 0;  // every file with a line
  uint64_t rewritten = 0, kept = 0, skipped = 0, failed = 0, refused = 0;
  uint64_t bytes_in = 0;     // of the rewritten and kept files
  uint64_t bytes_saved = 0;  // by the rewritten files
  uint64_t bytes_dropped = 0;  // of those, what followed an image (padding, "-drop-trailing")
  int check_threshold = -1;     // under "-check": its threshold in percent
  uint64_t over_threshold = 0;  // under "-check": the files that would lose more than it
  void add(const FileReport& report);
};

std::string summary_line(const RunTotals& totals, double seconds, bool dry_run);

class TextReport {
 public:
  // total: the files expected, for the progress line; the progress line needs a terminal.
  TextReport(std::FILE* out, bool terminal, uint64_t total, bool dry_run, int check_threshold = -1)
      : out_(out), progress_(terminal && total > 1), total_(total), dry_run_(dry_run) {
    totals_.check_threshold = check_threshold;
  }
  // Called by the workers; one lock keeps each line whole.
  void file_done(const FileReport& report);
  void finish(double seconds);

 private:
  void write(const std::string& text);
  std::FILE* out_;
  bool progress_;
  uint64_t total_;
  bool dry_run_;
  std::mutex mutex_;
  RunTotals totals_;
};
