#include "core/files/optimise_file.h"

#include <chrono>
#include <vector>

#include "core/files/file_bytes.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace {

constexpr uint32_t kLargestRefusedSize = 37;
constexpr const char* kInUse = "in use by another program; left untouched";

void fail(EngineResult& result, const char* reason) {
  if (result.status == 0) result.status = 1;
  result.failure = true;
  result.keep_input = true;
  if (result.error.empty()) result.error = reason;
}

// Previews go only into the application-data folder; without it they are dropped.
void write_previews(EngineResult& result) {
  if (result.previews.empty()) return;
  const std::string folder = platform::app_data_dir();
  if (folder.empty()) return;
  for (const PreviewFile& preview : result.previews) {
    if (!write_file_bytes(preview.bytes, platform::join_path(folder, preview.name)) &&
        preview.write_failure_fails_file)
      fail(result, "a preview file could not be written");
  }
}

}  // namespace

bool has_accepted_extension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  static const char* const accepted[] = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"};
  for (const char* a : accepted)
    if (ext == a) return true;
  return false;
}

FileOutcome optimise_file(const std::string& path, const Options& options, bool dry_run,
                          const ImageProcessors& processors, const platform::WriteOps* write_ops) {
  const auto start = std::chrono::steady_clock::now();
  FileOutcome outcome;
  outcome.path = path;
  EngineResult& result = outcome.result;
  auto finish = [&]() {
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint8_t>().swap(result.bytes);
    std::vector<PreviewFile>().swap(result.previews);
    return outcome;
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
  platform::FileIdentity identity;
  platform::read_file(path, input, &identity);
  outcome.bytes_in = outcome.bytes_out = input.size();
  if (input.empty()) {
    result.status = 1;
    result.error = platform::in_use_by_another_program(path) ? kInUse : "cannot be read";
    return finish();
  }
  // A new file in its place would split it from its other names; previews leave it alone anyway.
  const bool previewing = options.preview || options.preview_original || options.preview_check;
  if (identity.links > 1 && !previewing) {
    result.status = 1;
    result.error = "has other hard links; left untouched";
    return finish();
  }
  // The time of the version that was read.
  platform::FileTime saved;
  if (options.keep_time) {
    saved.seconds = identity.mtime_ns / 1000000000;
    saved.nanoseconds = identity.mtime_ns % 1000000000;
  }

  result = optimise_image(input, options, processors);
  if (!result.keep_input) outcome.bytes_out = result.bytes.size();
  if (dry_run) return finish();

  write_previews(result);
  if (!result.keep_input && !result.failure) {
    switch (platform::replace_file_if_unchanged(path, result.bytes, identity, write_ops)) {
      case platform::ReplaceOutcome::kReplaced:
        outcome.replaced = true;
        if (saved.valid()) platform::restore_mtime(path, saved);
        break;
      case platform::ReplaceOutcome::kSourceChanged:
        // Saved again by its user while the engine worked: their bytes win, the result is dropped.
        result.status = 1;
        result.keep_input = true;
        result.error = "changed while it was optimised; left as it now is";
        break;
      case platform::ReplaceOutcome::kInUse:
        // Like a read-only file: not handled, and left as it is.
        result.status = 1;
        result.keep_input = true;
        result.error = kInUse;
        break;
      case platform::ReplaceOutcome::kFailed:
        fail(result, "could not be replaced");
        break;
    }
  }
  if (!outcome.replaced) outcome.bytes_out = outcome.bytes_in;
  return finish();
}
