// The batch under "-v", "-json", "-dry-run" or "-check": every file's outcome goes to the reports as
// the file ends. Exit codes and the files' fate are those of the plain batch; a check is a dry run
// that also raises the run-wide flag of a file over its threshold.
#pragma once
#include <cstdint>
#include <string>

#include "core/driver/batch.h"
#include "core/driver/command_line.h"
#include "core/driver/dispatch.h"
#include "core/driver/file_report.h"
#include "core/files/optimise_file.h"

// What the engine's result means in the reports' words, whatever carried the image there: the
// result, and in error the engine's reason or a default one. rewritten: a smaller file replaced
// the input (or would have, under a dry run).
FileResult engine_verdict(const EngineResult& result, const Options& options, bool rewritten, std::string& error);

// The report of one file from what the per-file layer says happened to it.
FileReport report_of(const FileOutcome& outcome, const Options& options, bool dry_run);

// Handles one file as the plain batch does (under dry_run: everything but the replacement and the
// preview files), raises the run-wide flags, and describes what happened.
FileReport dispatch_reported(const std::string& path, const Options& options, bool dry_run, RunFlags& flags,
                             const ImageProcessors& processors = default_processors());

// Folders met in a walk are not candidates; every other entry gets a line.
bool gets_report_line(const std::string& path);

// Runs the list with the reports that the switches ask for; returns the OR of the statuses (the
// list's own run_status not included).
int32_t run_reported(const FileList& list, const Options& options, const RunSwitches& run, RunFlags& flags,
                     const ImageProcessors& processors = default_processors());
