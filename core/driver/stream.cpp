/*
 * Optimises a single image held in memory and passes it from standard input to standard output.
 * The input is read to its end before the engine sees it, and the output is either the smaller
 * result or a copy of the input. The outcome also carries a report and flags like those of a file,
 * from which the exit code is made.
 */
#include "core/driver/stream.h"

#include <chrono>
#include <cstdio>

#include "core/driver/batch.h"
#include "core/driver/report_text.h"
#include "core/call/optimise_image.h"
#include "core/platform/platform.h"

namespace {

bool read_all(std::FILE* in, std::vector<uint8_t>& out) {
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.insert(out.end(), buffer, buffer + n);
  return !std::ferror(in);
}

bool write_all(std::FILE* out, const std::vector<uint8_t>& bytes) {
  // Flushing is part of the check: a write error may surface only when buffered bytes leave the
  // process.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return false;
  return std::fflush(out) == 0;
}

}  // namespace

StreamOutcome optimise_stream(const std::vector<uint8_t>& input, const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  EngineResult result = optimise_image(input, options);
  StreamOutcome outcome;
  const bool smaller = !result.keep_input && !result.failure && result.bytes.size() < input.size();
  // The swap empties result.bytes, so the output size further down is taken from outcome.output.
  if (smaller) outcome.output.swap(result.bytes);
  else outcome.output = input;
  outcome.failure = result.failure;
  outcome.attention = result.attention;
  FileReport& r = outcome.report;
  r.path = "-";
  r.kind = kind_name(result.kind);
  r.status = result.status;
  r.bytes_in = input.size();
  r.bytes_out = outcome.output.size();
  r.mode = result.mode;
  r.error = result.error;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failure with status 0 is a refused switch combination, so it is reported as refused and not
  // as failed.
  if (result.failure || result.status != 0)
    r.result = result.refused || result.status == 0 || result.status == 2 ? FileResult::kRefused : FileResult::kFailed;
  else if (result.kind == ImageKind::kWebp || result.kind == ImageKind::kUnknown)
    r.result = FileResult::kSkipped;
  else
    r.result = smaller ? FileResult::kRewritten : FileResult::kKept;
  return outcome;
}

int run_stream(const Options& options, const RunSwitches& run) {
  // Has to come before the first read, so that image bytes are not altered as text.
  platform::binary_standard_streams();
  std::vector<uint8_t> input;
  // On a read error nothing is written, so a cut input is not passed on as if it were whole.
  if (!read_all(stdin, input)) {
    if (run.verbose) std::fputs("trimvex: cannot read standard input\n", stderr);
    return 1;
  }
  StreamOutcome outcome = optimise_stream(input, options);
  bool written = write_all(stdout, outcome.output);
  if (run.verbose) {
    if (!written) std::fputs("trimvex: cannot write standard output\n", stderr);
    std::fprintf(stderr, "%s\n", text_line(outcome.report, false).c_str());
  }
  RunFlags flags;
  flags.failure = outcome.failure || !written;
  flags.attention = outcome.attention;
  // A failed write adds bit 1 to the status and raises the failure flag: status 2 with a failed
  // write becomes 3.
  return exit_code(options, 1, outcome.report.status | (written ? 0 : 1), flags);
}
