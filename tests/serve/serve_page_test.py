"""The calculator page in a real browser: Debian's chromium, headless, driven by selenium.

For three functions the form is filled as a user would (one with a zero curve pasted from a
spreadsheet); the results the page shows are compared with the engine's, bit for bit, and the
tree function's picture must appear. Run with Debian's python3 (python3-selenium)."""
import os
import shutil
import tempfile
import unittest

from engine_reference import Engine
from serve_support import Service

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # reported by the skip below
    webdriver = None

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
SCREENSHOTS = os.environ.get("ZELT_SCREENSHOTS")  # a folder to keep the page's pictures in


@unittest.skipUnless(webdriver and CHROMIUM and os.path.exists(DRIVER),
                     "chromium, chromium-driver or python3-selenium is not installed: the page is not tested")
class CalculatorPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = Engine()
        cls.service = Service()
        cls.profile = tempfile.mkdtemp(prefix="zelt-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for a in ["--headless", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  "--no-proxy-server", "--user-data-dir=" + cls.profile, "--window-size=1280,1000"]:
            options.add_argument(a)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        cls.browser = webdriver.Chrome(service=DriverService(DRIVER), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.service.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def open(self, function):
        self.browser.get("about:blank")
        self.browser.get(self.service.url + "/#" + function)
        self.wait_idle()
        self.assertEqual(Select(self.browser.find_element("id", "function")).first_selected_option
                         .get_attribute("value"), function)

    def wait_idle(self, box="output"):
        # Generous: on a loaded machine (a parallel ctest run) the browser may answer slowly.
        WebDriverWait(self.browser, 60).until(
            lambda b: b.find_element("id", box).get_attribute("data-idle") == "1")

    def type_into(self, name, text):
        box = self.browser.find_element("id", name)
        box.clear()
        box.send_keys(text)

    def paste_into(self, name, text):
        # What a paste from a spreadsheet delivers: tab-separated rows, inserted at once.
        box = self.browser.find_element("id", name)
        self.browser.execute_script(
            "arguments[0].focus(); arguments[0].select(); document.execCommand('insertText', false, arguments[1]);",
            box, text)

    def choose(self, name, value):
        Select(self.browser.find_element("id", name)).select_by_visible_text(value)

    def shown(self, result):
        cell = self.browser.find_element("id", "result-" + result)
        return float(cell.get_attribute("data-value"))

    def shown_date(self):
        return int(self.browser.find_element("id", "status").get_attribute("data-today").replace("-", ""))

    def snap(self, name, width=None):
        if not SCREENSHOTS:
            return
        if width:
            self.browser.set_window_size(width, 900)
        self.browser.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))
        self.browser.set_window_size(1280, 1000)

    def assert_same(self, function, arguments, tables=None, results=None):
        status, expected = self.engine.price(function, arguments, tables, self.shown_date())
        self.assertEqual(status, 0)
        # The page prices as you type: a change is priced once its event has reached the page,
        # which on a loaded machine can come after the WebDriver command that made it returned.
        # Wait for the page to show the engine's values (a page stuck on an earlier state of
        # the form still fails, after the wait, with the values that differ).
        names = list(results or expected)

        def caught_up(_):
            try:
                return all(self.shown(name) == expected[name] for name in names)
            except Exception:  # a result cell not rendered yet
                return False

        try:
            WebDriverWait(self.browser, 30).until(caught_up)
        except TimeoutException:
            pass
        form = self.browser.execute_script(
            "const v = {}; for (const e of document.querySelectorAll('#form [id^=arg-]')) v[e.id] = e.value;"
            "return v;")
        for name in results or expected:
            self.assertEqual(self.shown(name), expected[name],
                             "%s %s: page %r, engine %r (arguments %r; the page's form %r)" %
                             (function, name, self.shown(name), expected[name], arguments, form))

    def test_black_scholes_put_with_greeks(self):
        self.open("black_scholes")
        for name, text in [("spot", "105.5"), ("strike", "100"), ("rate", "0.031"),
                           ("maturity", "0.75"), ("volatility", "0.27")]:
            self.type_into("arg-" + name, text)
        self.choose("arg-is_call", "put")
        self.wait_idle()
        self.assert_same("black_scholes", {"spot": 105.5, "strike": 100, "rate": 0.031, "maturity": 0.75,
                                           "dividend_yield": 0.0, "volatility": 0.27, "is_call": 0})
        self.snap("black_scholes")
        self.snap("black_scholes_phone", width=390)

    def test_bond_with_a_pasted_curve_and_a_valuation_date(self):
        self.open("bond_price")
        self.type_into("arg-bond_maturity", "4.5")
        self.type_into("arg-coupon_rate", "0.06")
        self.type_into("arg-principal", "100")
        self.type_into("arg-frequency", "2")
        self.paste_into("table-zero_curve", "Years\tZero rate\n0.5\t0.031\n1\t0.034\n3\t0.041\n5\t0.045\n")
        # A date typed into the date field: the page shows it as the date priced as of.
        self.browser.execute_script(
            "const d = document.getElementById('today'); d.value = '2027-03-15';"
            "d.dispatchEvent(new Event('input', {bubbles: true}));")
        self.wait_idle()
        self.assertEqual(self.shown_date(), 20270315)
        self.assert_same("bond_price", {"bond_maturity": 4.5, "coupon_rate": 0.06, "principal": 100, "frequency": 2},
                         {"zero_curve": [(0.5, 0.031), (1, 0.034), (3, 0.041), (5, 0.045)]})
        self.snap("bond_price")

    def test_equity_tree_prices_and_draws_its_tree(self):
        self.open("equity_tree")
        for name, text in [("spot", "50"), ("strike", "52"), ("rate", "0.04"), ("maturity", "2"),
                           ("volatility", "0.3"), ("steps", "60")]:
            self.type_into("arg-" + name, text)
        self.choose("arg-american_flag", "american")
        self.choose("arg-is_call", "put")
        self.wait_idle()
        self.wait_idle("picture-box")
        self.assert_same("equity_tree", {"spot": 50, "strike": 52, "rate": 0.04, "exercise_start": 0,
                                         "maturity": 2, "dividend_yield": 0.0, "volatility": 0.3, "steps": 60,
                                         "american_flag": 1, "is_call": 0})
        picture = self.browser.find_element("id", "tree-picture")
        self.assertTrue(picture.is_displayed())
        self.assertGreater(self.browser.execute_script("return arguments[0].naturalWidth", picture), 0)
        self.snap("equity_tree")
        self.snap("equity_tree_phone", width=390)

    def test_risk_and_implied_volatility_beside_the_price(self):
        def value(cell_id):
            return float(self.browser.find_element("id", cell_id).get_attribute("data-value"))

        # The price shown for a volatility of 0.27, typed back as the market price, gives 0.27
        # again (a round trip through the risk library's search, to its 1e-10 tolerance).
        self.open("black_scholes")
        for name, text in [("spot", "105.5"), ("strike", "100"), ("rate", "0.031"),
                           ("maturity", "0.75"), ("volatility", "0.27")]:
            self.type_into("arg-" + name, text)
        self.wait_idle()
        self.wait_idle("risk-box")
        price = self.shown("price")
        # The bumped measures beside the closed form's: the unbumped price is the same double;
        # the central differences agree with the analytic Greeks to their O(h^2) (h = 1e-3 S).
        self.assertEqual(value("risk-price"), price)
        for name in ["delta", "gamma", "vega"]:
            self.assertAlmostEqual(value("risk-" + name), self.shown(name), delta=1e-5 * max(1, abs(self.shown(name))))
        self.type_into("iv-price", repr(price))
        WebDriverWait(self.browser, 60).until(
            lambda b: b.find_element("id", "iv-result").get_attribute("data-value") not in ("", None))
        self.wait_idle("iv-box")
        self.assertAlmostEqual(value("iv-result"), 0.27, delta=1e-9)
        self.snap("black_scholes_risk")

        # A bond's key-rate deltas telescope to its DV01.
        self.open("bond_price")
        self.paste_into("table-zero_curve", "Years\tZero rate\n0.5\t0.031\n1\t0.034\n3\t0.041\n5\t0.045\n")
        self.wait_idle()
        self.wait_idle("risk-box")
        keys = self.browser.find_elements("css selector", "[id^=key-rate-]")
        self.assertEqual(len(keys), 4)
        total = sum(float(k.get_attribute("data-value")) for k in keys)
        self.assertAlmostEqual(total, value("risk-dv01"), delta=1e-12)
        self.assertTrue(self.browser.find_element("id", "iv-box").get_attribute("hidden"))  # no volatility to imply

    def test_a_bad_value_is_shown_at_its_field(self):
        self.open("black_scholes")
        self.type_into("arg-volatility", "-0.2")
        self.wait_idle()
        field = self.browser.find_element("id", "field-volatility")
        self.assertIn("bad", field.get_attribute("class"))
        self.assertIn("volatility must be above 0", self.browser.find_element("id", "status").text)


if __name__ == "__main__":
    unittest.main()
