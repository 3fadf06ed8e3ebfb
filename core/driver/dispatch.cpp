#include "core/driver/dispatch.h"

#include <cstdio>

#include "core/jpg/jpeg_driver.h"
#include "core/platform/platform.h"
#include "core/png/job.h"
#include "core/png/png_pipeline.h"

const FileProcessors& default_processors() {
  static const FileProcessors processors = {process_png, process_jpeg};
  return processors;
}

unsigned sniff_format(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kFormatUnknown;
  unsigned char b[12] = {};
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n < 3) return kFormatUnknown;
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N') return kFormatPng;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return kFormatJpeg;
  if (b[0] == 'R' && b[1] == 'I' && b[2] == 'F') return kFormatWebp;
  return kFormatUnknown;
}

bool has_accepted_extension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  static const char* const accepted[] = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"};
  for (const char* a : accepted)
    if (ext == a) return true;
  return false;
}

uint8_t dispatch_file(const std::string& path, const Options& options, RunFlags& flags,
                      const FileProcessors& processors) {
  if (!has_accepted_extension(path)) return 0;
  int32_t size = platform::file_size(path);
  if (static_cast<uint32_t>(size) <= 37) return 1;
  if (!platform::is_writable(path)) return 1;
  unsigned format = sniff_format(path);
  if (format == kFormatUnknown) return 1;

  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  platform::FileTime saved;
  bool enabled = false;
  uint8_t status = 0;  // a refused combination keeps 0 but still raises the failure flag

  auto run = [&](unsigned kind, void (*process)(const std::string&, Job*)) {
    check_conflicts(job, kind);
    if (job.failed) return;
    if (options.keep_time) saved = platform::file_mtime(path);
    process(path, &job);
    status = job.failed;
  };

  if (format == kFormatPng) {
    enabled = options.png_enabled;
    if (enabled) run(kJobKindPng, processors.png);
  } else if (format == kFormatJpeg) {
    enabled = options.jpeg_enabled;
    if (enabled) run(kJobKindJpeg, processors.jpeg);
  } else {
    enabled = options.webp_enabled;  // WebP files are recognised and left alone
  }

  if (job.warning) flags.attention.store(1, std::memory_order_relaxed);
  if (job.failed) {
    flags.failure.store(1, std::memory_order_relaxed);
    return status;
  }
  if (options.keep_time && enabled && saved.valid() && platform::file_exists(path) &&
      platform::file_size(path) < size) {
    platform::restore_mtime(path, saved);
  }
  return 0;
}
