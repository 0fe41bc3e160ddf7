"""The package installed the ways the README shows, finding its libraries without ZELT_*
settings: the wheel (`pip wheel ./python`, which carries the libraries) in a fresh venv in a
temporary directory, far from the build tree; the copy `cmake --install` puts in the prefix (it
knows the prefix's library directory), into a Debian venv with the system's numpy; and the
source checkout installed editable (it knows the checkout's build tree). And one version,
the CMake project's, read by every face and artefact."""

import ast
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

from .support import BASE, CURVE, SOURCE, require_engine, zelt

QUOTES = [{"instrument": "deposit", "maturity": 0.5, "quote": 0.031},
          {"instrument": "swap", "maturity": 5, "quote": 0.039, "frequency": 2}]
CODE = ("import json, zelt; print(json.dumps([zelt.engine().path, "
        "zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True).price]))")

# Pricing and risk in the installed package, with the files of every zelt library the process
# has mapped (none may come from outside the installation).
FULL = """
import json, zelt
base = dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, is_call=True)
curve = CURVE
swap = dict(swap_start=0, swap_maturity=5, principal=100, frequency=2, zero_curve=curve, today="2027-03-31")
out = dict(
    version=zelt.__version__,
    engine=zelt.engine().path, risk=zelt.engine().risk().path,
    price=zelt.black_scholes(volatility=0.2, **base).price,
    implied=zelt.implied_volatility(zelt.black_scholes, 10.45, **base),
    measures=list(zelt.risk("black-scholes", volatility=0.2, today="2027-03-31", **base)),
    par=zelt.par_rate("swap", **swap),
    curve=zelt.bootstrap(QUOTES, today="2027-03-31").curve,
    mapped=sorted({l.split()[-1] for l in open("/proc/self/maps") if "libzelt" in l}))
print(json.dumps(out))
""".replace("CURVE", repr(CURVE)).replace("QUOTES", repr(QUOTES))


def run(args, **kwargs):
    p = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({p.returncode}):\n{p.stdout}\n{p.stderr}")
    return p.stdout


def clean_env():
    return {k: v for k, v in os.environ.items()
            if not k.startswith(("ZELT_", "PYTHON")) and k != "LD_LIBRARY_PATH"}


def expected_full():
    """FULL's values computed here, on the build tree's libraries."""
    base = dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, is_call=True)
    swap = dict(swap_start=0, swap_maturity=5, principal=100, frequency=2, zero_curve=CURVE, today="2027-03-31")
    return dict(price=zelt.black_scholes(volatility=0.2, **base).price,
                implied=zelt.implied_volatility("black_scholes", 10.45, **base),
                measures=list(zelt.risk("black_scholes", volatility=0.2, today="2027-03-31", **base)),
                par=zelt.par_rate("swap", **swap),
                curve=[list(p) for p in zelt.bootstrap(QUOTES, today="2027-03-31").curve])


class Installed:
    """What the tests share, made once: the build tree's install in a prefix, the wheel, and a
    fresh venv with the wheel installed."""
    tmp = build = prefix = wheel = venv = None

    @classmethod
    def make(cls):
        if cls.tmp is not None:
            return cls
        require_engine()
        cls.build = os.environ.get("ZELT_BUILD_DIR")
        if not cls.build:
            raise unittest.SkipTest("ZELT_BUILD_DIR is not set (run through ctest)")
        if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
            raise unittest.SkipTest(f"{sys.executable} has no pip")
        cls.tmp = tempfile.TemporaryDirectory(prefix="zelt-install-")
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        run(["cmake", "--install", cls.build, "--prefix", cls.prefix])
        wheels = os.path.join(cls.tmp.name, "wheels")
        run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-index", "--quiet", "-w", wheels,
             os.path.join(SOURCE, "python"), "--config-settings", f"cmake-build-dir={cls.build}"],
            env=clean_env(), cwd=cls.tmp.name)
        (name,) = os.listdir(wheels)
        cls.wheel = os.path.join(wheels, name)
        cls.venv = os.path.join(cls.tmp.name, "fresh")
        run([sys.executable, "-m", "venv", "--system-site-packages", cls.venv])
        run([cls.bin("pip"), "install", "--no-index", "--no-deps", "--quiet", cls.wheel], env=clean_env(),
            cwd=cls.tmp.name)
        return cls

    @classmethod
    def bin(cls, name):
        return os.path.join(cls.venv, "bin", name)


def tearDownModule():
    if Installed.tmp is not None:
        Installed.tmp.cleanup()


