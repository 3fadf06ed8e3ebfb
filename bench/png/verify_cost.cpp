// CPU cost of checking every result with an independent decoder, per file and in total: the
// engine call at the default level as the command line runs it, and the part of it spent in the
// checks (measured on the checking thread). Without the checks the call would cost total - check.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call/optimise_image.h"
#include "core/engine/engine_hooks.h"
#include "core/engine/options.h"
#include "core/platform/file_replace.h"

namespace fs = std::filesystem;

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: verify_cost DIR...\n");
    return 2;
  }
  Options options;
  init_options(options, 1);
  options.image_threads = 1;
  options.worker_threads = 1;
  std::atomic<uint64_t> check_ns{0};
  EngineHooks hooks;
  hooks.check_cpu_ns = &check_ns;
  options.hooks = &hooks;

  std::printf("%-48s %10s %10s %10s %8s  %s\n", "file", "bytes in", "cpu s", "check s", "check %", "mode");
  double total_cpu = 0, total_check = 0;
  for (int a = 1; a < argc; ++a) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(argv[a]))
      if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    double dir_cpu = 0, dir_check = 0;
    for (const std::string& path : files) {
      std::vector<uint8_t> input;
      if (!platform::read_file(path, input)) continue;
      check_ns = 0;
      const double start = cpu_seconds();
      const EngineResult result = optimise_image(input, options);
      const double cpu = cpu_seconds() - start;
      const double check = double(check_ns.load()) * 1e-9;
      dir_cpu += cpu;
      dir_check += check;
      std::printf("%-48s %10zu %10.3f %10.4f %7.2f%%  %s%s\n", fs::path(path).filename().string().c_str(),
                  input.size(), cpu, check, cpu > 0 ? 100.0 * check / cpu : 0.0, result.mode.c_str(),
                  result.status ? (" FAILED: " + result.error).c_str() : "");
    }
    std::printf("%-48s %10s %10.3f %10.4f %7.2f%%\n", (std::string("total ") + argv[a]).c_str(), "", dir_cpu,
                dir_check, dir_cpu > 0 ? 100.0 * dir_check / dir_cpu : 0.0);
    total_cpu += dir_cpu;
    total_check += dir_check;
  }
  std::printf("%-48s %10s %10.3f %10.4f %7.2f%%\n", "total", "", total_cpu, total_check,
              total_cpu > 0 ? 100.0 * total_check / total_cpu : 0.0);
  return 0;
}
