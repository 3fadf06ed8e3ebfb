"""python3 -m trimvex.cluster: the runner's command line (trimvex.cluster.cli)."""
import sys

from trimvex.cluster.cli import main

if __name__ == "__main__":
    sys.exit(main())
