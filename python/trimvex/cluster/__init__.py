"""Spreads a batch of image files over a Dask cluster.

    python3 -m trimvex.cluster --local-workers 4 [switches] FOLDER...
    python3 -m trimvex.cluster --scheduler tcp://host:8786 [switches] --files-from=LIST

    summary = trimvex.cluster.run(["/srv/images"], client=client, lossless=True)

Each task takes a group of files and runs every one through the same safe per-file layer as the
command line: a file is replaced by renaming a complete new file over it, and only by a strictly
smaller one, so a worker that dies leaves no file half-written. A ledger records every finished
file with its size and modification time; a run started again skips the files it lists unchanged
and does the others (also those changed since). The exit code is the command line's for the same
files and switches; 3 when the scheduler cannot be reached or its address is malformed.

The package's modules, by concern: cli (the runner's command line), options (the run's own
switches and the settings for each file), files (which paths a run takes), ledger (the record of
finished files), client (the Dask client: a scheduler's or a local cluster's), tasks (the groups of
files and what a worker does with one), progress (the lines a run prints as it goes), summary (what
a run did and its exit code) and runner (run, which puts them together).
"""
from trimvex.cluster.cli import EXIT_SCHEDULER, USAGE, UsageError, main, parse_arguments
from trimvex.cluster.client import SchedulerError, probe_scheduler, start_client
from trimvex.cluster.files import (ACCEPTED_EXTENSIONS, MISSING, NOT_A_CANDIDATE, build_file_list,
                                   has_accepted_extension, read_path_list, stat_key)
from trimvex.cluster.ledger import default_ledger, ledger_record, load_ledger
from trimvex.cluster.options import REFUSED_SETTINGS, RUN_SWITCHES, prepare, split_switches
from trimvex.cluster.runner import run
from trimvex.cluster.summary import LISTED_SKIPS, Summary, exit_code, summary_text
from trimvex.cluster.tasks import optimise_group

__all__ = ["ACCEPTED_EXTENSIONS", "EXIT_SCHEDULER", "LISTED_SKIPS", "MISSING", "NOT_A_CANDIDATE", "REFUSED_SETTINGS",
           "RUN_SWITCHES", "USAGE", "SchedulerError", "Summary", "UsageError", "build_file_list", "default_ledger",
           "exit_code", "has_accepted_extension", "ledger_record", "load_ledger", "main", "optimise_group",
           "parse_arguments", "prepare", "probe_scheduler", "read_path_list", "run", "split_switches",
           "start_client", "stat_key", "summary_text"]
