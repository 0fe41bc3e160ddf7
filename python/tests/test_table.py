"""The package's functions against include/zelt.h and the command line's table."""

import inspect
import json
import os
import re
import subprocess
import unittest

from .support import zelt
from zelt_test_support import SOURCE, header_exports, path_from_env


class TableTest(unittest.TestCase):
    def test_one_function_per_export_with_the_header_argument_names(self):
        header = header_exports()
        self.assertEqual(sorted(e["export"] for e in zelt.EXPORTS), sorted(header))
        for e in zelt.EXPORTS:
            with self.subTest(export=e["export"]):
                f = getattr(zelt, e["python"])
                self.assertEqual(f.export, e["export"])
                inputs = [name for ctype, name in header[e["export"]]
                          if ctype != "double*" and not name.endswith("_grid")]
                self.assertEqual(list(inspect.signature(f).parameters), inputs)
                self.assertTrue(f.__doc__.startswith(e["summary"]))

    def test_exports_json_agrees_with_the_engines_catalog(self):
        # `zelt list --json` prints the engine's catalog, the one description of the functions.
        cli = path_from_env("ZELT_CLI")
        out = subprocess.run([cli, "list", "--json"], capture_output=True, text=True, check=True).stdout
        catalog = {f["name"]: f for f in json.loads(out)["functions"]}
        for e in zelt.EXPORTS:
            with self.subTest(export=e["export"]):
                f = catalog[e["python"]]
                self.assertEqual(f["export"], e["export"])
                self.assertEqual(f["parameters"], [a["name"] for a in e["arguments"]])

    def test_status_messages_are_the_headers(self):
        with open(os.path.join(SOURCE, "include", "zelt.h")) as f:
            text = f.read()
        names = dict(re.findall(r"(ZQ_STATUS_\w+)\s*=\s*(-?\d+)", text))
        cases = re.findall(r'case (ZQ_STATUS_\w+): return "([^"]*)";', text)
        self.assertEqual(len(cases), 10)
        for name, message in cases:
            self.assertEqual(zelt.status_message(int(names[name])), message)
        self.assertEqual(zelt.status_message(-99), "unknown status")


if __name__ == "__main__":
    unittest.main()
