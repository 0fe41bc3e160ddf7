"""The one SVG writer: every text is escaped (a book named 'P&L book.csv' titles a well-formed
picture), and a tree picture's title, valuation date included, is inside the picture as
headless Chromium lays it out."""

import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from zelt_test_support import path_from_env, run_cli

NS = "{http://www.w3.org/2000/svg}"
LONG_TREE = ["tree-bond-display", "--bond-maturity", "5.123456789", "--coupon-rate", "0.05",
             "--principal", "100", "--frequency", "2", "--option-maturity", "1.987654321",
             "--strike", "99.87654321", "--call", "--curve", "1:0.05,5:0.05", "--volatility",
             "0.0123456789", "--reversion", "0.1", "--today", "2027-03-31"]


class Svg(unittest.TestCase):
    def test_texts_are_escaped(self):
        title, label, name = "P&L book.csv <risk> \"q\" 'a'", "a&b<c", "dv01 & co"
        out = subprocess.run([path_from_env("ZELT_SVG_SAMPLE"), title, label, name],
                             capture_output=True, text=True, check=True).stdout
        root = ET.fromstring(out)
        texts = [t.text for t in root.iter(NS + "text")]
        self.assertEqual(texts[0], title)
        self.assertIn(label, texts)
        self.assertIn(name, texts)
        self.assertIn(f"{label} {name}: 1.5", [t.text for t in root.iter(NS + "title")])

    def test_tree_title_fits_the_picture(self):
        chromium = shutil.which("chromium")
        if chromium is None:
            self.skipTest("chromium is not installed")
        with tempfile.TemporaryDirectory() as d:
            svg = os.path.join(d, "tree.svg")
            status, _, err = run_cli(LONG_TREE + ["--svg", svg])
            self.assertEqual(status, 0, err)
            with open(svg) as f:
                picture = f.read()
            title = next(ET.fromstring(picture).iter(NS + "text")).text
            self.assertTrue(title.endswith("today 2027-03-31"), title)
            page = os.path.join(d, "page.html")
            with open(page, "w") as f:
                f.write("<html><body>" + picture + "<pre id='out'></pre><script>"
                        "const b = document.querySelector('svg text').getBBox();"
                        "document.getElementById('out').textContent = 'RIGHT ' + (b.x + b.width);"
                        "</script></body></html>")
            dom = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                                  "--dump-dom", "file://" + page], capture_output=True, text=True,
                                 timeout=120).stdout
        right = float(dom.split("RIGHT ")[1].split("<")[0])
        width = float(ET.fromstring(picture).get("width"))
        self.assertLessEqual(right, width, f"the title ends at {right} in a picture {width} wide")


if __name__ == "__main__":
    unittest.main()
