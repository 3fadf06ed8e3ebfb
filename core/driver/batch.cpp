/*
 * Turns path arguments into one ordered list, lets a pool of threads draw from it, and folds the
 * outcome into an exit code. Threads share an index, an OR of statuses and the run flags, which
 * are read for the exit code after the join.
 */
#include "core/driver/batch.h"

#include <atomic>
#include <thread>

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
  // List and options are taken by value, so each thread reads its own copies.
  auto worker = [&next, &run_status, &handle](std::vector<std::string> list, Options opts) {
    for (;;) {
      // Each index is given out once: with 3 files and 2 workers, 0 to 2 are handled and the draws
      // of 3 and 4 end the threads.
      uint64_t i = next.fetch_add(1);
      if (i >= list.size()) return;
      run_status.fetch_or(handle(list[i], opts));
    }
  };
  unsigned count = options.worker_threads ? options.worker_threads : 1;
  // A worker beyond the number of files would find nothing to do; starting it costs a thread.
  if (files.size() < count) count = files.empty() ? 1 : static_cast<unsigned>(files.size());
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker, files, options);
  // The workers hold references to locals of this function, so it must not return before the join.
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
  // Here a failure outranks attention; in the quiet branch below attention outranks every status,
  // and statuses 1 and 2 from different files can come out as 3.
  if (options.console_feedback) {
    if (path_count == 0) return 1;
    if (flags.failure.load()) return 2;
    if (run_status != 0) return 1;
    if (flags.attention.load()) return 22;
    if (flags.would_shrink.load()) return kWouldShrinkExitCode;
    return 0;
  }
  if (flags.attention.load()) return 22;
  // The per-file statuses are 0, 1 and 2, so their OR never reads as the check's code.
  if (run_status == 0 && flags.would_shrink.load()) return kWouldShrinkExitCode;
  return run_status;
}
