#!/usr/bin/env python3
"""Packs zelt.oxt: the add-in component, its type library, the generated table of formulas and
the zelt package with the engine's libraries, which the component imports from pythonpath/.

    package_oxt.py OUTPUT.oxt RDB TABLE_PY PACKAGE_DIR VERSION LIBRARY..."""

import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="http://openoffice.org/2001/manifest">
 <manifest:file-entry manifest:full-path="zelt.rdb" manifest:media-type="application/vnd.sun.star.uno-typelibrary;type=RDB"/>
 <manifest:file-entry manifest:full-path="zelt_calc.py" manifest:media-type="application/vnd.sun.star.uno-component;type=Python"/>
</manifest:manifest>
"""

DESCRIPTION = """<?xml version="1.0" encoding="UTF-8"?>
<description xmlns="http://openoffice.org/extensions/description/2006" xmlns:d="http://openoffice.org/extensions/description/2006">
 <identifier value="org.zelt.calc"/>
 <version value="{version}"/>
 <display-name><name lang="en">zelt: derivatives pricing in Calc</name></display-name>
</description>
"""


def main():
    out, rdb, table, package, version, *libraries = sys.argv[1:]
    with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/manifest.xml", MANIFEST)
        z.writestr("description.xml", DESCRIPTION.format(version=version))
        z.write(rdb, "zelt.rdb")
        z.write(os.path.join(HERE, "zelt_calc.py"), "zelt_calc.py")
        z.write(table, "pythonpath/zelt_calc_table.py")
        for name in sorted(os.listdir(package)):
            if name.endswith(".py"):
                z.write(os.path.join(package, name), f"pythonpath/zelt/{name}")
        for library in libraries:  # beside the package, where it looks for the engine first
            z.write(os.path.realpath(library), f"pythonpath/zelt/{os.path.basename(library)}")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
