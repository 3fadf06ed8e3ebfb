// Per-file dispatch: candidate test by extension, size and write access, format sniffing, the Job,
// the switch-conflict check, the call into the PNG or JPEG path, and the modification time.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "core/driver/options.h"

struct Job;

enum FileFormat : unsigned { kFormatUnknown = 0, kFormatPng = 1, kFormatJpeg = 2, kFormatWebp = 3 };

// The two run-wide flags: only ever set to 1 by the workers and read after they are joined.
struct RunFlags {
  std::atomic<uint8_t> failure{0};
  std::atomic<uint8_t> attention{0};
};

// The processing entries; tests substitute their own.
struct FileProcessors {
  void (*png)(const std::string& path, Job* job);
  void (*jpeg)(const std::string& path, Job* job);
};
const FileProcessors& default_processors();

// Format code from the file's first bytes; 0 when it cannot be opened.
unsigned sniff_format(const std::string& path);

// True for the eight accepted extension spellings; the extension is everything after the last
// "." of the whole path (the whole path when there is none).
bool has_accepted_extension(const std::string& path);

// Returns the file's status byte: 0 success or skipped, else the failure value.
uint8_t dispatch_file(const std::string& path, const Options& options, RunFlags& flags,
                      const FileProcessors& processors = default_processors());
