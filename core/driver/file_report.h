// What happened to one file, in the form both reports ("-v" and "-json") print.
#pragma once
#include <cstdint>
#include <string>

enum class FileResult {
  kRewritten,  // replaced by a smaller file (under "-dry-run": would be)
  kKept,       // nothing smaller was found; the file stays as it was
  kSkipped,    // not a candidate: another extension, a WebP file, or a kind switched off
  kFailed,     // not handled: unreadable, too small, read-only, damaged, or processing failed
  kRefused,    // the switches cannot be honoured for this file
};

// "rewritten", "kept", "skipped", "failed", "refused".
const char* result_word(FileResult result);

struct FileReport {
  std::string path;
  std::string kind;          // "png", "apng", "jpeg", "webp" or "unknown"
  uint8_t status = 0;        // the per-file status byte the exit code is built from
  FileResult result = FileResult::kKept;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;    // equal to bytes_in unless the file was (or would be) rewritten
  std::string mode;          // what was done, in words ("png lossless", "jpeg q88 4:2:0"); may be empty
  double seconds = 0;
  std::string error;         // the reason in words when the file was not handled; else empty
  uint64_t dropped_after_image = 0;  // of the bytes saved, those that followed the image
  int check_threshold = -1;  // under "-check": the run's threshold in percent; else -1
  bool over_threshold = false;  // under "-check": the file would lose more than the threshold
};

// True when the file would be rewritten and lose more than threshold percent of its size
// (threshold 0: any saving at all).
bool over_check_threshold(const FileReport& report, int threshold);

// Marks the report as one of a check at that threshold (nothing when threshold is -1); returns
// whether the file counts.
bool mark_check(FileReport& report, int threshold);
