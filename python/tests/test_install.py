"""The package installed the ways the README shows, finding the engine without ZELT_* settings:
from the copy `cmake --install` puts in the prefix (it knows the prefix's library directory),
into a Debian venv with the system's numpy; and from the source checkout (it knows the
checkout's build tree)."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from .support import BASE, SOURCE, require_engine, zelt

CODE = ("import json, zelt; print(json.dumps([zelt.engine().path, "
        "zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True).price]))")


def run(args, **kwargs):
    p = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({p.returncode}):\n{p.stdout}\n{p.stderr}")
    return p.stdout


def clean_env():
    return {k: v for k, v in os.environ.items()
            if not k.startswith(("ZELT_", "PYTHON")) and k != "LD_LIBRARY_PATH"}


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_engine()
        cls.build = os.environ.get("ZELT_BUILD_DIR")
        if not cls.build:
            raise unittest.SkipTest("ZELT_BUILD_DIR is not set (run through ctest)")
        if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
            raise unittest.SkipTest(f"{sys.executable} has no pip")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.price = zelt.black_scholes(**BASE).price

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_installed_copy_in_a_venv(self):
        prefix = os.path.join(self.tmp.name, "prefix")
        run(["cmake", "--install", self.build, "--prefix", prefix])
        venv = os.path.join(self.tmp.name, "venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--no-deps", "--quiet",
             os.path.join(prefix, "share", "zelt", "python")], env=dict(clean_env(), PIP_NO_INDEX="1"),
            cwd=self.tmp.name)
        path, price = json.loads(run([os.path.join(venv, "bin", "python"), "-c", CODE], env=clean_env(),
                                     cwd=self.tmp.name))
        self.assertTrue(path.startswith(prefix + os.sep), path)
        self.assertEqual(price, self.price)

    def test_the_source_package_finds_the_checkouts_build_tree(self):
        if os.path.realpath(self.build) != os.path.realpath(os.path.join(SOURCE, "build")):
            self.skipTest("the build tree is not the checkout's build/")
        target = os.path.join(self.tmp.name, "site")
        run([sys.executable, "-m", "pip", "install", "--no-index", "--no-deps", "--quiet", "--target", target,
             os.path.join(SOURCE, "python")], env=dict(clean_env(), PIP_NO_INDEX="1"), cwd=self.tmp.name)
        path, price = json.loads(run([sys.executable, "-c", CODE], env=dict(clean_env(), PYTHONPATH=target),
                                     cwd=self.tmp.name))
        self.assertEqual(os.path.dirname(os.path.realpath(path)), os.path.realpath(os.path.join(self.build, "engine")))
        self.assertEqual(price, self.price)


class OverrideTest(unittest.TestCase):
    def run_with(self, **env):
        code = ("import json, zelt\ntry:\n    price = zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, "
                "volatility=0.2, is_call=True).price\nexcept zelt.ZeltError as e:\n    price = str(e)\n"
                "print(json.dumps([zelt.engine().path, price]))")
        return json.loads(run([sys.executable, "-c", code], env=dict(clean_env(), PYTHONPATH=os.path.join(SOURCE, "python"),
                                                                       **env)))

    def test_the_overrides_and_a_missing_engine(self):
        require_engine()
        engine = os.path.realpath(zelt.engine().path)
        price = zelt.black_scholes(**BASE).price
        self.assertEqual(self.run_with(ZELT_ENGINE_LIBRARY=engine), [engine, price])
        # ZELT_LIBRARY names libzelt.so: the engine is beside it, or in the build tree's engine/.
        build = os.path.dirname(os.path.dirname(engine)) if os.path.basename(os.path.dirname(engine)) == "engine" \
            else os.path.dirname(engine)
        path, got = self.run_with(ZELT_LIBRARY=os.path.join(build, "libzelt.so"))
        self.assertEqual((os.path.realpath(path), got), (engine, price))
        path, message = self.run_with(ZELT_ENGINE_LIBRARY="/nonexistent/libzelt_engine.so")
        self.assertIsNone(path)
        self.assertIn("cannot load libzelt_engine", message)
        self.assertIn("/nonexistent/libzelt_engine.so: no such file", message)


if __name__ == "__main__":
    unittest.main()
