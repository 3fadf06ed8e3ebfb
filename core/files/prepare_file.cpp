#include "core/files/prepare_file.h"

#include <chrono>

#include "core/files/file_digest.h"

namespace {

constexpr uint32_t kLargestRefusedSize = 37;
constexpr const char* kInUse = "in use by another program; left untouched";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PreparedFile prepare_file(const std::string& path, const Options& options, const ImageProcessors& processors) {
  const auto start = std::chrono::steady_clock::now();
  PreparedFile prepared;
  FileOutcome& outcome = prepared.outcome;
  outcome.path = path;
  EngineResult& result = outcome.result;
  auto finish = [&]() {
    outcome.seconds = seconds_since(start);
    return prepared;
  };

  if (!has_accepted_extension(path)) {
    result.mode = "not a candidate";
    return finish();
  }
  // A size of 2 GB or more reads as negative here: only a failed stat means there is no file.
  const int32_t size = platform::file_size(path);
  if (size < 0 && !platform::file_exists(path)) {
    result.status = 1;
    result.error = "no such file, or its folder cannot be searched";
    return finish();
  }
  if (static_cast<uint32_t>(size) <= kLargestRefusedSize) {
    result.status = 1;
    result.error = "too small to be an image, or not a regular file";
    return finish();
  }
  if (!platform::is_writable(path)) {
    result.status = 1;
    result.error = "not writable";
    return finish();
  }
  std::vector<uint8_t> input;
  platform::read_file(path, input, &prepared.identity);
  outcome.bytes_in = outcome.bytes_out = input.size();
  if (input.empty()) {
    result.status = 1;
    result.error = platform::in_use_by_another_program(path) ? kInUse : "cannot be read";
    return finish();
  }
  // A new file in its place would split it from its other names; previews leave it alone anyway.
  const bool previewing = options.preview || options.preview_original || options.preview_check;
  if (prepared.identity.links > 1 && !previewing) {
    result.status = 1;
    result.error = "has other hard links; left untouched";
    return finish();
  }
  prepared.read = true;
  prepared.sha256 = sha256_hex(input);
  result = optimise_image(input, options, processors);
  if (!result.keep_input) outcome.bytes_out = result.bytes.size();
  return finish();
}

ApplyOutcome replace_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                                  const platform::FileIdentity& expected, const std::string& sha256,
                                  bool must_be_smaller, int64_t keep_mtime_ns, const BeforeReplace& before,
                                  platform::FileIdentity* written, const platform::WriteOps* write_ops) {
  if (must_be_smaller && (bytes.size() <= kLargestRefusedSize || bytes.size() >= expected.size))
    return ApplyOutcome::kNotSmaller;
  if (before || !sha256.empty()) {
    // The bytes the caller is shown (and may keep) are the ones the guard looked at.
    std::vector<uint8_t> current;
    platform::FileIdentity now;
    if (!platform::read_file(path, current, &now))
      return platform::in_use_by_another_program(path) ? ApplyOutcome::kInUse : ApplyOutcome::kSourceChanged;
    if (!platform::same_identity(now, expected)) return ApplyOutcome::kSourceChanged;
    if (!sha256.empty() && sha256_hex(current) != sha256) return ApplyOutcome::kSourceChanged;
    if (before && !before(current)) return ApplyOutcome::kVetoed;
  }
  switch (platform::replace_file_if_unchanged(path, bytes, expected, write_ops)) {
    case platform::ReplaceOutcome::kReplaced: break;
    case platform::ReplaceOutcome::kSourceChanged: return ApplyOutcome::kSourceChanged;
    case platform::ReplaceOutcome::kInUse: return ApplyOutcome::kInUse;
    case platform::ReplaceOutcome::kFailed: return ApplyOutcome::kFailed;
  }
  if (keep_mtime_ns >= 0) {
    platform::FileTime time;
    time.seconds = keep_mtime_ns / 1000000000;
    time.nanoseconds = keep_mtime_ns % 1000000000;
    platform::restore_mtime(path, time);
  }
  if (written) *written = platform::file_identity(path);
  return ApplyOutcome::kReplaced;
}

ApplyOutcome apply_prepared(PreparedFile& prepared, const Options& options, const BeforeReplace& before,
                            const platform::WriteOps* write_ops) {
  FileOutcome& outcome = prepared.outcome;
  EngineResult& result = outcome.result;
  if (!prepared.read || result.keep_input || result.failure) {
    outcome.bytes_out = outcome.bytes_in;
    return ApplyOutcome::kNotSmaller;
  }
  const int64_t keep_mtime = options.keep_time ? prepared.identity.mtime_ns : -1;
  // The identity alone guards the command line's road, as it always has; a caller that shows the
  // result first also has the hash checked (before is that caller's hook).
  const std::string& sha256 = before ? prepared.sha256 : std::string();
  const ApplyOutcome applied =
      replace_if_unchanged(outcome.path, result.bytes, prepared.identity, sha256, true, keep_mtime, before, nullptr,
                           write_ops);
  switch (applied) {
    case ApplyOutcome::kReplaced:
      outcome.replaced = true;
      break;
    case ApplyOutcome::kNotSmaller:
      break;
    case ApplyOutcome::kSourceChanged:
      // Saved again by its user while the engine worked: their bytes win, the result is dropped.
      result.status = 1;
      result.keep_input = true;
      result.error = "changed while it was optimised; left as it now is";
      break;
    case ApplyOutcome::kInUse:
      // Like a read-only file: not handled, and left as it is.
      result.status = 1;
      result.keep_input = true;
      result.error = kInUse;
      break;
    case ApplyOutcome::kVetoed:
      result.status = 1;
      result.keep_input = true;
      result.error = "the original could not be kept; left untouched";
      break;
    case ApplyOutcome::kFailed:
      if (result.status == 0) result.status = 1;
      result.failure = true;
      result.keep_input = true;
      if (result.error.empty()) result.error = "could not be replaced";
      break;
  }
  if (!outcome.replaced) outcome.bytes_out = outcome.bytes_in;
  return applied;
}
