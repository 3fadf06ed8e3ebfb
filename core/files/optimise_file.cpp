#include "core/files/optimise_file.h"

#include <chrono>
#include <vector>

#include "core/files/file_bytes.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace {

constexpr uint32_t kLargestRefusedSize = 37;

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
  // A failed stat gives -1, which reads as a huge size here and fails the access test next.
  const int32_t size = platform::file_size(path);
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
  read_file_bytes(path, input);
  outcome.bytes_in = outcome.bytes_out = input.size();
  if (input.empty()) {
    result.status = 1;
    result.error = "cannot be read";
    return finish();
  }
  const platform::FileTime saved = options.keep_time ? platform::file_mtime(path) : platform::FileTime{};

  result = optimise_image(input, options, processors);
  if (!result.keep_input) outcome.bytes_out = result.bytes.size();
  if (dry_run) return finish();

  write_previews(result);
  if (!result.keep_input && !result.failure) {
    if (platform::replace_file(path, result.bytes, write_ops)) {
      outcome.replaced = true;
      if (saved.valid()) platform::restore_mtime(path, saved);
    } else {
      fail(result, "could not be replaced");
    }
  }
  if (!outcome.replaced) outcome.bytes_out = outcome.bytes_in;
  return finish();
}
