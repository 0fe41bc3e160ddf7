"""zelt-serve as a command of the Python package: runs the C++ service that the wheel carries,
or the one that cmake --install put beside the package's libraries, or a source checkout's
build of it."""

import os
import sys


def binary():
    """The zelt-serve program this package goes with, or None."""
    try:
        from . import _location
        found = [getattr(_location, "SERVE", None)]
    except ImportError:
        found = []
    here = os.path.dirname(os.path.abspath(__file__))
    found.append(os.path.join(os.path.dirname(os.path.dirname(here)), "build", "tools", "serve", "zelt-serve"))
    return next((p for p in found if p and os.access(p, os.X_OK)), None)


def main(argv=None):
    path = binary()
    if path is None:
        print("zelt-serve: the service program is not installed with this package (build it with CMake, "
              "or install the zelt wheel)", file=sys.stderr)
        return 2
    args = sys.argv[1:] if argv is None else list(argv)
    os.execv(path, [path] + args)


if __name__ == "__main__":
    sys.exit(main())
