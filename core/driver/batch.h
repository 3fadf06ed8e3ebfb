// The batch driver: the ordered file list, the worker pool and the exit code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/driver/dispatch.h"
#include "core/engine/options.h"

struct FileList {
  std::vector<std::string> files;
  uint32_t tree_entry_count = 0;  // entries met while walking directory arguments
  int32_t run_status = 0;         // 1 when a path argument is neither a file nor a directory
  std::vector<std::string> missing;  // those path arguments, for the reports
};

// Files in command-line order; a directory's entries (subdirectories included, directory links
// not followed) stand where the directory argument stood. A directory that cannot be walked
// counts like a missing path; an unreadable branch met during a walk is skipped.
FileList build_file_list(const std::vector<std::string>& paths);

// Hands every entry, once each in list order, to whichever of the worker_threads threads asks
// first; each works on its own copy of Options. Returns the OR of the returned statuses.
using FileHandler = std::function<uint8_t(const std::string& path, const Options& options)>;
int32_t run_pool(const std::vector<std::string>& files, const Options& options, const FileHandler& handle);

// Hands every entry to the dispatcher on worker_threads threads; returns the OR of the statuses.
int32_t run_workers(const std::vector<std::string>& files, const Options& options, RunFlags& flags,
                    const ImageProcessors& processors = default_processors());

// Under "-check", a file would lose more than the threshold. Failures and files not handled keep
// their own codes, so a check never hides them.
constexpr int kWouldShrinkExitCode = 4;

int exit_code(const Options& options, size_t path_count, int32_t run_status, const RunFlags& flags);