class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.i = Installed.make()

    def test_pricing_and_risk_from_the_wheel_alone(self):
        # No ZELT_* variable, the working directory outside the checkout: every zelt library the
        # process maps is the wheel's, and the numbers are the build tree's to the bit.
        got = json.loads(run([self.i.bin("python"), "-c", FULL], env=clean_env(), cwd=self.i.tmp.name))
        site = os.path.realpath(self.i.venv) + os.sep
        self.assertTrue(got["mapped"], got)
        for path in got["mapped"] + [got["engine"], got["risk"]]:
            self.assertTrue(os.path.realpath(path).startswith(site), f"{path} is not in the venv: {got}")
        self.assertEqual({k: got[k] for k in ("price", "implied", "measures", "par", "curve")}, expected_full())

    def test_the_wheel_holds_the_libraries_stubs_and_commands(self):
        with zipfile.ZipFile(self.i.wheel) as z:
            names = set(z.namelist())
            native = {n: z.read(n) for n in names if n.startswith("zelt/_native/")}
            stub = z.read("zelt/__init__.pyi").decode()
            entry_points = next(z.read(n).decode() for n in names if n.endswith(".dist-info/entry_points.txt"))
        libs = {os.path.basename(n) for n in native if "/lib" in n and ".so" in n}
        self.assertEqual(libs, {"libzelt.so.0", "libzelt_engine.so.0", "libzelt_risk.so.0", "libzelt_curves.so.0",
                                "libzelt_safearray.so.0"})
        self.assertIn("zelt/py.typed", names)
        build = os.path.realpath(self.i.build).encode()
        for n, data in native.items():  # nothing points back at the build tree
            self.assertNotIn(build, data, n)
        for n in ("zelt-dask = zelt.distributed:main", "zelt-serve = zelt._serve:main"):
            self.assertIn(n, entry_points)
        # The stubs: every catalog function with its keyword-only arguments, tables and options.
        tree = ast.parse(stub)
        defs = {f.name: [a.arg for a in f.args.kwonlyargs] for f in tree.body if isinstance(f, ast.FunctionDef)}
        for entry in zelt.CATALOG["functions"]:
            want = {a["name"] for a in entry["arguments"]} | {t["name"] for t in entry["tables"]}
            self.assertEqual(set(defs[entry["name"]]) - {"today", "checks", "threads", "errors", "exact"}, want, entry["name"])
        self.assertIn("class BlackScholesResult(NamedTuple):", stub)

    def test_a_type_checker_reads_the_stubs(self):
        # mypy (Debian's python3-mypy) on code using the installed wheel: the good calls pass, a
        # misspelt keyword and a result the function does not have are found, nothing else.
        if subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True).returncode:
            self.skipTest("mypy is not installed (python3-mypy)")
        code = os.path.join(self.i.tmp.name, "typed.py")
        with open(code, "w") as f:
            f.write("import zelt\n"
                    "r = zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)\n"
                    "print(r.price + r.vega, zelt.risk('black_scholes', spot=100, strike=100, rate=0.05, maturity=1,"
                    " volatility=0.2, is_call=True))\n"
                    "zelt.black_scholes(spot=100, strik=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)\n"
                    "zelt.bond_price(bond_maturity=5, coupon_rate=0.04, principal=100, frequency=2,"
                    " zero_curve=[(1.0, 0.03)]).value\n")
        p = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--python-executable",
                            self.i.bin("python"), code], capture_output=True, text=True, timeout=300, env=clean_env(), cwd=self.i.tmp.name)
        errors = sorted(re.findall(r"typed\.py:(\d+): error: .*\[([a-z-]+)\]", p.stdout))
        self.assertEqual(errors, [("4", "call-arg"), ("5", "attr-defined")], p.stdout + p.stderr)

    def test_the_console_scripts(self):
        out = run([self.i.bin("zelt-serve"), "--version"], env=clean_env(), cwd=self.i.tmp.name)
        self.assertEqual(out.strip(), f"zelt-serve {zelt.engine().version}")
        self.assertIn("usage: zelt-dask", run([self.i.bin("zelt-dask"), "--help"], env=clean_env()))


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.i = Installed.make()
        cls.price = zelt.black_scholes(**BASE).price

    def test_the_installed_copy_in_a_venv(self):
        venv = os.path.join(self.i.tmp.name, "venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--no-deps", "--quiet",
             os.path.join(self.i.prefix, "share", "zelt", "python")], env=dict(clean_env(), PIP_NO_INDEX="1"),
            cwd=self.i.tmp.name)
        path, price = json.loads(run([os.path.join(venv, "bin", "python"), "-c", CODE], env=clean_env(),
                                     cwd=self.i.tmp.name))
        self.assertTrue(path.startswith(self.i.prefix + os.sep), path)
        self.assertEqual(price, self.price)
        # Risk too, from the prefix's libzelt_risk, and zelt-serve the prefix's.
        got = json.loads(run([os.path.join(venv, "bin", "python"), "-c", FULL], env=clean_env(), cwd=self.i.tmp.name))
        self.assertTrue(got["risk"].startswith(self.i.prefix + os.sep), got)
        self.assertEqual({k: got[k] for k in ("price", "implied", "measures", "par", "curve")}, expected_full())
        out = run([os.path.join(venv, "bin", "zelt-serve"), "--version"], env=clean_env())
        self.assertEqual(out.strip(), f"zelt-serve {zelt.engine().version}")

    def test_the_source_package_finds_the_checkouts_build_tree(self):
        if os.path.realpath(self.i.build) != os.path.realpath(os.path.join(SOURCE, "build")):
            self.skipTest("the build tree is not the checkout's build/")
        venv = os.path.join(self.i.tmp.name, "editable")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--no-deps", "--quiet", "-e",
             os.path.join(SOURCE, "python")], env=dict(clean_env(), PIP_NO_INDEX="1"), cwd=self.i.tmp.name)
        path, price = json.loads(run([os.path.join(venv, "bin", "python"), "-c", CODE], env=clean_env(),
                                     cwd=self.i.tmp.name))
        self.assertEqual(os.path.dirname(os.path.realpath(path)),
                         os.path.realpath(os.path.join(self.i.build, "engine")))
        self.assertEqual(price, self.price)


