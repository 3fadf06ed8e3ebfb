"""trimvex.optimise and trimvex.optimise_file: argument checks, settings, results.

The settings are the library's table (one row per setting, from the extension): the keywords of
the calls, their types and ranges, and the command-line switches that set them all come from it,
so a new setting needs no code here.
"""
from __future__ import annotations

import difflib
import inspect
import operator
import os
from typing import Any, Dict, Iterable, Mapping, Optional, Sequence, Tuple, Union

from trimvex import _trimvex
from trimvex._results import FileResult, OptimiseError, Result

__all__ = ["optimise", "optimise_file", "optimise_file_with", "check_switches", "resolve_settings", "SETTINGS",
           "IMAGE_SETTINGS", "FILE_SETTINGS"]


class _Setting:
    __slots__ = ("name", "flag", "low", "high", "files_only", "description")

    def __init__(self, name, flag, low, high, files_only, description):
        self.name, self.flag, self.low, self.high = name, flag, low, high
        self.files_only, self.description = files_only, description


SETTINGS: Dict[str, _Setting] = {row[0]: _Setting(*row) for row in _trimvex.settings_table()}
IMAGE_SETTINGS: Tuple[str, ...] = tuple(n for n, s in SETTINGS.items() if not s.files_only)
FILE_SETTINGS: Tuple[str, ...] = tuple(SETTINGS)


def _type_name(value: Any) -> str:
    return type(value).__name__


def _short(value: Any) -> str:
    """A value for a message: short numbers and texts as they are, anything else by its type only,
    so that a message never carries an image's bytes."""
    if isinstance(value, (int, float, str)) and len(repr(value)) <= 40:
        return "%r (%s)" % (value, _type_name(value))
    return "a " + _type_name(value)


def _coerce(name: str, value: Any) -> int:
    """The integer the library takes for a keyword's value; TypeError for a wrong type."""
    setting = SETTINGS[name]
    if setting.flag:
        if isinstance(value, bool) or _type_name(value) == "bool_":
            return int(bool(value))
        raise TypeError("%s must be True or False, not %s" % (name, _short(value)))
    if name == "strip":
        if isinstance(value, bool) or _type_name(value) == "bool_":
            return 2 if value else 0  # True drops all metadata ("-strip"), False keeps all ("-nostrip")
        wanted = "True (drop all metadata), False (keep all) or a level 0..2"
    else:
        wanted = "an int"
        if isinstance(value, bool):
            raise TypeError("%s must be an int, not a bool" % name)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be %s, not %s" % (name, wanted, _short(value))) from None


def _switch_list(switches: Any) -> list:
    if isinstance(switches, (str, bytes)) or not isinstance(switches, Iterable):
        raise TypeError("switches must be a list of strings such as ['-lossless', '-q=80'], not %s"
                        % _type_name(switches))
    switches = list(switches)
    for s in switches:
        if not isinstance(s, str):
            raise TypeError("switches must be strings, not %s" % _short(s))
    return switches


def resolve_settings(switches: Optional[Sequence[str]], keywords: Mapping[str, Any], *, for_file: bool,
                     caller: str) -> Dict[str, int]:
    """The settings of one call, by name: those the switches set, then the keywords not None.

    TypeError for an unknown keyword or a value of the wrong type; ValueError, naming it, for a
    refused switch, a value out of range, or a keyword and a switch that set the same setting.
    """
    names = FILE_SETTINGS if for_file else IMAGE_SETTINGS
    for name in keywords:
        if name not in names:
            message = "%s() got an unexpected keyword argument %r" % (caller, name)
            close = difflib.get_close_matches(name, names, n=1)
            if close:
                message += "; did you mean %r?" % close[0]
            elif name in SETTINGS:
                message += "; it concerns files only (use optimise_file)"
            raise TypeError(message)
    settings: Dict[str, int] = {}
    set_by: Dict[str, str] = {}
    if switches is not None:
        switch_list = _switch_list(switches)
        settings = dict(_trimvex.parse_switches(switch_list))
        for text in switch_list:
            for name in _trimvex.parse_switches([text]):
                set_by[name] = text
        if not for_file:
            for name in settings:
                if SETTINGS[name].files_only:
                    raise ValueError("the switch %s only concerns files: use optimise_file" % set_by[name])
    for name, value in keywords.items():
        if value is None:
            continue
        number = _coerce(name, value)
        if name in settings:
            raise ValueError("the keyword %s and the switch %s set the same setting: give one of them"
                             % (name, set_by[name]))
        settings[name] = number
    _trimvex.check_settings(settings, for_file)
    return settings


def _image_bytes(data: Any) -> Any:
    """bytes as they are; any other contiguous buffer as a memoryview (the extension copies it)."""
    if isinstance(data, bytes):
        return data
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("data must be a bytes-like object (bytes, bytearray, memoryview, mmap, ...), not %s"
                        % _type_name(data)) from None
    return view if view.c_contiguous else view.tobytes()


def optimise(data, *, switches=None, check=False, **settings) -> Result:
    buffer = _image_bytes(data)
    resolved = resolve_settings(switches, settings, for_file=False, caller="optimise")
    fields = _trimvex.optimise(buffer, resolved)
    out = fields[0]
    if out is None:
        out = data if isinstance(data, bytes) else bytes(buffer)
    result = Result(out, *fields[1:])
    if check and result.failed:
        raise OptimiseError(result)
    return result


