// The batch under "-v", "-json" or "-dry-run": every file's outcome goes to the reports as the file
// ends. Exit codes and the files' fate are those of the plain batch.
#pragma once
#include <cstdint>
#include <string>

#include "core/driver/batch.h"
#include "core/driver/command_line.h"
#include "core/driver/dispatch.h"
#include "core/driver/file_report.h"

// Dispatches one file as the plain batch does and describes what happened.
FileReport dispatch_reported(const std::string& path, const Options& options, RunFlags& flags,
                             const FileProcessors& processors = default_processors());

// "-dry-run": the same on a private copy of the file, which stays byte-identical.
FileReport dispatch_dry_run(const std::string& path, const Options& options, RunFlags& flags,
                            const FileProcessors& processors = default_processors());

// Folders met in a walk are not candidates; every other entry gets a line.
bool gets_report_line(const std::string& path);

// Runs the list with the reports that the switches ask for; returns the OR of the statuses (the
// list's own run_status not included).
int32_t run_reported(const FileList& list, const Options& options, const RunSwitches& run, RunFlags& flags,
                     const FileProcessors& processors = default_processors());
