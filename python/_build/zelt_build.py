"""A build backend (PEP 517, PEP 660) for the zelt package that needs nothing beyond the
standard library: the package is pure Python, so its wheel is a zip of zelt/ with the
metadata beside it. It lets `pip install ./python` work offline, where an isolated build
could not fetch a backend."""

import base64
import hashlib
import os
import re
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "zelt"
TAG = "py3-none-any"


def _project():
    with open(os.path.join(ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text)["project"]
    except ImportError:  # Python before 3.11: the few fields used here
        section = text.split("[project]", 1)[1].split("\n[", 1)[0]
        return {k: v for k, v in re.findall(r'^(\w[\w-]*)\s*=\s*"([^"]*)"', section, re.M)}


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}",
             f"Summary: {p.get('description', '')}", f"Requires-Python: {p.get('requires-python', '>=3.8')}",
             "Requires-Dist: numpy", "Provides-Extra: pandas", 'Requires-Dist: pandas; extra == "pandas"']
    readme = os.path.join(ROOT, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return p["name"], p["version"], "\n".join(lines) + "\n" + body


def _dist_info(name, version):
    return f"{name}-{version}.dist-info"


def _write_wheel(directory, files):
    """files: [(path in the wheel, bytes)]; the dist-info and RECORD are added."""
    name, version, metadata = _metadata()
    info = _dist_info(name, version)
    files = list(files) + [
        (f"{info}/METADATA", metadata.encode()),
        (f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: zelt_build\nRoot-Is-Purelib: true\nTag: {TAG}\n".encode()),
        (f"{info}/top_level.txt", f"{PACKAGE}\n".encode()),
    ]
    record = []
    for path, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{path},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    wheel = f"{name}-{version}-{TAG}.whl"
    with zipfile.ZipFile(os.path.join(directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files:
            z.writestr(zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo(f"{info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)), "\n".join(record) + "\n")
    return wheel


def _location():
    """zelt/_location.py for a wheel built from a source checkout: the checkout's build tree,
    so that the installed package finds the library built there. An installed copy of the
    package (cmake --install) carries its own, naming the installation's library directory."""
    checkout = os.path.dirname(ROOT)
    if not os.path.exists(os.path.join(checkout, "CMakeLists.txt")):
        return None
    build = os.path.join(checkout, "build")
    dirs = [build, os.path.join(build, "engine")]
    text = ("# Written when the wheel was built: the source checkout's build tree.\n"
            f"LIBRARY_DIRS = {dirs!r}\n")
    return (f"{PACKAGE}/_location.py", text.encode())


def _package_files():
    files = []
    if not os.path.exists(os.path.join(ROOT, PACKAGE, "_location.py")):
        location = _location()
        if location is not None:
            files.append(location)
    top = os.path.join(ROOT, PACKAGE)
    for directory, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for n in sorted(names):
            if n.endswith(".py"):
                full = os.path.join(directory, n)
                with open(full, "rb") as f:
                    files.append((os.path.relpath(full, ROOT).replace(os.sep, "/"), f.read()))
    return files


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    name, version, metadata = _metadata()
    info = _dist_info(name, version)
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(metadata)
    return info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A .pth file puts the source directory on sys.path.
    return _write_wheel(wheel_directory, [(f"{PACKAGE}_editable.pth", (ROOT + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    import tarfile
    name, version, _ = _metadata()
    base = f"{name}-{version}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz") as t:
        for item in ("pyproject.toml", "README.md", "_build", PACKAGE):
            full = os.path.join(ROOT, item)
            if os.path.exists(full):
                t.add(full, arcname=f"{base}/{item}",
                      filter=lambda i: None if "__pycache__" in i.name else i)
    return base + ".tar.gz"
