#include "core/driver/reported_batch.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "core/driver/report_json.h"
#include "core/driver/report_text.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kind_word(unsigned format) {
  switch (format) {
    case kFormatPng: return "png";
    case kFormatJpeg: return "jpeg";
    case kFormatWebp: return "webp";
    default: return "unknown";
  }
}

// Why the dispatcher turns a candidate away before processing it, tested in its own order; empty
// when it goes on to process the file.
std::string refusal_before_processing(const std::string& path, int32_t size, unsigned& format) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "a folder, not a file";
  if (size < 0) return "cannot be read";
  if (size <= 37) return "too small to be an image (" + std::to_string(size) + " bytes)";
  if (!platform::is_writable(path)) return "not writable";
  format = sniff_format(path);
  if (format == kFormatUnknown) return "not a PNG, JPEG or WebP file";
  return "";
}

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
  std::error_code ec;
  return has_accepted_extension(path) || !fs::is_directory(path, ec);
}

FileReport dispatch_reported(const std::string& path, const Options& options, RunFlags& flags,
                             const FileProcessors& processors) {
  auto start = std::chrono::steady_clock::now();
  FileReport r;
  r.path = path;
  int32_t size = platform::file_size(path);
  r.bytes_in = r.bytes_out = size > 0 ? static_cast<uint64_t>(size) : 0;
  unsigned format = kFormatUnknown;
  const bool candidate = has_accepted_extension(path);
  std::string refusal = candidate ? refusal_before_processing(path, size, format) : "";
  r.kind = kind_word(format);

  RunFlags own;  // this file's flags alone, to tell a refusal from a failure
  r.status = dispatch_file(path, options, own, processors);
  if (own.failure.load()) flags.failure.store(1, std::memory_order_relaxed);
  if (own.attention.load()) flags.attention.store(1, std::memory_order_relaxed);
  r.seconds = seconds_since(start);

  const bool enabled = (format == kFormatPng && options.png_enabled) || (format == kFormatJpeg && options.jpeg_enabled);
  if (!candidate) {
    r.result = FileResult::kSkipped;
    r.error = "not a .png, .jpg, .jpeg or .webp name";
  } else if (!refusal.empty() && r.status != 0) {
    r.result = FileResult::kFailed;
    r.error = refusal;
  } else if (own.failure.load()) {
    if (r.status == 2) {
      r.result = FileResult::kRefused;
      r.error = "a CMYK JPEG needs its colour profile, which -strip would drop";
    } else if (r.status == 0) {
      r.result = FileResult::kRefused;
      r.error = "the switches cannot be honoured for this file (for example -lossless with -resize= or -srgb)";
    } else {
      r.result = FileResult::kFailed;
      r.error = "could not be processed (damaged or unsupported)";
    }
  } else if (format == kFormatWebp) {
    r.result = FileResult::kSkipped;
    r.error = "WebP files are left alone";
  } else if (!enabled) {
    r.result = FileResult::kSkipped;
    r.error = format == kFormatPng ? "PNG files are switched off (-no-png)" : "JPEG files are switched off (-no-jpeg)";
  } else {
    int32_t after = platform::file_size(path);
    if (after > 0 && static_cast<uint64_t>(after) < r.bytes_in) {
      r.result = FileResult::kRewritten;
      r.bytes_out = static_cast<uint64_t>(after);
    } else {
      r.result = FileResult::kKept;
    }
  }
  return r;
}

FileReport dispatch_dry_run(const std::string& path, const Options& options, RunFlags& flags,
                            const FileProcessors& processors) {
  unsigned format = kFormatUnknown;
  int32_t size = platform::file_size(path);
  // Files the dispatcher turns away are described without copying them.
  if (!has_accepted_extension(path) || !refusal_before_processing(path, size, format).empty())
    return dispatch_reported(path, options, flags, processors);
  auto start = std::chrono::steady_clock::now();
  // The whole pipeline runs on a private copy, so the file itself is only ever read.
  std::vector<uint8_t> bytes;
  platform::TempFile copy(platform::temp_dir(), "trimvex-dry-run", path.substr(path.find_last_of('.')));
  FileReport r;
  if (!platform::read_file(path, bytes) || !copy.valid() || !platform::replace_file(copy.path(), bytes)) {
    r.path = path;
    r.kind = kind_word(format);
    r.status = 1;
    r.result = FileResult::kFailed;
    r.error = "cannot make a private copy for the dry run";
    r.bytes_in = r.bytes_out = size > 0 ? static_cast<uint64_t>(size) : 0;
  } else {
    r = dispatch_reported(copy.path(), options, flags, processors);
    r.path = path;
  }
  r.seconds = seconds_since(start);
  return r;
}

int32_t run_reported(const FileList& list, const Options& options, const RunSwitches& run, RunFlags& flags,
                     const FileProcessors& processors) {
  auto start = std::chrono::steady_clock::now();
  Reports reports;
  uint64_t total = list.missing.size();
  if (run.verbose) {
    for (const std::string& path : list.files) total += gets_report_line(path) ? 1 : 0;
    reports.text = std::make_unique<TextReport>(stderr, isatty(2) == 1, total, run.dry_run);
  }
  if (run.json) reports.json = std::make_unique<JsonReport>(stdout);

  for (const std::string& path : list.missing) {
    FileReport r;
    r.path = path;
    r.status = 1;
    r.result = FileResult::kFailed;
    r.error = "no such file or folder, or one that cannot be read";
    reports.file_done(r);
  }
  int32_t status = run_pool(list.files, options, [&](const std::string& path, const Options& opts) -> uint8_t {
    // Folders end at the dispatcher's extension rule and get no line.
    if (!gets_report_line(path)) return dispatch_file(path, opts, flags, processors);
    FileReport r = run.dry_run ? dispatch_dry_run(path, opts, flags, processors)
                               : dispatch_reported(path, opts, flags, processors);
    reports.file_done(r);
    return r.status;
  });
  if (reports.text) reports.text->finish(seconds_since(start));
  return status;
}
