"""The run's own switches and the settings for each file: the command line's switches that
concern the run as a whole are the runner's; every other switch goes to the library, which takes
it for each file or refuses it by name."""
from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, Tuple

# (text, by prefix, what it sets)
RUN_SWITCHES = [
    ("-quiet", False, "quiet"),
    ("-q", False, "quiet"),
    ("-v", False, "file_lines"),
    ("-json", False, "json_lines"),
    ("-files-from=", True, "files_from"),
]


def split_switches(switches: Sequence[str]) -> Tuple[Dict[str, Any], List[str]]:
    """The run's own switches as options, and the rest for the library."""
    run: Dict[str, Any] = {"quiet": False, "file_lines": False, "json_lines": False, "files_from": []}
    rest = []
    for text in switches:
        for name, prefix, key in RUN_SWITCHES:
            if (text.startswith(name) if prefix else text == name):
                if key == "files_from":
                    value = text[len(name):]
                    if not value:
                        raise ValueError("-files-from= needs a file name, or - for standard input")
                    run[key].append(value)
                else:
                    run[key] = True
                break
        else:
            if text == "-":
                raise ValueError('"-" (standard input) cannot be spread over a cluster')
            rest.append(text)
    return run, rest


# Settings of optimise_file that the runner refuses, with the switch that sets them: a check
# (trimvex -check) only tells whether files would shrink, which the runner's ledger and exit code
# do not record.
REFUSED_SETTINGS = {"check_threshold": "-check"}


def prepare(switches: Optional[Sequence[str]], settings: Dict[str, Any]) -> Tuple[Dict[str, Any], Dict[str, int]]:
    """The run's own options and the settings for each file, from the command line's switches and
    optimise_file's keywords; ValueError or TypeError, naming the culprit, for anything refused."""
    from trimvex._calls import _switch_list, resolve_settings

    run_opts, engine_switches = split_switches(_switch_list(switches) if switches is not None else [])
    resolved = resolve_settings(engine_switches, settings, for_file=True, caller="run")
    for name, switch in REFUSED_SETTINGS.items():
        if name in resolved:
            raise ValueError("%s (%s) is not for the cluster runner: run trimvex %s on the paths instead"
                             % (switch, name, switch))
    return run_opts, resolved
