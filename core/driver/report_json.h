// "-json": one JSON object per file on standard output, a line each, written as the file ends.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/driver/file_report.h"

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text as a quoted JSON string. Quote, backslash and control characters are escaped; every byte
// that is not part of well-formed UTF-8 becomes U+FFFD, so the line is always valid JSON.
std::string json_string(std::string_view text);

// Standard base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

// One object and a newline. Fields, in this order: path, path_base64 (the raw bytes of the path
// when it is not valid UTF-8, else null), kind, status, outcome, bytes_in, bytes_out, mode (null
// when nothing was done), seconds, error (null when none); under "-check" also over_threshold.
std::string json_line(const FileReport& report);

class JsonReport {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}
  // Called by the workers; one lock keeps each line whole.
  void file_done(const FileReport& report);

 private:
  std::FILE* out_;
  std::mutex mutex_;
};
