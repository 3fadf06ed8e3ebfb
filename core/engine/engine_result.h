// What one run of the engine over an image hands back: the new file or "keep the input", the
// status, what was done, and the preview files for the caller to write. The engine itself never
// touches a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/image_kind.h"

// A preview the front end reads from the application-data folder, e.g. "temp-view.png".
struct PreviewFile {
  std::string name;
  std::vector<uint8_t> bytes;
  bool write_failure_fails_file = true;  // false for a preview whose own outcome never fails the file
};

struct EngineResult {
  uint8_t status = 0;            // the per-file status byte: 0 success or skipped, else the failure value
  bool keep_input = true;        // true: nothing smaller (or failure): the input stays
  std::vector<uint8_t> bytes;    // the new file when !keep_input
  ImageKind kind = ImageKind::kUnknown;
  std::string mode;              // what was done in words, e.g. "png lossless", "jpeg q88 4:2:0"
  bool attention = false;        // the front end's attention (exit code 22)
  bool failure = false;          // counts as a failed file for the run (also a refused switch
                                 // combination, whose status stays 0)
  std::vector<PreviewFile> previews;  // the caller writes them
  std::string error;             // the reason in words when the file failed, else empty
  bool refused = false;          // turned away before decoding by a limit (size, data, memory);
                                 // counts as a failure, the reason is in error
  bool check_failed = false;     // the result failed its check: the input stays, status 2
  uint64_t dropped_after_image = 0;  // bytes after the image that the new file no longer holds

  // The pipelines hand their replacement through here.
  void replace_with(std::vector<uint8_t>&& file) {
    bytes = std::move(file);
    keep_input = false;
  }
};
