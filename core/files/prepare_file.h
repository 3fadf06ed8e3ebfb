// The per-file layer in two steps, for callers that show a result before anything is written
// (the front end): prepare_file reads a file and runs the engine on it, writing nothing;
// apply_prepared later writes the result over the file through the safe replacement, and only
// while the file is still the one that was read. optimise_file is the two steps back to back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "core/files/optimise_file.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

struct PreparedFile {
  // bytes_out is what the file would become; result.bytes holds the new file when it is smaller.
  FileOutcome outcome;
  // Set once the file was read and went to the engine; false when it was turned away before
  // (not a candidate, missing, too small, read-only, unreadable, other hard links).
  bool read = false;
  platform::FileIdentity identity;  // the file as it was read
  std::string sha256;               // of the bytes that were read, in hex
};

// The candidate test, the read (with the file's identity and the hash of what was read) and the
// engine call; nothing is written and no preview file is made. Under keep_time the time to keep
// is the one of the version read, which apply_prepared puts back.
PreparedFile prepare_file(const std::string& path, const Options& options,
                          const ImageProcessors& processors = default_processors());

enum class ApplyOutcome {
  kReplaced,
  kNotSmaller,     // the bytes are not a strictly smaller file than the one read: nothing written
  kSourceChanged,  // the file is no longer the one that was read (or its bytes differ): left as it is
  kInUse,          // another program holds it in a way that forbids replacing it
  kVetoed,         // the caller's check right before the replacement said no
  kFailed,         // the replacement failed; the file is as it was
};

// Called with the file's bytes, just read and found to be the expected ones, right before they
// are replaced (to keep a copy of them, say); returning false leaves the file alone.
using BeforeReplace = std::function<bool(const std::vector<uint8_t>& current)>;

// Writes bytes over the file at path through the safe replacement when the file still has the
// identity it had when it was read and, when sha256 is given, still holds bytes of that hash.
// must_be_smaller refuses bytes that are not strictly smaller than that file (and results of 37
// bytes or less). keep_mtime_ns >= 0 gives the replaced file that modification time. When
// written is given it receives the identity of the new file.
ApplyOutcome replace_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                                  const platform::FileIdentity& expected, const std::string& sha256,
                                  bool must_be_smaller, int64_t keep_mtime_ns, const BeforeReplace& before,
                                  platform::FileIdentity* written = nullptr,
                                  const platform::WriteOps* write_ops = nullptr);

// The second step for a prepared file: its result replaces the file when it is smaller and the
// file is unchanged since it was read; under keep_time the file keeps the time of the version read.
// Sets outcome.replaced, and on failure the status and reason the command line reports.
ApplyOutcome apply_prepared(PreparedFile& prepared, const Options& options, const BeforeReplace& before = nullptr,
                            const platform::WriteOps* write_ops = nullptr);
