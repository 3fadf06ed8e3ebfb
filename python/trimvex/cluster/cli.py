"""The runner's command line: python3 -m trimvex.cluster [options] [engine switches] paths..."""
from __future__ import annotations

import sys
from typing import Any, Dict, List, Optional, Sequence

from trimvex.cluster.client import SchedulerError
from trimvex.cluster.runner import run
from trimvex.cluster.summary import summary_text

EXIT_SCHEDULER = 3

USAGE = """usage: python3 -m trimvex.cluster [options] [engine switches] paths...

  --scheduler ADDRESS      join a running Dask scheduler (e.g. tcp://10.0.0.1:8786)
  --connect-timeout S      seconds to reach the scheduler (default 10); else exit code 3
  --local-workers N        start a local cluster of N worker processes (default: one per core)
  --threads-per-worker N   files a worker runs at once (default 1)
  --files-from=FILE        read further paths from FILE, one a line (also -files-from=FILE)
  --ledger FILE            the ledger of finished files (default: beside the first path)
  --task-size N            files per task (default: chosen to keep every worker busy)
  --verbose                name the workers and their process ids on standard error
  -h, --help, --version

Engine switches are those of the command line (e.g. -lossless, -q=80, -strip, -png-s2); -v prints
a line per file on standard error, -json a JSON object per file on standard output, -quiet makes
the exit code the OR of the per-file statuses, -dry-run touches no file and writes no ledger.
Switches the runner cannot honour (the preview switches, -process=0, "-", -check) are refused by
name.
On a terminal a progress line shows files done and bytes saved.
Exit codes: those of the command line (0, 1, 2, 22); 3 the scheduler cannot be reached.
"""


class UsageError(Exception):
    pass


def parse_arguments(argv: Sequence[str]) -> Dict[str, Any]:
    opts: Dict[str, Any] = {"scheduler": None, "local_workers": None, "threads_per_worker": 1, "files_from": [],
                            "ledger": None, "task_size": None, "verbose": False, "connect_timeout": 10.0,
                            "switches": [], "paths": []}
    valued = {"--scheduler": "scheduler", "--local-workers": "local_workers",
              "--threads-per-worker": "threads_per_worker", "--files-from": "files_from",
              "--ledger": "ledger", "--task-size": "task_size", "--connect-timeout": "connect_timeout"}
    numbers = {"local_workers", "threads_per_worker", "task_size"}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "-help", "--help"):
            raise UsageError("")
        if arg == "--version":
            raise UsageError("version")
        if arg == "--verbose":
            opts["verbose"] = True
        elif arg.startswith("--"):
            name, eq, value = arg.partition("=")
            if name not in valued:
                raise UsageError("unknown option " + name)
            if not eq:
                i += 1
                if i >= len(argv):
                    raise UsageError(name + " needs a value")
                value = argv[i]
            key = valued[name]
            number: Any = value
            if key in numbers:
                try:
                    number = int(value)
                except ValueError:
                    raise UsageError(name + " needs a number")
                if number < 1:
                    raise UsageError(name + " needs a number above 0")
            elif key == "connect_timeout":
                try:
                    number = float(value)
                except ValueError:
                    raise UsageError(name + " needs a number of seconds")
                if not number > 0:
                    raise UsageError(name + " needs a number of seconds above 0")
            if key == "files_from":
                opts[key].append(number)
            else:
                opts[key] = number
        elif arg.startswith("-"):
            opts["switches"].append(arg)
        else:
            opts["paths"].append(arg)
        i += 1
    if opts["scheduler"] and opts["local_workers"]:
        raise UsageError("--scheduler and --local-workers exclude each other")
    return opts


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    try:
        opts = parse_arguments(argv)
    except UsageError as e:
        if str(e) == "version":
            from trimvex import __version__

            sys.stdout.write("trimvex.cluster %s\n" % __version__)
            return 0
        if str(e):
            sys.stderr.write("trimvex.cluster: %s\n" % e)
        sys.stderr.write(USAGE)
        return 0 if not str(e) else 2
    switches: List[str] = opts["switches"] + ["-files-from=" + f for f in opts["files_from"]]
    try:
        summary = run(opts["paths"], scheduler=opts["scheduler"], local_workers=opts["local_workers"],
                      threads_per_worker=opts["threads_per_worker"], switches=switches, ledger=opts["ledger"],
                      task_size=opts["task_size"], connect_timeout=opts["connect_timeout"], verbose=opts["verbose"])
    except (ValueError, TypeError) as e:
        sys.stderr.write("trimvex.cluster: %s\n" % e)
        return 2
    except SchedulerError as e:
        sys.stderr.write("trimvex.cluster: %s\n" % e)
        return EXIT_SCHEDULER
    if not summary.ledger:
        sys.stderr.write("trimvex.cluster: no path was given (see --help)\n")
    else:
        json_lines = any(s == "-json" for s in opts["switches"])
        (sys.stderr if json_lines else sys.stdout).write(summary_text(summary))
    return summary.exit_code
