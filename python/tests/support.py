"""Shared by the package's tests: the tools' test helpers (tests/tools in the source tree) and
switching the package between the stub library and the real one."""

import contextlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools"))

import zelt  # noqa: E402
import zelt._exports  # noqa: E402
from zelt_test_support import StubLog  # noqa: E402,F401


@contextlib.contextmanager
def using_library(path, **env):
    """The package bound to the library at path for the duration, with env set."""
    saved = {k: os.environ.get(k) for k in ["ZELT_LIBRARY"] + list(env)}
    os.environ["ZELT_LIBRARY"] = path
    os.environ.update(env)
    zelt._exports._LIBRARY = None
    try:
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        zelt._exports._LIBRARY = None


@contextlib.contextmanager
def using_stub(status=None):
    """The package bound to the stub library; yields its log."""
    log = StubLog(status)
    try:
        env = {"ZELT_STUB_LOG": log.path}
        if status is not None:
            env["ZELT_STUB_STATUS"] = str(status)
        with using_library(log.env["ZELT_LIBRARY"], **env):
            yield log
    finally:
        log.close()
