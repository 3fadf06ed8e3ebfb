// libtrimvex's public calls (include/trimvex/trimvex.h) on top of the engine call and the
// per-file layer; the settings become the same Options record the command line builds, and the
// outcome is told in the words of the command line's reports.
#include "trimvex/trimvex.h"

#include "core/call/optimise_image.h"
#include "core/driver/report_json.h"
#include "core/driver/report_text.h"
#include "core/driver/reported_batch.h"
#include "core/files/optimise_file.h"
#include "core/files/prepare_file.h"
#include "core/library/file_stamp.h"
#include "core/library/settings.h"

namespace trimvex {
namespace {

// An engine kind without a case here falls to the default and becomes unknown, so the callers
// never see a kind the library has no name for.
Kind to_kind(ImageKind kind) {
  switch (kind) {
    case ImageKind::kPng: return Kind::png;
    case ImageKind::kApng: return Kind::apng;
    case ImageKind::kJpeg: return Kind::jpeg;
    case ImageKind::kWebp: return Kind::webp;
    default: return Kind::unknown;
  }
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// FileResult grows. The return after it covers a value outside the enumerators, which counts as
// failed rather than as a success.
Outcome to_outcome(::FileResult result) {
  switch (result) {
    case ::FileResult::kRewritten: return Outcome::rewritten;
    case ::FileResult::kKept: return Outcome::kept;
    case ::FileResult::kSkipped: return Outcome::skipped;
    case ::FileResult::kFailed: return Outcome::failed;
    case ::FileResult::kRefused: return Outcome::refused;
  }
  return Outcome::failed;
}

::FileResult to_report_result(Outcome outcome) {
  switch (outcome) {
    case Outcome::rewritten: return ::FileResult::kRewritten;
    case Outcome::kept: return ::FileResult::kKept;
    case Outcome::skipped: return ::FileResult::kSkipped;
    case Outcome::failed: return ::FileResult::kFailed;
    case Outcome::refused: return ::FileResult::kRefused;
  }
  return ::FileResult::kFailed;
}

// The command line's exit code for one image on its own.
int exit_status(const EngineResult& e) {
  // The order sets the priority: failure outranks a status byte, which outranks attention. With
  // failure set and status 5 the result is 2, not 1; attention gives 22 only when the other two
  // are clear.
  if (e.failure) return 2;
  if (e.status != 0) return 1;
  if (e.attention) return 22;
  return 0;
}

// Moves mode out of the engine's result, so anything that still needs from.mode must run before
// this call. Neither the error text nor the byte counts are set here; both callers fill them in
// themselves. A refusal counts as failed too.
void copy_outcome(EngineResult& from, Outcome outcome, Result& to) {
  to.status = exit_status(from);
  to.outcome = outcome;
  to.failed = outcome == Outcome::failed || outcome == Outcome::refused;
  to.status_byte = from.status;
  to.attention = from.attention;
  to.kind = to_kind(from.kind);
  to.mode = std::move(from.mode);
}

// Settings the library refuses: the image is not looked at.
void refuse(Result& result, std::string reason) {
  // Status 2 is the code exit_status gives an engine failure. FileResult and PreparedFile are
  // passed here as well, and what the caller set before, such as the path, stays in place.
  result.status = 2;
  result.failed = true;
  result.outcome = Outcome::refused;
  result.error = std::move(reason);
}

// The engine's refusal of a switch combination, in the settings' words.
std::string conflict_reason(const Settings& s, Kind kind) {
  // The first match wins: lossless with both resize and srgb is told as the resize conflict. An
  // empty string means that none of these pairs applies, and the callers then keep the error text
  // they already have.
  if (s.lossless && s.resize) return "lossless processing cannot resize";
  if (s.lossless && s.srgb) return "lossless processing cannot convert to sRGB";
  if (s.noalpha && s.resize && (kind == Kind::png || kind == Kind::apng)) return "noalpha cannot be combined with resize for a PNG";
  return "";
}

// Rebuilds the command line's record from the library's result, so that report_text_line and
// report_json_line can use the same formatters. It copies everything and leaves the result usable
// for a second report.
FileReport report_of(const FileResult& r) {
  FileReport report;
  report.path = r.path;
  report.kind = kind_name(r.kind);
  report.status = uint8_t(r.status_byte);
  report.result = to_report_result(r.outcome);
  report.bytes_in = r.bytes_in;
  report.bytes_out = r.bytes_out;
  report.mode = r.mode;
  report.seconds = r.seconds;
  report.error = r.error;
  report.check_threshold = r.check_threshold;
  report.over_threshold = r.over_threshold;
  return report;
}

}  // namespace

Result optimise(const uint8_t* data, size_t size, const Settings& settings) {
  Result result;
  // Both counts start at the input size, so an image that is refused or kept shows no saving: 1000
  // bytes in, 1000 out. Only a new stream lowers bytes_out.
  result.bytes_in = result.bytes_out = size;
  Options options;
  std::string reason;
  // With for_file false, a setting that only concerns files, such as keep_time, is refused unless
  // it is at its default.
  if (!to_options(settings, false, options, reason)) {
    refuse(result, reason);
    return result;
  }
  const std::vector<uint8_t> input(data, data + size);
  EngineResult engine = optimise_image(input, options);
  // keep_input alone decides here; the sizes are not compared again. smaller has to be set before
  // engine_verdict below, which takes it as an argument.
  if (!engine.keep_input) {
    result.smaller = true;
    result.data = std::move(engine.bytes);
    result.bytes_out = result.data.size();
  }
  std::string error = engine.error;
  const Outcome outcome = to_outcome(engine_verdict(engine, options, result.smaller, error));
  // Only a refusal with a zero status byte may be reworded. One that carries a status byte keeps
  // its own text, and so does one for which conflict_reason finds no pair.
  if (outcome == Outcome::refused && engine.status == 0) {
    const std::string conflict = conflict_reason(settings, to_kind(engine.kind));
    if (!conflict.empty()) error = conflict;
  }
  result.error = error;
  copy_outcome(engine, outcome, result);
  return result;
}

namespace {

// The file's result in the library's words, from what the per-file layer says happened;
// check_threshold >= 0 marks whether it would lose more than that share ("-check").
void describe_file(FileOutcome& outcome, const Options& options, const Settings& effective, int check_threshold,
                   FileResult& result) {
  // The report is built first, while outcome.result is still whole: copy_outcome further down
  // moves the mode text out of it.
  FileReport report = ::report_of(outcome, options, effective.dry_run);
  mark_check(report, check_threshold);
  result.bytes_in = report.bytes_in;
  result.bytes_out = report.bytes_out;
  // smaller follows the report's verdict and replaced follows the per-file layer, so the two are
  // separate answers; a caller that wants to know whether the file on disk changed must read
  // replaced.
  result.smaller = report.result == ::FileResult::kRewritten;
  result.replaced = outcome.replaced;
  result.seconds = outcome.seconds;
  result.error = report.error;
  if (report.result == ::FileResult::kRefused && outcome.result.status == 0) {
    const std::string conflict = conflict_reason(effective, to_kind(outcome.result.kind));
    if (!conflict.empty()) result.error = conflict;
  }
  copy_outcome(outcome.result, to_outcome(report.result), result);
  // Replaces the mode that copy_outcome has just moved in, so that the result carries the same
  // text as the report.
  result.mode = report.mode;
  result.check_threshold = report.check_threshold;
  result.over_threshold = report.over_threshold;
  // Only a status of 0 gives way to the check's code. A file that failed with 2 or needs attention
  // with 22 keeps that status even when it is over the threshold.
  if (result.over_threshold && result.status == 0) result.status = kWouldShrinkExitCode;
}

}  // namespace

FileResult optimise_file(const std::string& path, const Settings& settings, bool dry_run) {
  FileResult result;
  result.path = path;
  Settings effective = settings;
  // A threshold of 0 is a real check (any saving at all), so the test is >= 0 and not a test for
  // non-zero; -1 means no check. A check forces a dry run below, whatever the other two switches
  // say.
  const bool check = settings.check_threshold >= 0;
  effective.dry_run = settings.dry_run || dry_run || check;
  result.dry_run = effective.dry_run;
  Options options;
  std::string reason;
  if (!to_options(effective, true, options, reason)) {
    refuse(result, reason);
    return result;
  }
  FileOutcome outcome = ::optimise_file(path, options, effective.dry_run);
  describe_file(outcome, options, effective, check ? settings.check_threshold : -1, result);
  return result;
}

PreparedFile prepare_file(const std::string& path, const Settings& settings) {
  PreparedFile result;
  result.path = path;
  // Nothing is written in this step: it is reported as a dry run is.
  Settings effective = settings;
  // Set before to_options and describe_file, so a caller's dry_run of false has no effect in this
  // step; apply_prepared looks at the caller's own setting later.
  effective.dry_run = true;
  result.dry_run = true;
  Options options;
  std::string reason;
  if (!to_options(effective, true, options, reason)) {
    refuse(result, reason);
    return result;
  }
  ::PreparedFile prepared = ::prepare_file(path, options);
  // A reference into prepared: the bytes are moved out through it below, and describe_file then
  // takes the mode from the same object.
  FileOutcome& outcome = prepared.outcome;
  if (prepared.read) {
    // The stamp is filled only when the file was read. It ties the new data to the exact content
    // it was made from, and replace_checked refuses to write without a valid one.
    result.stamp = to_stamp(prepared.identity, prepared.sha256);
    if (!outcome.result.keep_input && !outcome.result.failure) result.data = std::move(outcome.result.bytes);
  }
  describe_file(outcome, options, effective, settings.check_threshold >= 0 ? settings.check_threshold : -1, result);
  // The verdict is known only after describe_file, later than the bytes were taken. Clearing them
  // here keeps the rule that data is non-empty only when smaller is true.
  if (!result.smaller) result.data.clear();
  return result;
}

std::string report_text_line(const FileResult& result) { return text_line(report_of(result), result.dry_run); }

std::string report_json_line(const FileResult& result) {
  std::string line = json_line(report_of(result));
  // Removes one trailing newline, if there is one, so the caller gets the bare line and adds its
  // own ending.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Returns string literals, so the pointer stays valid for the whole run and nobody frees it.
const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::png: return "png";
    case Kind::apng: return "apng";
    case Kind::jpeg: return "jpeg";
    case Kind::webp: return "webp";
    default: return "unknown";
  }
}

// Goes through the report's enumeration, so the word is the one the command line prints for the
// same outcome.
const char* outcome_name(Outcome outcome) { return result_word(to_report_result(outcome)); }

const char* version() { return TRIMVEX_VERSION; }

}  // namespace trimvex
