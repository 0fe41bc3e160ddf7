"""A build backend (PEP 517, PEP 660) for the zelt package that needs nothing beyond the
standard library and CMake, so that `pip wheel ./python` and `pip install ./python` work
offline, where an isolated build could not fetch a backend.

From a source checkout the wheel carries the native libraries: CMake builds them (in
build-wheel/ beside python/, or in the build tree named by `--config-settings
cmake-build-dir=DIR`, relative to the checkout), installs its python_wheel component (the
libraries, each once under its soname, and zelt-serve, with run paths relative to their own
place) into a staging prefix, and the wheel packs that tree as zelt/_native/ with
zelt/_location.py naming it. The type stubs (zelt/__init__.pyi) are made from
the catalog of the engine just built. The copy that `cmake --install` puts in a prefix (it has
its own _location.py) gives a pure-Python wheel that uses the prefix's libraries."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(ROOT)
PACKAGE = "zelt"
PURE_TAG = "py3-none-any"
TARGETS = ("zelt", "zelt_engine", "zelt_risk", "zelt_curves", "zelt_safearray", "zelt_serve")
ENTRY_POINTS = """[console_scripts]
zelt-dask = zelt.distributed:main
zelt-serve = zelt._serve:main
"""


def _project():
    with open(os.path.join(ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text)["project"]
    except ImportError:  # Python before 3.11: the few fields used here
        section = text.split("[project]", 1)[1].split("\n[", 1)[0]
        return {k: v for k, v in re.findall(r'^(\w[\w-]*)\s*=\s*"([^"]*)"', section, re.M)}


def _installed_copy():
    """The copy of the package that cmake --install put in a prefix: it names the prefix's
    libraries in its own _location.py, and has no checkout around it."""
    return os.path.exists(os.path.join(ROOT, PACKAGE, "_location.py")) and not os.path.exists(
        os.path.join(CHECKOUT, "CMakeLists.txt"))


def version():
    """The CMake project version: from the checkout's CMakeLists.txt, or from the _version.py
    that cmake --install wrote into its copy of the package."""
    if _installed_copy():
        with open(os.path.join(ROOT, PACKAGE, "_version.py"), encoding="utf-8") as f:
            return re.search(r'VERSION = "([^"]+)"', f.read()).group(1)
    with open(os.path.join(CHECKOUT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(zelt VERSION ([0-9.]+)", f.read(), re.M)
    if not found:
        raise RuntimeError("zelt_build: no project(zelt VERSION ...) in the checkout's CMakeLists.txt")
    return found.group(1)


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {version()}",
             f"Summary: {p.get('description', '')}", f"Requires-Python: {p.get('requires-python', '>=3.8')}",
             "Requires-Dist: numpy", "Provides-Extra: pandas", 'Requires-Dist: pandas; extra == "pandas"']
    readme = os.path.join(ROOT, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return p["name"], version(), "\n".join(lines) + "\n" + body


def _dist_info(name, version_):
    return f"{name}-{version_}.dist-info"


def _write_wheel(directory, files, tag=PURE_TAG):
    """files: [(path in the wheel, bytes, mode)]; the dist-info and RECORD are added."""
    name, version_, metadata = _metadata()
    info = _dist_info(name, version_)
    purelib = "true" if tag == PURE_TAG else "false"
    files = list(files) + [
        (f"{info}/METADATA", metadata.encode(), 0o644),
        (f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: zelt_build\nRoot-Is-Purelib: {purelib}\nTag: {tag}\n"
         .encode(), 0o644),
        (f"{info}/entry_points.txt", ENTRY_POINTS.encode(), 0o644),
        (f"{info}/top_level.txt", f"{PACKAGE}\n".encode(), 0o644),
    ]
    record = []
    for path, data, _ in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{path},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    wheel = f"{name}-{version_}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data, mode in files:
            entry = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100000 | mode) << 16  # a regular file, with its permissions
            z.writestr(entry, data, zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo(f"{info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)), "\n".join(record) + "\n")
    return wheel


def _python_files():
    """The package's Python files (an installed copy's _location.py and _version.py with them;
    a checkout's wheel writes its own)."""
    files = []
    top = os.path.join(ROOT, PACKAGE)
    own = _installed_copy()
    for directory, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for n in sorted(names):
            if n.endswith(".py") and (own or n not in ("_location.py", "_version.py")):
                full = os.path.join(directory, n)
                with open(full, "rb") as f:
                    files.append((os.path.relpath(full, ROOT).replace(os.sep, "/"), f.read(), 0o644))
    return files


def _run(args):
    print("zelt_build:", " ".join(args), file=sys.stderr, flush=True)
    subprocess.run(args, check=True, stdout=sys.stderr)


def _cache_value(build, name):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(rf"^{name}:[A-Z]+=(.*)$", f.read(), re.M)
    except OSError:
        return None
    return found.group(1) if found else None


