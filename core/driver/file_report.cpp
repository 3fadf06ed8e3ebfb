/*
 * Names a file's outcome for the reports and decides whether its saving counts under a check.
 */
#include "core/driver/file_report.h"

const char* result_word(FileResult result) {
  switch (result) {
    case FileResult::kRewritten: return "rewritten";
    case FileResult::kKept: return "kept";
    case FileResult::kSkipped: return "skipped";
    case FileResult::kFailed: return "failed";
    case FileResult::kRefused: return "refused";
  }
  return "failed";
}

bool over_check_threshold(const FileReport& r, int threshold) {
  // The size test keeps the unsigned subtraction from wrapping. At threshold 10, 1000 bytes down
  // to 900 compares 10000 > 10000, false; down to 899, 10100, true.
  if (r.result != FileResult::kRewritten || r.bytes_out >= r.bytes_in || threshold < 0) return false;
  // In whole numbers, so that a saving exactly at the threshold never counts by rounding.
  return (r.bytes_in - r.bytes_out) * 100 > static_cast<uint64_t>(threshold) * r.bytes_in;
}

bool mark_check(FileReport& r, int threshold) {
  if (threshold < 0) return false;
  r.check_threshold = threshold;
  r.over_threshold = over_check_threshold(r, threshold);
  return r.over_threshold;
}
