/*
 * Takes one file from preparation to its outcome. Previews are written before the result is
 * applied, so a preview failure is already marked in the result by then. A dry run or an unread
 * file skips both steps but still returns a timed outcome.
 */
#include "core/files/optimise_file.h"

#include <chrono>
#include <vector>

#include "core/files/file_bytes.h"
#include "core/files/prepare_file.h"
#include "core/platform/platform.h"

namespace {

// An earlier non-zero status and error text are kept, so the first failure is the one reported.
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
  // Without a dot the whole path is compared: "png" passes, while "a.Png" fails on case.
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  static const char* const accepted[] = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"};
  for (const char* a : accepted)
    if (ext == a) return true;
  return false;
}

FileOutcome optimise_file(const std::string& path, const Options& options, bool dry_run,
                          const ImageProcessors& processors, const platform::WriteOps* write_ops) {
  const auto start = std::chrono::steady_clock::now();
  PreparedFile prepared = prepare_file(path, options, processors);
  FileOutcome& outcome = prepared.outcome;
  EngineResult& result = outcome.result;
  if (prepared.read && !dry_run) {
    write_previews(result);
    apply_prepared(prepared, options, nullptr, write_ops);
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<uint8_t>().swap(result.bytes);
  std::vector<PreviewFile>().swap(result.previews);
  // A reference into prepared is not moved implicitly; a plain return would copy.
  return std::move(outcome);
}