class VersionTest(unittest.TestCase):
    """The CMake project version is the one version: the engine and its catalog, the command
    line, the service, the Python package in place and from the wheel (and pip's metadata),
    zelt.pc, the CMake package and the libraries' file names and sonames."""

    def test_every_version_is_the_projects(self):
        i = Installed.make()
        want = os.environ.get("ZELT_PROJECT_VERSION")
        if not want:
            self.skipTest("ZELT_PROJECT_VERSION is not set (run through ctest)")
        major, minor = want.split(".")[:2]
        env = clean_env()
        seen = {"engine": zelt.engine().version, "catalog": zelt.CATALOG["version"], "python": zelt.__version__}
        for name in ("ZELT_CLI", "ZELT_SERVE"):
            if os.environ.get(name):
                seen[name] = run([os.environ[name], "--version"]).split()[-1]
        seen["wheel file"] = os.path.basename(i.wheel).split("-")[1]
        seen["wheel package"], seen["pip metadata"] = json.loads(run(
            [i.bin("python"), "-c", "import json, zelt, importlib.metadata as m; "
             "print(json.dumps([zelt.__version__, m.version('zelt')]))"], env=env, cwd=i.tmp.name))
        pc = [d for d, _, files in os.walk(i.prefix) if "zelt.pc" in files][0]
        seen["zelt.pc"] = run(["pkg-config", "--modversion", "zelt"], env=dict(env, PKG_CONFIG_PATH=pc)).strip()
        libs = run(["pkg-config", "--libs", "zelt"], env=dict(env, PKG_CONFIG_PATH=pc)).split()
        libdir = os.path.dirname(pc)
        public = sorted(m.group(1) for m in map(re.compile(r"lib(\w+)\.so$").match, os.listdir(libdir)) if m)
        self.assertEqual(sorted(f[2:] for f in libs if f.startswith("-l")), public, f"pkg-config --libs: {libs}")
        for lib in public:
            path = os.path.join(libdir, f"lib{lib}.so")
            seen[f"lib{lib}.so file"] = os.path.basename(os.path.realpath(path))[len(f"lib{lib}.so."):]
            soname = re.search(r"SONAME\)\s+Library soname: \[(.*)\]", run(["readelf", "-d", path])).group(1)
            self.assertEqual(soname, f"lib{lib}.so.{major}")
        # find_package(zelt MAJOR.MINOR) in a project of its own, against the prefix.
        project = os.path.join(i.tmp.name, "consumer")
        os.makedirs(project, exist_ok=True)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(consumer LANGUAGES NONE)\n"
                    f"find_package(zelt {major}.{minor} REQUIRED)\nmessage(STATUS \"zelt=${{zelt_VERSION}}\")\n"
                    "foreach(t zelt::zelt zelt::engine zelt::risk zelt::zelt_safearray)\n"
                    "  if(NOT TARGET ${t})\n    message(FATAL_ERROR \"no ${t}\")\n  endif()\nendforeach()\n")
        out = run(["cmake", "-S", project, "-B", os.path.join(project, "build"), f"-DCMAKE_PREFIX_PATH={i.prefix}"])
        seen["find_package"] = re.search(r"zelt=(\S+)", out).group(1)
        self.assertEqual({k: v for k, v in seen.items() if v != want}, {}, f"the project's version is {want}: {seen}")


if __name__ == "__main__":
    unittest.main()
