"""trimvex: rewrites PNG, animated PNG and JPEG images with a smaller encoding of the same picture.

    result = trimvex.optimise(data, lossless=True)      # bytes in, Result out
    outcome = trimvex.optimise_file("a.png")            # in place, only by a smaller file

``python3 -m trimvex.cluster`` spreads a batch of files over a Dask cluster.
"""
from trimvex._trimvex import (  # noqa: F401
    FileResult,
    Result,
    __version__,
    check_switches,
    optimise,
    optimise_file,
)

__all__ = ["FileResult", "Result", "check_switches", "optimise", "optimise_file", "__version__"]
