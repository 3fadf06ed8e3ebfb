#include "core/driver/batch.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

FileList build_file_list(const std::vector<std::string>& paths) {
  FileList list;
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (!ec && fs::is_regular_file(st)) {
      list.files.push_back(p);
      continue;
    }
    if (ec || !fs::is_directory(st)) {
      list.run_status = 1;
      list.missing.push_back(p);
      continue;
    }
    fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      list.run_status = 1;
      list.missing.push_back(p);
      continue;
    }
    std::vector<std::string> entries;
    for (fs::recursive_directory_iterator end; it != end;) {
      entries.push_back(it->path().string());
      it.increment(ec);
      if (ec) {
        // An entry that vanished or cannot be read ends only its own branch.
        ec.clear();
        if (it != end) it.pop(ec);
        if (ec) break;
      }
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
