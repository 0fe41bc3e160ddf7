/*
 * Reads a quotes file, bootstraps a zero curve from it and renders the result as CSV, JSON, a
 * two-column curve file or an SVG chart. run_curve_command fills one Built, which the renderers
 * then read without changing it. Files asked for are written before standard output, so a failure
 * there ends the run with no table printed.
 */
#include "curve_command.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "face/date.h"
#include "face/error.h"
#include "face/quotes.h"
#include "face/result.h"
#include "svg.h"
#include "zelt_curves.h"

namespace zelt_cli {
namespace {

using zelt::face::QuoteRows;

constexpr const char* kFooter =
    "The quotes file: CSV with a header naming its columns, in any order; one instrument a row, "
    "in increasing order of maturity, one a day. An empty cell is 0.\n"
    "  instrument  deposit, fra, swap, bond or zero\n"
    "  maturity    years (365 days) from the valuation date to the last payment, or its date "
    "YYYY-MM-DD\n"
    "  quote       deposit, fra: the simple rate, decimal (0.0312 for 3.12%); swap: the par fixed "
    "rate; zero: the continuously compounded zero rate; bond: the price per 100 of principal\n"
    "  frequency   swap, bond: payments per year, 1, 2, 4 or 12\n"
    "  start       fra: years to the start of its period (or a date); swap: years to the start "
    "of the first period (0: today)\n"
    "  coupon      bond: annual coupon rate, decimal\n"
    "  dirty       bond: 1 (true) the quote is the dirty price, 0 (false, empty) the clean price\n"
    "Output: one row per quote: today (the valuation date), line (in the file), instrument, "
    "quote, time (the knot at its last payment, years), date (the knot's day), zero_rate "
    "(continuously compounded, decimal) and repricing_error off the finished curve, in the "
    "quote's terms: the rate less the quote for deposit, fra and zero, the swap's value per unit "
    "of principal, the bond's price per 100 less its quote. Numbers in the shortest text that "
    "reads back to the same double.\n"
    "Exit status: 0 the curve was built, 1 the bootstrap failed (the message names the row, "
    "counted from 0, and its line), 2 a usage error or a bad cell.";

// The vectors run in parallel: entry k of times, rates and residuals belongs to rows.quotes[k] and
// rows.lines[k]. The renderers index them together with no further check, so none may be sorted or
// resized alone.
struct Built {
  int32_t today = 0;
  QuoteRows rows;
  std::vector<double> times, rates, residuals;
  zelt_curves_result result{};
};

// The context warn() gets back from the bootstrap. It only borrows the path and the rows, so both
// must outlive that call.
struct Warnings {
  const std::string* path;
  const QuoteRows* rows;
};

// A row below 0 or past the last quote gives the bare path, so a message tied to no row still
// names the file. With lines {2, 3, 5}, row 2 gives "path:5".
std::string line_of(const std::string& path, const QuoteRows& rows, int64_t row) {
  if (row < 0 || static_cast<size_t>(row) >= rows.lines.size()) return path;
  return path + ":" + std::to_string(rows.lines[static_cast<size_t>(row)]);
}

// The unnamed third parameter is ignored, so each message is printed as a warning whatever it
// carries. Standard error keeps the text out of the table on standard output.
void warn(void* context, int64_t row, int32_t, const char* text) {
  const Warnings& w = *static_cast<const Warnings*>(context);
  std::cerr << "zelt curve: warning: " << line_of(*w.path, *w.rows, row) << ": " << text << "\n";
}

// Rounds to a whole day, because a date turned into years and multiplied back by 365 can land a
// hair off an integer. Halves go away from zero: 0.5 years is 182.5, so day 183.
double knot_day(double time) { return std::round(time * 365.0); }

std::string knot_date(int32_t today, double time) {
  return zelt::face::format_date(zelt::face::add_days(today, static_cast<int64_t>(knot_day(time))));
}

std::string number(double v) {
  std::string s;
  zelt::face::append_number(s, v);
  return s;
}

std::string csv_table(const Built& b) {
  // Cells are joined without quoting, so no value put here may contain a comma or a line end.
  std::string out = "today,line,instrument,quote,time,date,zero_rate,repricing_error\n";
  const std::string today = zelt::face::format_date(b.today);
  for (size_t k = 0; k < b.times.size(); ++k) {
    const zelt_curves_quote& q = b.rows.quotes[k];
    out += today + "," + std::to_string(b.rows.lines[k]) + "," +
           zelt_curves_instrument_name(q.instrument) + "," + number(q.quote) + "," +
           number(b.times[k]) + "," + knot_date(b.today, b.times[k]) + "," + number(b.rates[k]) +
           "," + number(b.residuals[k]) + "\n";
  }
  return out;
}

std::string json_text(const Built& b) {
  // ordered_json writes keys in the order they are inserted, so the order of these statements is
  // the order in the output.
  nlohmann::ordered_json j;
  j["command"] = "curve";
  j["today"] = zelt::face::format_date(b.today);
  j["evaluations"] = b.result.evaluations;
  nlohmann::ordered_json knots = nlohmann::ordered_json::array();
  for (size_t k = 0; k < b.times.size(); ++k) {
    const zelt_curves_quote& q = b.rows.quotes[k];
    knots.push_back({{"line", b.rows.lines[k]},
                     {"instrument", zelt_curves_instrument_name(q.instrument)},
                     {"quote", q.quote},
                     {"time", b.times[k]},
                     {"date", knot_date(b.today, b.times[k])},
                     {"zero_rate", b.rates[k]},
                     {"repricing_error", b.residuals[k]}});
  }
  j["knots"] = knots;
  return j.dump() + "\n";
}

// The two columns every --curve reads.
std::string curve_file(const Built& b) {
  std::string out = "# zero curve bootstrapped by zelt curve as of " +
                    zelt::face::format_date(b.today) + "\nyears,zero_rate\n";
  for (size_t k = 0; k < b.times.size(); ++k)
    out += number(b.times[k]) + "," + number(b.rates[k]) + "\n";
  return out;
}

// The zero curve at its knots, the forward rates of one-month periods from today to the last
// knot, and the rate quotes at their maturities.
std::string picture(const Built& b, const std::string& path) {
  // Needs at least one knot: front() and back() below are undefined on empty vectors.
  const int64_t n = static_cast<int64_t>(b.times.size());
  constexpr double kPeriod = 1.0 / 12;  // years
  std::vector<double> starts, ends;
  // The last period is cut at the last knot: with that knot at 0.2 years the periods are 0 to
  // 0.083, 0.083 to 0.167 and 0.167 to 0.2.
  for (double t = 0; t < b.times.back(); t += kPeriod) {
    starts.push_back(t);
    ends.push_back(std::fmin(t + kPeriod, b.times.back()));
    // Drops a period that starts and ends on the same day. Repeated addition can leave t a hair
    // below the last knot, say 0.9999999 against 1, and both ends then round to day 365.
    if (knot_day(ends.back()) <= knot_day(starts.back())) starts.pop_back(), ends.pop_back();
  }
  std::vector<double> forwards(starts.size());
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = b.today;
  char error[512] = "";
  if (!starts.empty() &&
      zelt_curves_forward_rates(b.times.data(), b.rates.data(), n, &o, starts.data(), ends.data(),
                                static_cast<int64_t>(starts.size()), forwards.data(), error,
                                sizeof error) != ZELT_CURVES_OK)
    throw zelt::face::UsageError(std::string("--svg: the forward rates: ") + error);
  LineSeries zero{"zero rate", {}, false, {}};
  // The zero line is drawn flat from time 0 to the first knot, at that knot's rate.
  zero.points.emplace_back(0.0, b.rates.front());
  for (int64_t k = 0; k < n; ++k) zero.points.emplace_back(b.times[k], b.rates[k]);
  LineSeries forward{"1-month forward rate", {}, false, {}};
  for (size_t k = 0; k < starts.size(); ++k) {
    // Two points at one height for each period turn the line into steps: level across the period,
    // then a jump to the next forward rate.
    forward.points.emplace_back(starts[k], forwards[k]);
    forward.points.emplace_back(ends[k], forwards[k]);
  }
  LineSeries quoted{"rate quotes", {}, true, {}};
  for (int64_t k = 0; k < n; ++k) {
    const zelt_curves_quote& q = b.rows.quotes[static_cast<size_t>(k)];
    if (q.instrument == ZELT_CURVES_BOND) continue;  // a price, not a rate
    quoted.points.emplace_back(b.times[k], q.quote);
    // Tips are pushed in step with points, after the bond check, so tip i belongs to point i even
    // when bonds were passed over.
    quoted.tips.push_back(std::string(zelt_curves_instrument_name(q.instrument)) + " line " +
                          std::to_string(b.rows.lines[static_cast<size_t>(k)]) + ": " +
                          number(q.quote));
  }
  return line_chart_svg(
      "zero and forward rates from " + path + "  today " + zelt::face::format_date(b.today),
      "time (years)", "rate (%)", 100, {zero, forward, quoted});
}

void write_text(const std::string& path, const std::string& what, const std::string& text) {
  // Opening empties an earlier file of this name. A stream that failed to open stays false, so the
  // second test below catches a failed open as well as a failed insertion.
  std::ofstream out(path, std::ios::binary);
  if (out) out << text;
  if (!out) throw zelt::face::UsageError(what + ": cannot write file " + path);
}

}  // namespace

// CLI11 binds the options to c's fields by reference, so the fields hold the user's values only
// once app has parsed the command line.
void add_curve_command(CLI::App& app, CurveOptions& c) {
  c.app = app.add_subcommand(
      "curve",
      "bootstrap the zero curve from a CSV file of quotes (deposits, FRAs, swaps, bonds, zero "
      "rates): each quote's knot, zero rate and repricing error");
  c.app
      ->add_option("quotes", c.path, "the quotes file (CSV, columns below); - reads standard input")
      ->required();
  c.app
      ->add_option("--today", c.today,
                   "valuation date YYYY-MM-DD (default: today's local date); maturities given as "
                   "dates count from it")
      ->type_name("YYYY-MM-DD");
  c.app->add_flag("--json", c.json, "one JSON object instead of CSV");
  c.app
      ->add_option("--svg", c.svg,
                   "draw the zero and forward rates, quotes marked, to this SVG file")
      ->type_name("FILE");
  c.app
      ->add_option("--curve-out", c.curve_out,
                   "write the curve as the two-column CSV (years, zero rate) that every --curve "
                   "reads")
      ->type_name("FILE");
  c.app->footer(kFooter);
}

int run_curve_command(const CurveOptions& c) {
  Built b;
  try {
    b.today = zelt::face::valuation_date(c.today);
    b.rows = zelt::face::read_quotes_file(c.path, b.today);
  } catch (const zelt::face::UsageError& e) {
    std::cerr << "zelt curve: " << e.what() << "\n";
    return 2;
  }
  const size_t n = b.rows.quotes.size();
  // The bootstrap writes one value for each quote through raw pointers, so the three vectors need
  // their full length before the call.
  b.times.assign(n, 0), b.rates.assign(n, 0), b.residuals.assign(n, 0);
  // warn() reads the path and rows through w while the bootstrap runs, so the rows must be loaded
  // by now and stay unchanged until it returns.
  Warnings w{&c.path, &b.rows};
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = b.today;
  o.on_message = warn;
  o.message_context = &w;
  char error[1024] = "";
  const int32_t rc = zelt_curves_bootstrap(b.rows.quotes.data(), static_cast<int64_t>(n), &o,
                                           b.times.data(), b.rates.data(), b.residuals.data(),
                                           nullptr, &b.result, error, sizeof error);
  if (rc != ZELT_CURVES_OK) {
    std::cerr << "zelt curve: " << line_of(c.path, b.rows, b.result.failed_row) << ": " << error
              << "\n";
    return 1;
  }
  try {
    // The curve file goes first: if drawing the chart then fails, the command returns 2 but the
    // curve file stays on disk.
    if (!c.curve_out.empty()) write_text(c.curve_out, "--curve-out", curve_file(b));
    if (!c.svg.empty()) write_text(c.svg, "--svg", picture(b, c.path));
  } catch (const zelt::face::UsageError& e) {
    std::cerr << "zelt curve: " << e.what() << "\n";
    return 2;
  }
  std::cout << (c.json ? json_text(b) : csv_table(b)) << std::flush;
  // The flush above pushes the text out before this test, so a write failure such as a full disk
  // can still change the exit status.
  if (!std::cout) {
    std::cerr << "zelt curve: cannot write the results\n";
    return 1;
  }
  return 0;
}

}  // namespace zelt_cli