def optimise_file(path, *, switches=None, check=False, **settings) -> FileResult:
    given = os.fspath(path)
    encoded = os.fsencode(given)
    if b"\0" in encoded:
        raise ValueError("path contains a NUL byte")
    resolved = resolve_settings(switches, settings, for_file=True, caller="optimise_file")
    result = FileResult(given, *_trimvex.optimise_file(encoded, resolved))
    if check and result.failed:
        raise OptimiseError(result)
    return result


def optimise_file_with(path: str, settings: Dict[str, int]) -> FileResult:
    """optimise_file with settings that resolve_settings already checked (the cluster's workers)."""
    return FileResult(path, *_trimvex.optimise_file(os.fsencode(path), settings))


def check_switches(switches: Sequence[str]) -> Tuple[int, str]:
    """(-1, '') when the library takes every switch, else (2, the reason naming the refused one)."""
    return tuple(_trimvex.check_switches(_switch_list(switches)))


def _settings_doc(names: Iterable[str]) -> str:
    lines = []
    for name in names:
        s = SETTINGS[name]
        kind = "True/False" if s.flag else "True/False or %d..%d" % (s.low, s.high) if name == "strip" \
            else "%d..%d" % (s.low, s.high)
        lines.append("    %-11s %s: %s" % (name, kind, s.description))
    return "\n".join(lines)


_COMMON_DOC = """
Every setting defaults to None, which leaves it as the command line leaves it. switches takes the
command line's switches instead (["-lossless", "-q=80"]); a keyword and a switch for the same
setting together raise ValueError, and so does every switch the library cannot honour (the reports,
-quiet, -files-from=, the preview switches, -process=0), naming it.

The default mode may be LOSSY: every JPEG is re-encoded at quality 90 (unless its own quality is
lower already), and a PNG with more than 256 colours (a photo, say) is reduced to a palette of up
to 256 colours. Grey PNGs, PNGs of up to 256 colours and very smooth images get
the lossless search. lossless=True keeps every pixel: PNGs get the lossless search, JPEGs a
lossless transcode (the same coefficients).

quality, by kind (higher looks better): for JPEGs the quality of the re-encoding; for PNGs
reduced to a palette the most colours the palette keeps: 256 from 80 up (so also by default),
192 at 70..79, 128 at 60..69, 96 at 50..59 and 64 below 50.

Errors: a wrong type raises TypeError, a value out of range ValueError naming the setting and its
range (never holding the image). Bad image data never raises: the result has status 1 (not
handled) or 2 (failed or refused), failed=True, outcome and error saying why. check=True raises
trimvex.OptimiseError (with .result) instead whenever failed is True.

Settings:
"""


def setting_parameters(names: Iterable[str]) -> list:
    """The keyword-only parameters of the settings, for the signatures of the calls that take them."""
    params = []
    for name in names:
        s = SETTINGS[name]
        annotation = Optional[bool] if s.flag else Optional[Union[bool, int]] if name == "strip" else Optional[int]
        params.append(inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None, annotation=annotation))
    return params


def _signature(first: inspect.Parameter, names: Iterable[str], returns: type) -> inspect.Signature:
    keyword = inspect.Parameter.KEYWORD_ONLY
    params = [first, inspect.Parameter("switches", keyword, default=None, annotation=Optional[Sequence[str]])]
    params += setting_parameters(names)
    params.append(inspect.Parameter("check", keyword, default=False, annotation=bool))
    return inspect.Signature(params, return_annotation=returns)


_positional = inspect.Parameter.POSITIONAL_OR_KEYWORD
optimise.__signature__ = _signature(inspect.Parameter("data", _positional, annotation=Any), IMAGE_SETTINGS, Result)
optimise.__doc__ = ("""Optimises one image held in memory and returns a Result.

data is any bytes-like object: bytes, bytearray, memoryview, mmap. The result's data is the
smaller file, or the input unchanged when nothing smaller was found (or nothing could be done).
The GIL is released while the image is worked on.
""" + _COMMON_DOC + _settings_doc(IMAGE_SETTINGS) + "\n")
optimise_file.__signature__ = _signature(
    inspect.Parameter("path", _positional, annotation=Union[str, bytes, os.PathLike]), FILE_SETTINGS, FileResult)
optimise_file.__doc__ = ("""Optimises a file in place, as the command line treats one file, and returns a FileResult.

path is a str, bytes or os.PathLike. Only the names the command line takes (.png, .jpg, .jpeg,
.webp in its spellings) are candidates; the file is replaced only by a strictly smaller one,
through a new file renamed over it. A missing, unreadable or read-only file gets status 1 (no
exception unless check=True). dry_run=True does everything but replace the file.
check_threshold=N is such a dry run that tells whether the file could be smaller, as the command
line's -check=N does: over_threshold is True (and status 4) when it would lose more than N % of
its size (0: any saving at all). It is not check=True, which raises when nothing could be done.
""" + _COMMON_DOC + _settings_doc(FILE_SETTINGS) + "\n")
for _function in (optimise, optimise_file, check_switches):
    _function.__module__ = "trimvex"
