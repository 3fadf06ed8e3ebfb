/*
 * Builds one JSON object per file and writes it as a single line. Text passes through a UTF-8
 * check on its way into a string, so arbitrary path bytes still give valid JSON; a path that fails
 * the check is also given in base64, from which its exact bytes can be recovered.
 */
#include "core/driver/report_json.h"

#include <cinttypes>

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when there is none.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t length;
  uint32_t value;
  // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only values past
  // U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) length = 2, value = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) length = 3, value = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) length = 4, value = b & 0x07;
  else return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, which belongs in one byte.
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

void append_nullable(std::string& line, const std::string& text) {
  if (text.empty()) line += "null";
  else line += json_string(text);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      // Skips only the bad byte, so valid text right after it is kept.
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (n > 1) out.append(text.substr(i, n));
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else out += static_cast<char>(c);
    i += n;
  }
  out += '"';
  return out;
}

std::string base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four digits, and a short last group is padded: the single byte "M" gives
  // "TQ==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(group >> 18) & 63];
    out += digits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return out;
}

std::string json_line(const FileReport& r) {
  std::string line = "{\"path\":" + json_string(r.path) + ",\"path_base64\":";
  // The path bytes 61 FF 62 read as "a", U+FFFD, "b" in "path", which loses the FF; "path_base64"
  // then holds "Yf9i".
  if (is_valid_utf8(r.path)) line += "null";
  else line += "\"" + base64(r.path) + "\"";
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, ",\"status\":%u,\"outcome\":\"%s\",\"bytes_in\":%" PRIu64 ",\"bytes_out\":%" PRIu64,
                static_cast<unsigned>(r.status), result_word(r.result), r.bytes_in, r.bytes_out);
  line += ",\"kind\":" + json_string(r.kind.empty() ? "unknown" : r.kind);
  line += numbers;
  line += ",\"mode\":";
  append_nullable(line, r.mode);
  char seconds[48];
  std::snprintf(seconds, sizeof seconds, ",\"seconds\":%.3f", r.seconds < 0 ? 0.0 : r.seconds);
  line += seconds;
  line += ",\"error\":";
  append_nullable(line, r.error);
  // Only a check's lines carry its verdict, so that every other line stays as it always was.
  if (r.check_threshold >= 0) line += r.over_threshold ? ",\"over_threshold\":true" : ",\"over_threshold\":false";
  line += "}\n";
  return line;
}

void JsonReport::file_done(const FileReport& report) {
  // Formatted before the lock is taken, so threads wait only for the write. The lock keeps lines
  // whole, and the flush lets a reader see each file as it finishes.
  std::string line = json_line(report);
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}
