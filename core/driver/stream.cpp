#include "core/driver/stream.h"

#include <cstdio>
#include <unistd.h>

#include "core/driver/batch.h"
#include "core/driver/report_text.h"
#include "core/driver/reported_batch.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace {

bool read_all(std::FILE* in, std::vector<uint8_t>& out) {
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.insert(out.end(), buffer, buffer + n);
  return !std::ferror(in);
}

bool write_all(std::FILE* out, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return false;
  return std::fflush(out) == 0;
}

}  // namespace

StreamOutcome optimise_stream(const std::vector<uint8_t>& input, const Options& options) {
  StreamOutcome outcome;
  outcome.output = input;
  // The file pipeline works on a private copy named after what the bytes are, so that the
  // dispatcher's extension rule passes and the sniffed kind decides.
  const char* extension = input.size() >= 3 && input[0] == 0xFF && input[1] == 0xD8 ? ".jpg" : ".png";
  platform::TempFile copy(platform::temp_dir(), "trimvex-stream", extension);
  RunFlags flags;
  if (!copy.valid() || !platform::replace_file(copy.path(), input)) {
    outcome.report.path = "-";
    outcome.report.status = 1;
    outcome.report.result = FileResult::kFailed;
    outcome.report.error = "cannot write a temporary copy of standard input";
    outcome.report.bytes_in = outcome.report.bytes_out = input.size();
    return outcome;
  }
  outcome.report = dispatch_reported(copy.path(), options, flags);
  outcome.report.path = "-";
  outcome.failure = flags.failure.load();
  outcome.attention = flags.attention.load();
  if (outcome.report.result == FileResult::kRewritten) {
    std::vector<uint8_t> result;
    if (platform::read_file(copy.path(), result) && result.size() < input.size()) outcome.output.swap(result);
  }
  return outcome;
}

int run_stream(const Options& options, const RunSwitches& run) {
  std::vector<uint8_t> input;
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
  return exit_code(options, 1, outcome.report.status | (written ? 0 : 1), flags);
}
