// The per-file layer: the candidate test, reading the file, the engine call, the safe replacement,
// the preview files and the modification time. The batch driver, the library and the cluster
// runner all go through here, so a file is treated the same way whoever asks.
#pragma once
#include <cstdint>
#include <string>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"

namespace platform {
struct WriteOps;
}

struct FileOutcome {
  std::string path;
  uint64_t bytes_in = 0;   // the file's size when it was read
  uint64_t bytes_out = 0;  // its size afterwards (what it would be under a dry run)
  double seconds = 0;
  EngineResult result;     // bytes and preview bytes are cleared after use
  bool replaced = false;
};

// True for the eight accepted extension spellings; the extension is everything after the last
// "." of the whole path (the whole path when there is none).
bool has_accepted_extension(const std::string& path);

// Files without an accepted extension are skipped (status 0); files of 37 bytes or less, that are
// no regular file, that may not be written or cannot be read get status 1. Otherwise the bytes go
// through the engine; a strictly smaller result replaces the file through the safe replacement
// (a failed replacement: status 1 and a failed file), the previews are written into the
// application-data folder when it is set, and under "-notime" a replaced file gets its old
// modification time back. dry_run does everything but the replacement and the preview files.
FileOutcome optimise_file(const std::string& path, const Options& options, bool dry_run = false,
                          const ImageProcessors& processors = default_processors(),
                          const platform::WriteOps* write_ops = nullptr);
