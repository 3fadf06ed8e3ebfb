/*
 * Turns a file's result into the word the reports print.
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
  // Reached only by a value outside the enumeration, which then counts as a failure.
  return "failed";
}
