/*
 * Turns finished file reports into the lines of "-v" and adds them up for the closing summary.
 * Each line is formatted before the lock is taken, then counted and written under it, so the
 * running totals in the progress line agree with the lines above it. On a terminal each finished
 * file wipes the progress line, prints its own line and draws a new progress line, and the closing
 * call wipes the last one.
 */
#include "core/driver/report_text.h"

#include <cinttypes>
#include <cstdarg>

#include "core/platform/platform.h"

namespace {

// Clears the progress line so that the next text starts at the left margin of an empty line.
constexpr const char* kClearLine = "\r\033[K";

// A whole of 0 gives 0.0 instead of a division by zero, which a run with no rewritten or kept file
// would reach.
double percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  // Text past 255 characters is cut, so callers append paths, modes and engine errors with + and
  // pass only numbers and short words through here.
  char buffer[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

}  // namespace

std::string display_path(const std::string& path) {
  std::string out;
  // The byte must be unsigned: as a signed char, the bytes of a UTF-8 letter would be negative,
  // pass the test below 0x20 and be escaped.
  for (unsigned char c : path) {
    // Doubling keeps the escapes unambiguous: a name holding a backslash and an n prints as \\n, a
    // real newline as \n.
    if (c == '\\' && platform::kNamesMayHoldControlCharacters) out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += format("\\x%02x", c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::string text_line(const FileReport& r, bool dry_run) {
  std::string line = display_path(r.path) + ": ";
  std::string mode = r.mode.empty() ? "" : ", " + r.mode;
  switch (r.result) {
    case FileResult::kRewritten:
      // The subtraction is unsigned and relies on bytes_out not exceeding bytes_in. 1000 -> 880
      // prints "saved 12.0%".
      line += format("%" PRIu64 " -> %" PRIu64 " bytes, %s %.1f%%", r.bytes_in, r.bytes_out,
                     dry_run ? "would save" : "saved", percent(r.bytes_in - r.bytes_out, r.bytes_in));
      // A negative threshold means no check is under way; 0 is a real threshold and gets its
      // words.
      if (r.check_threshold >= 0) line += r.over_threshold ? " (over the threshold)" : " (within the threshold)";
      line += mode;
      break;
    case FileResult::kKept:
      line += format("%" PRIu64 " bytes, kept", r.bytes_in);
      line += mode;
      break;
    default:
      line += result_word(r.result);
      if (!r.error.empty()) line += ": " + r.error;
      break;
  }
  line += format(", %.2f s", r.seconds);
  return line;
}

// Only rewritten and kept files add to bytes_in, so the summary's percentage leaves out skipped,
// failed and refused ones. A file going from 1000 to 800 bytes and a kept one of 1000 make 200 of
// 2000, 10.0%.
void RunTotals::add(const FileReport& r) {
  ++files;
  switch (r.result) {
    case FileResult::kRewritten:
      ++rewritten;
      over_threshold += r.over_threshold ? 1 : 0;
      bytes_in += r.bytes_in;
      bytes_saved += r.bytes_in - r.bytes_out;
      bytes_dropped += r.dropped_after_image;
      break;
    case FileResult::kKept:
      ++kept;
      bytes_in += r.bytes_in;
      break;
    case FileResult::kSkipped: ++skipped; break;
    case FileResult::kFailed: ++failed; break;
    case FileResult::kRefused: ++refused; break;
  }
}

std::string summary_line(const RunTotals& t, double seconds, bool dry_run) {
  // Data dropped from after an image is no better encoding: the summary says how much of the
  // saving it is.
  const std::string dropped =
      t.bytes_dropped == 0 ? "" : format("; %" PRIu64 " of them dropped from after images", t.bytes_dropped);
  std::string line =
      format("trimvex: %" PRIu64 " %s (%" PRIu64 " rewritten, %" PRIu64 " kept, %" PRIu64 " failed, %" PRIu64
             " refused, %" PRIu64 " skipped); %s %" PRIu64 " of %" PRIu64 " bytes (%.1f%%%s) in %.1f s",
             t.files, t.files == 1 ? "file" : "files", t.rewritten, t.kept, t.failed, t.refused, t.skipped,
             dry_run ? "would save" : "saved", t.bytes_saved, t.bytes_in, percent(t.bytes_saved, t.bytes_in),
             dropped.c_str(), seconds);
  if (t.check_threshold >= 0) {
    const std::string count = t.over_threshold == 0 ? "no file"
                              : t.over_threshold == 1 ? "1 file"
                                                      : format("%" PRIu64 " files", t.over_threshold);
    line += t.check_threshold == 0 ? "; -check: " + count + " would shrink"
                                   : format("; -check=%d: %s would shrink by more than %d%%", t.check_threshold,
                                            count.c_str(), t.check_threshold);
  }
  return line;
}

// The caller holds the mutex. The flush matters for the progress line, which has no newline to
// push it out of a line-buffered stream.
void TextReport::write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void TextReport::file_done(const FileReport& report) {
  std::string line = text_line(report, dry_run_) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // Counting comes before the progress text, so that text already includes this file.
  totals_.add(report);
  if (progress_) {
    line = kClearLine + line;
    line += format("[%" PRIu64 "/%" PRIu64 "] %s %" PRIu64 " bytes", totals_.files, total_,
                   dry_run_ ? "would save" : "saved", totals_.bytes_saved);
  }
  write(line);
}

// Call it after the last file_done; a file reported later would be absent from the summary.
void TextReport::finish(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  write((progress_ ? kClearLine : "") + summary_line(totals_, seconds, dry_run_) + "\n");
}
