#include "core/driver/batch.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/driver/command_line.h"
#include "core/driver/path_list.h"
#include "core/driver/reported_batch.h"
#include "core/driver/stream.h"
#include "core/platform/platform.h"

FileList build_file_list(const std::vector<std::string>& paths) {
  FileList list;
  for (const std::string& p : paths) {
    const platform::PathKind kind = platform::path_kind(p);
    if (kind == platform::PathKind::kFile) {
      list.files.push_back(p);
      continue;
    }
    std::vector<std::string> entries;
    if (kind != platform::PathKind::kDirectory || !platform::walk_tree(p, entries)) {
      list.run_status = 1;
      list.missing.push_back(p);
      continue;
    }
    list.tree_entry_count += static_cast<uint32_t>(entries.size());
    for (auto& e : entries) list.files.push_back(std::move(e));
  }
  return list;
}

int32_t run_pool(const std::vector<std::string>& files, const Options& options, const FileHandler& handle) {
  std::atomic<uint64_t> next{0};
  std::atomic<int32_t> run_status{0};
  auto worker = [&next, &run_status, &handle](std::vector<std::string> list, Options opts) {
    for (;;) {
      uint64_t i = next.fetch_add(1);
      if (i >= list.size()) return;
      run_status.fetch_or(handle(list[i], opts));
    }
  };
  unsigned count = options.worker_threads ? options.worker_threads : 1;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker, files, options);
  for (auto& t : threads) t.join();
  return run_status.load();
}

int32_t run_workers(const std::vector<std::string>& files, const Options& options, RunFlags& flags,
                    const ImageProcessors& processors) {
  return run_pool(files, options, [&flags, &processors](const std::string& path, const Options& opts) {
    return dispatch_file(path, opts, flags, processors);
  });
}

int exit_code(const Options& options, size_t path_count, int32_t run_status, const RunFlags& flags) {
  if (options.console_feedback) {
    if (path_count == 0) return 1;
    if (flags.failure.load()) return 2;
    if (run_status != 0) return 1;
    if (flags.attention.load()) return 22;
    return 0;
  }
  if (flags.attention.load()) return 22;
  return run_status;
}

int run_trimvex(int argc, const char* const* argv, unsigned hardware_threads) {
  if (argc <= 1) return 0;
  // Without "-v" a bad command line ends silently, as the front end expects.
  const bool explain = wants_verbose(argc, argv);
  auto bad_command_line = [explain](const std::string& why) {
    if (explain) std::fprintf(stderr, "trimvex: %s\n", why.c_str());
    return 2;
  };
  CommandLine cl;
  int early = parse_command_line(argc, argv, hardware_threads, cl);
  if (early == 2) return bad_command_line(cl.error);
  if (early >= 0) return early;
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
  if (paths.size() > 1 || list.tree_entry_count > 1) options.image_threads = 1;
  if (options.console_feedback && list.run_status == 0) platform::set_console_title("(0%) - trimvex");

  RunFlags flags;
  const bool reported = cl.run.verbose || cl.run.json || cl.run.dry_run;
  int32_t status = list.run_status | (reported ? run_reported(list, options, cl.run, flags)
                                               : run_workers(list.files, options, flags));
  return exit_code(options, paths.size(), status, flags);
}