def _native_tree(config_settings, stage):
    """Builds the libraries and zelt-serve with CMake and installs the python_wheel component
    into stage."""
    settings = config_settings or {}
    # A relative build directory is the checkout's (pip runs the backend in python/).
    build = os.path.join(CHECKOUT, settings.get("cmake-build-dir") or "build-wheel")
    jobs = str(settings.get("jobs") or min(8, os.cpu_count() or 1))
    if _cache_value(build, "CMAKE_HOME_DIRECTORY") is None:
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        _run(["cmake", "-S", CHECKOUT, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release", "-DZELT_TESTS=OFF",
              "-DZELT_BENCH=OFF"])
    for option in ("ZELT_SANITIZE", "ZELT_TSAN"):
        if (_cache_value(build, option) or "OFF").upper() in ("ON", "1", "TRUE", "YES"):
            raise RuntimeError(f"zelt_build: {build} is built with {option}: an interpreter cannot load its libraries")
    _run(["cmake", "--build", build, "--parallel", jobs, "--target", *TARGETS])
    _run(["cmake", "--install", build, "--component", "python_wheel", "--prefix", stage])


def _native_files(stage):
    """The staged tree as zelt/_native/..., each library under its soname (the link's name,
    holding the file it leads to), with the _location.py that names it and _version.py."""
    files, engine_dir, serve = [], None, None
    for directory, dirs, names in os.walk(stage):
        dirs.sort()
        for n in sorted(names):
            full = os.path.join(directory, n)
            relative = os.path.relpath(full, stage).replace(os.sep, "/")
            if n.startswith("lib") and ".so" in n and not os.path.islink(full):
                continue  # the real file, packed under its soname link's name
            with open(os.path.realpath(full), "rb") as f:
                files.append((f"{PACKAGE}/_native/{relative}", f.read(), 0o755))
            if n.startswith("libzelt_engine.so."):
                engine_dir = os.path.dirname(relative)
            if n == "zelt-serve":
                serve = relative
    if engine_dir is None or serve is None:
        raise RuntimeError(f"zelt_build: the python_wheel install in {stage} holds no libzelt_engine or zelt-serve")
    location = ("# Written when the wheel was built: the libraries and zelt-serve it carries.\n"
                "import os as _os\n\n"
                "_HERE = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), \"_native\")\n"
                f"LIBRARY_DIRS = [_os.path.join(_HERE, *{engine_dir.split('/')!r})]\n"
                f"SERVE = _os.path.join(_HERE, *{serve.split('/')!r})\n")
    version_text = f"# Written when the wheel was built: the CMake project version.\nVERSION = \"{version()}\"\n"
    files += [(f"{PACKAGE}/_location.py", location.encode(), 0o644),
              (f"{PACKAGE}/_version.py", version_text.encode(), 0o644)]
    return files, os.path.join(stage, *engine_dir.split("/"))


def _stubs(engine_dir):
    """zelt/__init__.pyi and py.typed, from the catalog of the engine in engine_dir."""
    import ctypes
    import json
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import zelt_stubs
    name = next(n for n in sorted(os.listdir(engine_dir)) if n.startswith("libzelt_engine.so"))
    dll = ctypes.CDLL(os.path.join(engine_dir, name))
    dll.zelt_engine_catalog_json.restype = ctypes.c_char_p
    catalog = json.loads(dll.zelt_engine_catalog_json().decode("utf-8"))
    return [(f"{PACKAGE}/__init__.pyi", zelt_stubs.stub_text(catalog).encode(), 0o644),
            (f"{PACKAGE}/py.typed", b"", 0o644)]


def _platform_tag():
    # The libraries are not Python extensions: any Python 3 on this platform loads them.
    return "py3-none-" + re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    name, version_, metadata = _metadata()
    info = _dist_info(name, version_)
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(metadata)
    with open(os.path.join(metadata_directory, info, "entry_points.txt"), "w", encoding="utf-8") as f:
        f.write(ENTRY_POINTS)
    return info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    if _installed_copy():
        return _write_wheel(wheel_directory, _python_files())
    if not os.path.exists(os.path.join(CHECKOUT, "CMakeLists.txt")):
        raise RuntimeError("zelt_build: the wheel is built from a zelt source checkout (python/ beside "
                           "CMakeLists.txt) or from the copy cmake --install puts in a prefix")
    with tempfile.TemporaryDirectory(prefix="zelt-wheel-") as stage:
        _native_tree(config_settings, stage)
        native, engine_dir = _native_files(stage)
        stubs = _stubs(engine_dir)
    return _write_wheel(wheel_directory, _python_files() + native + stubs, _platform_tag())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A .pth file puts the source directory on sys.path; the package finds the checkout's build/.
    return _write_wheel(wheel_directory, [(f"{PACKAGE}_editable.pth", (ROOT + "\n").encode(), 0o644)])


def build_sdist(sdist_directory, config_settings=None):
    import tarfile
    name, version_, _ = _metadata()
    base = f"{name}-{version_}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz") as t:
        for item in ("pyproject.toml", "README.md", "_build", PACKAGE):
            full = os.path.join(ROOT, item)
            if os.path.exists(full):
                t.add(full, arcname=f"{base}/{item}",
                      filter=lambda i: None if "__pycache__" in i.name else i)
    return base + ".tar.gz"
