"""trimvex: makes PNG, animated PNG and JPEG images smaller.

    result = trimvex.optimise(data, lossless=True)      # bytes-like in, Result out
    outcome = trimvex.optimise_file("a.png")            # in place, only by a smaller file

By default the engine works as its command line does, and that may be LOSSY: JPEGs are
re-encoded at quality 90 and PNG photos (more than 256 colours) are reduced to a palette of up
to 256 colours. lossless=True keeps every pixel. See help(trimvex.optimise) for every setting
and what quality does for each kind of image.

Results are plain values: they compare with ==, pickle (so they travel through
ProcessPoolExecutor and Dask) and print with their path and outcome. status is the command line's
exit code for the image alone (0 handled, 1 not handled, 2 failed or refused); failed is True
exactly when nothing could be done. Wrong arguments raise TypeError or ValueError; bad images do
not raise unless check=True (trimvex.OptimiseError).

python3 -m trimvex.cluster, or trimvex.cluster.run(paths, client=...), spreads a batch of files
over a Dask cluster.
"""
from trimvex._calls import check_switches, optimise, optimise_file
from trimvex._results import FileResult, OptimiseError, Result
from trimvex._trimvex import __version__

__all__ = ["FileResult", "OptimiseError", "Result", "check_switches", "optimise", "optimise_file", "__version__"]
