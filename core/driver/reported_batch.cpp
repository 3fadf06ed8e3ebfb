/*
 * Runs a file list on the worker pool and turns what the engine did to each file into one report,
 * for the text lines, the JSON lines, both or neither. Missing paths are reported first, as
 * failures. Each worker then processes a file, raises the run-wide flags, classifies the outcome,
 * applies the check threshold, reports and hands back the status byte. The closing summary waits
 * until the pool has returned.
 */
#include "core/driver/reported_batch.h"

#include <chrono>
#include <memory>
#include <unistd.h>

#include "core/driver/report_json.h"
#include "core/driver/report_text.h"
#include "core/platform/platform.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The PNG switch covers animations too. WebP has no switch and counts as not enabled, which is how
// engine_verdict comes to call it skipped.
bool kind_enabled(ImageKind kind, const Options& options) {
  switch (kind) {
    case ImageKind::kPng:
    case ImageKind::kApng: return options.png_enabled;
    case ImageKind::kJpeg: return options.jpeg_enabled;
    default: return false;
  }
}

// A null pointer is a report nobody asked for. Each report has its own lock, so with several
// workers the two outputs may list files in a different order.
struct Reports {
  std::unique_ptr<TextReport> text;
  std::unique_ptr<JsonReport> json;
  void file_done(const FileReport& r) {
    if (text) text->file_done(r);
    if (json) json->file_done(r);
  }
};

}  // namespace

bool gets_report_line(const std::string& path) {
  return has_accepted_extension(path) || platform::path_kind(path) != platform::PathKind::kDirectory;
}

FileResult engine_verdict(const EngineResult& e, const Options& options, bool rewritten, std::string& error) {
  // Failures are sorted out before the kind is looked at, because a refused combination has status
  // 0 and would otherwise pass as kept. Status 1 without the refused flag gives failed; status 2
  // gives refused unless check_failed is set.
  if (e.failure || e.status != 0) {
    // A refused switch combination keeps status 0; a CMYK JPEG under "-strip" has status 2, as
    // has a result that failed its check, which is a failure.
    const FileResult result = e.refused || e.status == 0 || (e.status == 2 && !e.check_failed)
                                  ? FileResult::kRefused
                                  : FileResult::kFailed;
    if (error.empty()) error = result == FileResult::kRefused ? "the switches cannot be honoured for this file"
                                                              : "could not be processed";
    return result;
  }
  // The engine returns status 0 both for a kind it left alone and for a file it could not shrink;
  // the kind's switch tells skipped from kept.
  if (!kind_enabled(e.kind, options)) {
    if (error.empty())
      error = e.kind == ImageKind::kWebp   ? "WebP files are left alone"
              : e.kind == ImageKind::kJpeg ? "JPEG files are switched off (-no-jpeg)"
                                           : "PNG files are switched off (-no-png)";
    return FileResult::kSkipped;
  }
  return rewritten ? FileResult::kRewritten : FileResult::kKept;
}

FileReport report_of(const FileOutcome& o, const Options& options, bool dry_run) {
  const EngineResult& e = o.result;
  FileReport r;
  r.path = o.path;
  r.kind = kind_name(e.kind);
  r.status = e.status;
  r.bytes_in = o.bytes_in;
  r.bytes_out = o.bytes_out;
  r.mode = e.mode;
  r.seconds = o.seconds;
  r.error = e.error;
  r.dropped_after_image = e.dropped_after_image;
  if (r.bytes_in == 0) {
    // Files turned away before they were read still show their size.
    int32_t size = platform::file_size(o.path);
    // Both sizes are set alike so that no saving appears; a size of zero or less is shown as 0.
    r.bytes_in = r.bytes_out = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  // The name rule overrides the engine's verdict, mode and error, but the status stays as the
  // engine gave it.
  if (!has_accepted_extension(o.path)) {
    r.result = FileResult::kSkipped;
    r.mode.clear();
    r.error = "not a .png, .jpg, .jpeg or .webp name";
    return r;
  }
  // A dry run replaces nothing, so the rewrite is inferred: the engine must offer new bytes and
  // they must be fewer, as with 1000 -> 900.
  const bool rewritten = o.replaced || (dry_run && !e.keep_input && r.bytes_out < r.bytes_in);
  r.result = engine_verdict(e, options, rewritten, r.error);
  // The input stays in place, so its size is also the final one, whatever size was tried.
  if (r.result == FileResult::kKept) r.bytes_out = r.bytes_in;
  return r;
}

FileReport dispatch_reported(const std::string& path, const Options& options, bool dry_run, RunFlags& flags,
                             const ImageProcessors& processors) {
  const FileOutcome outcome = optimise_file(path, options, dry_run, processors);
  // Workers share the flags but only ever raise them here, and no other data is passed along with
  // them, so relaxed order is enough.
  if (outcome.result.attention) flags.attention.store(1, std::memory_order_relaxed);
  if (outcome.result.failure) flags.failure.store(1, std::memory_order_relaxed);
  return report_of(outcome, options, dry_run);
}

int32_t run_reported(const FileList& list, const Options& options, const RunSwitches& run, RunFlags& flags,
                     const ImageProcessors& processors) {
  auto start = std::chrono::steady_clock::now();
  const bool check = run.check_threshold >= 0;
  const bool dry_run = run.dry_run || check;
  Reports reports;
  uint64_t total = list.missing.size();
  if (run.verbose) {
    // The total uses the same rule as the lines, or the progress count would never reach it: 2
    // missing paths and 10 entries, one of them a folder without a line, make 11.
    for (const std::string& path : list.files) total += gets_report_line(path) ? 1 : 0;
    reports.text = std::make_unique<TextReport>(stderr, isatty(2) == 1, total, dry_run, run.check_threshold);
  }
  if (run.json) reports.json = std::make_unique<JsonReport>(stdout);

  for (const std::string& path : list.missing) {
    FileReport r;
    r.path = path;
    // This status goes into the report only; the caller adds the list's own run_status to the
    // value returned here.
    r.status = 1;
    r.result = FileResult::kFailed;
    r.error = "no such file or folder, or one that cannot be read";
    reports.file_done(r);
  }
  int32_t status = run_pool(list.files, options, [&](const std::string& path, const Options& opts) -> uint8_t {
    // Folders end at the extension rule and get no line.
    if (!gets_report_line(path)) return dispatch_file(path, opts, flags, processors);
    FileReport r = dispatch_reported(path, opts, dry_run, flags, processors);
    // Must come before file_done, whose text line reads the threshold fields that report_of does
    // not fill.
    if (mark_check(r, run.check_threshold)) flags.would_shrink.store(1, std::memory_order_relaxed);
    reports.file_done(r);
    return r.status;
  });
  if (reports.text) reports.text->finish(seconds_since(start));
  return status;
}
