"""cmake --install, then a host built against the installed tree both ways (find_package and
pkg-config) and the installed zelt command, all pricing the same option as the build tree's
library (python/tests/test_install.py installs the Python package against it)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from zelt_test_support import HERE, path_from_env

BS = ["black-scholes", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
      "--volatility", "0.2", "--call", "--dividends", "0.5:2,1:2", "--json"]


def run(args, **kwargs):
    p = subprocess.run(args, capture_output=True, text=True, timeout=240, **kwargs)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({p.returncode}):\n{p.stdout}\n{p.stderr}")
    return p.stdout


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.environ.get("ZELT_BUILD_DIR")
        if not cls.build:
            raise unittest.SkipTest("ZELT_BUILD_DIR is not set (run through ctest)")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        run(["cmake", "--install", cls.build, "--prefix", cls.prefix])
        # The price the build tree gives, by the command line against the build's library.
        out = run([path_from_env("ZELT_CLI")] + BS, env=dict(os.environ, ZELT_LIBRARY=path_from_env("ZELT_REAL_LIBRARY")))
        cls.price = json.loads(out)["price"]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def libdir(self):
        for d in ("lib", "lib64"):
            if os.path.exists(os.path.join(self.prefix, d, "libzelt.so.0")):
                return os.path.join(self.prefix, d)
        self.fail("no libzelt.so.0 installed")

    def check_consumer(self, program):
        status, message, price = run([program], env=dict(os.environ, LD_LIBRARY_PATH=self.libdir())).split()
        self.assertEqual((status, message, float(price)), ("0", "success", self.price))

    def test_the_installed_files(self):
        libdir = self.libdir()
        for f in ("include/zelt.h", "include/zelt_engine.h", "include/safearray.h",
                  "include/host_array.hpp", "bin/zelt"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, f)), f)
        for lib in ("libzelt.so", "libzelt_engine.so", "libzelt_safearray.so"):
            self.assertEqual(os.readlink(os.path.join(libdir, lib)), lib + ".0")
            self.assertTrue(os.readlink(os.path.join(libdir, lib + ".0")).startswith(lib + ".0."))
        self.assertTrue(os.path.exists(os.path.join(libdir, "cmake", "zelt", "zeltConfig.cmake")))
        self.assertTrue(os.path.exists(os.path.join(libdir, "pkgconfig", "zelt.pc")))

    def test_a_cmake_host_with_find_package(self):
        build = os.path.join(self.tmp.name, "cmake-host")
        run(["cmake", "-S", os.path.join(HERE, "consumer"), "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}"])
        run(["cmake", "--build", build])
        self.check_consumer(os.path.join(build, "consumer"))

    def test_a_host_built_with_pkg_config(self):
        if shutil.which("pkg-config") is None:
            self.skipTest("pkg-config is not installed")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.libdir(), "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "zelt"], env=env).split()
        program = os.path.join(self.tmp.name, "pkg-config-host")
        run(["c++", "-std=c++17", os.path.join(HERE, "consumer", "consumer.cpp"), "-o", program] + flags)
        self.check_consumer(program)

    def test_the_installed_command_finds_its_library(self):
        env = {k: v for k, v in os.environ.items() if k not in ("ZELT_LIBRARY", "LD_LIBRARY_PATH")}
        out = run([os.path.join(self.prefix, "bin", "zelt")] + BS, env=env)
        self.assertEqual(json.loads(out)["price"], self.price)


if __name__ == "__main__":
    unittest.main()
