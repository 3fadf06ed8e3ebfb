/*
 * Takes a run from the command line to its exit code. A bad command line returns 2 before any
 * image is read. Otherwise the run is either a single stream or a file list that goes to the
 * reported or the plain batch, and exit_code combines the statuses and the shared flags.
 */
#include "core/driver/run_trimvex.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/call/memory_budget.h"
#include "core/driver/batch.h"
#include "core/driver/command_line.h"
#include "core/driver/path_list.h"
#include "core/driver/reported_batch.h"
#include "core/driver/stream.h"
#include "core/platform/platform.h"

int run_trimvex(int argc, const char* const* argv, unsigned hardware_threads) {
  if (argc <= 1) return 0;
  // Without "-v" a bad command line ends silently, as the front end expects.
  const bool explain = wants_verbose(argc, argv);
  auto bad_command_line = [explain](const std::string& why) {
    if (explain) std::fprintf(stderr, "trimvex: %s\n", why.c_str());
    return 2;
  };
  CommandLine cl;
  // 2 is a bad command line, any other value from 0 up ends the run with that code, and a negative
  // one lets it go on.
  int early = parse_command_line(argc, argv, hardware_threads, cl);
  if (early == 2) return bad_command_line(cl.error);
  if (early >= 0) return early;
  // The result is held back so that the parser's own error is reported first when both apply.
  bool refused = derive_options(cl.options);
  if (cl.invalid) return bad_command_line(cl.error);
  if (refused) return bad_command_line("-lossless cannot be combined with -q=");
  Options& options = cl.options;

  std::vector<std::string> paths;
  for (int pos : cl.path_positions) paths.emplace_back(argv[pos]);
  if (cl.run.has_files_from) {
    std::vector<std::string> listed;
    std::string error;
    if (!read_path_list(cl.run.files_from, listed, error)) return bad_command_line(error);
    for (auto& p : listed) paths.push_back(std::move(p));
  }
  if (options.process_level == 0) platform::lower_process_priority();
  if (cl.run.stream) return run_stream(options, cl.run);

  FileList list = build_file_list(paths);
  // With several files the work is spread across files instead of within one; only a lone file
  // keeps its image threads.
  if (paths.size() > 1 || list.tree_entry_count > 1) options.image_threads = 1;
  if (options.console_feedback && list.run_status == 0) platform::set_console_title("(0%) - trimvex");

  // One budget for all workers: a file starts only while the estimates of the files under way fit.
  MemoryBudget budget(memory_budget_bytes(options));
  // The options hold a bare pointer, so the budget must outlive the batch; both stay within this
  // function.
  options.memory_budget = &budget;

  RunFlags flags;
  // run_workers is not given the run switches, so a dry run or a check must take the reported path
  // even when no report was asked for.
  const bool reported = cl.run.verbose || cl.run.json || cl.run.dry_run || cl.run.check_threshold >= 0;
  int32_t status = list.run_status | (reported ? run_reported(list, options, cl.run, flags)
                                               : run_workers(list.files, options, flags));
  return exit_code(options, paths.size(), status, flags);
}
