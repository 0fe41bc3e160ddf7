// The risk subcommands: implied volatilities, yields, par rates, sensitivities and the Vorlex
// fit from the shell, on libzelt_risk and the engine, for `zelt` and `zelt-risk` alike.
// Instruments are given as the pricing commands take them (`--spot 100 --call ...`, the engine
// catalog's names in kebab case), or as CSV books.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "instrument.h"
#include "risk_commands.h"
#include "zelt_risk.h"

namespace {

using namespace zelt_risk_cli;

// Holds the default only until run() puts in the last path component of argv[0]. Every message on
// standard error starts with it, so it has to be set before a subcommand runs.
std::string program = "zelt-risk";  // the command's name in messages: zelt or zelt-risk

const char* kUsage =
    "usage (as zelt or zelt-risk):\n"
    "  zelt-risk implied-vol COMMAND --price P [ARGUMENTS]   the volatility that prices COMMAND at P\n"
    "  zelt-risk yield bond-price|bond-price2 --price P [ARGUMENTS]\n"
    "                                    the flat continuously compounded yield that reprices the bond\n"
    "  zelt-risk par-rate bond-price|bond-price2|swap [ARGUMENTS]\n"
    "                                    the par coupon, or the fixed rate at which the swap is worth 0\n"
    "  zelt-risk risk COMMAND [ARGUMENTS] [--svg FILE]\n"
    "                                    price, delta, gamma, vega, rho, theta, DV01, key-rate deltas\n"
    "  zelt-risk risk BOOK.csv [--svg FILE]   one output row per instrument and measure\n"
    "  zelt-risk calibrate --instruments FILE.csv --quote price|black-vol --zero-curve CURVE\n"
    "        [--function vorlex-cap|vorlex-swap-option] [--fit-reversion] [--volatility V]\n"
    "        [--reversion A] [--steps N] [--svg FILE]\n"
    "ARGUMENTS are the pricing command's options (zelt COMMAND --help), tables as x:y,x:y or a\n"
    "CSV file of x,y lines; --today YYYYMMDD sets the valuation date (default: today).\n"
    "Units: vega per volatility point, rho and DV01 per basis point, theta per calendar day.\n"
    "Exit status: 0 done, 1 a row did not solve or price (message on standard error), 2 bad usage.\n";

struct Messages {
  int count = 0;
  // What the message is about, printed before the row: the subcommand with its function name, or
  // the path of a book.
  std::string context;
};
// The engine hands ctx back as a bare pointer, so it must be the Messages that make_options()
// stored. A negative row means the message belongs to no single row and prints no row part; row 0
// prints as " row 1".
void on_message(void* ctx, int64_t row, int32_t severity, const char* text) {
  Messages* m = static_cast<Messages*>(ctx);
  if (severity == ZELT_ENGINE_REFUSAL) ++m->count;
  std::cerr << program << ": " << m->context << (row >= 0 ? " row " + std::to_string(row + 1) : std::string())
            << ": " << text << "\n";
}

// The options keep the address of m, not a copy, so m must outlive every engine call made with
// them; the callers declare both in one scope, m first. Without --today the date set by
// zelt_engine_default_options() stays.
zelt_options make_options(const std::map<std::string, std::string>& rest, Messages& m) {
  zelt_options o;
  zelt_engine_default_options(&o);
  if (rest.count("today")) o.today = std::atoi(rest.at("today").c_str());
  o.on_message = on_message;
  o.message_context = &m;
  return o;
}

// Twelve significant digits without trailing zeros, so 0.05 stays 0.05. risk_book() also writes
// catalog defaults into empty cells with it, so the text has to remain readable as a number.
std::string fmt(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.12g", v);
  return b;
}

std::string short_fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4g", v);
  return b;
}

// A file that cannot be opened is reported as a UsageError, which run() turns into exit status 2.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  if (!out || !(out << text)) throw UsageError("cannot write '" + path + "'");
}

// Bars, one per label, for positive and negative values about a zero line.
std::string bar_svg(const std::string& title, const std::vector<std::string>& labels,
                    const std::vector<std::vector<double>>& series, const std::vector<std::string>& names) {
  const double w = 720, h = 360, left = 90, right = 20, top = 40, bottom = 60;
  // Starting both ends at 0 keeps the zero line inside the plot: values 2 and 5 give a scale of 0
  // to 5. NaN and infinite values are left out, since one of them would spoil the scale for all
  // bars.
  double lo = 0, hi = 0;
  for (const auto& s : series)
    for (double v : s)
      if (std::isfinite(v)) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  // When no value is finite or all are 0, lo and hi are both 0 and y() would divide by zero; the
  // scale becomes 0 to 1 instead.
  if (hi == lo) hi = lo + 1;
  const double plot_h = h - top - bottom, plot_w = w - left - right;
  // SVG coordinates grow downwards, so hi lands at the top margin and lo at the bottom of the
  // plot. With plot_h = 360 - 40 - 60 = 260, hi = 3 and lo = -1, the value 0 is drawn at 40 + 3/4
  // * 260 = 235.
  auto y = [&](double v) { return top + (hi - v) / (hi - lo) * plot_h; };
  const char* colours[] = {"#3b6ea5", "#d08a2e"};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
    << "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<text x=\"" << w / 2 << "\" y=\"20\" text-anchor=\"middle\" font-size=\"14\">" << title << "</text>\n";
  const size_t n = labels.size(), k = series.size();
  // Each label gets an equal slot, of which the bars fill 80 percent with a tenth left free on
  // either side. Five labels and two series give slots of 610 / 5 = 122 and bars of 122 * 0.8 / 2
  // = 48.8. The maximum with 1 avoids a division by zero when there are no labels.
  const double slot = plot_w / std::max<size_t>(n, 1), bar = slot * 0.8 / k;
  for (size_t i = 0; i < n; ++i) {
    for (size_t s = 0; s < k; ++s) {
      const double v = series[s][i];
      if (!std::isfinite(v)) continue;
      const double x = left + slot * i + slot * 0.1 + bar * s;
      // A rectangle cannot have a negative height, so it starts at the higher of the value's and
      // the zero line's position and takes the absolute distance between them. Negative values
      // thus hang below the line.
      o << "<rect x=\"" << x << "\" y=\"" << std::fmin(y(v), y(0)) << "\" width=\"" << bar << "\" height=\""
        << std::fabs(y(v) - y(0)) << "\" fill=\"" << colours[s % 2] << "\"><title>" << labels[i] << " "
        << names[s] << ": " << fmt(v) << "</title></rect>\n";
    }
    o << "<text x=\"" << left + slot * (i + 0.5) << "\" y=\"" << h - bottom + 16 << "\" text-anchor=\"middle\">"
      << labels[i] << "</text>\n";
  }
  o << "<line x1=\"" << left << "\" x2=\"" << w - right << "\" y1=\"" << y(0) << "\" y2=\"" << y(0)
    << "\" stroke=\"black\"/>\n";
  // Only the two ends of the scale are labelled; one of them reads 0 when all values have the same
  // sign.
  for (double v : {lo, hi})
    o << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">" << short_fmt(v) << "</text>\n";
  for (size_t s = 0; s < k; ++s)
    o << "<rect x=\"" << left + 10 + 130 * s << "\" y=\"" << h - 22 << "\" width=\"10\" height=\"10\" fill=\""
      << colours[s % 2] << "\"/><text x=\"" << left + 24 + 130 * s << "\" y=\"" << h - 13 << "\">" << names[s]
      << "</text>\n";
  o << "</svg>\n";
  return o.str();
}

std::vector<std::string> tail(int argc, char** argv, int from) {
  std::vector<std::string> v;
  for (int i = from; i < argc; ++i) v.push_back(argv[i]);
  return v;
}

// strtod stops at the first character it cannot use, so anything but the terminator at end means
// trailing text: "1.5x" is refused. The empty string needs its own test, because there end already
// points at the terminator.
double required_number(const std::map<std::string, std::string>& rest, const std::string& name) {
  auto it = rest.find(name);
  if (it == rest.end()) throw UsageError("--" + name + " is required");
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  if (it->second.empty() || *end) throw UsageError("--" + name + ": '" + it->second + "' is not a number");
  return v;
}

// Refuses the first key, in the map's alphabetical order, that the subcommand does not take, so a
// mistyped option stops the run instead of being dropped.
void unknown_rest(const std::map<std::string, std::string>& rest, const std::vector<std::string>& allowed) {
  for (const auto& [k, v] : rest)
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end())
      throw UsageError("unknown option --" + k);
}

// Solves a batch of one row. The instrument's own options go into the batch, while those named in
// the list passed to parse_options() come back in rest as text and are converted here.
int implied_vol(int argc, char** argv) {
  if (argc < 3) throw UsageError("implied-vol needs a COMMAND");
  Batch b(catalog_function(argv[2]), 1);
  std::map<std::string, std::string> rest;
  parse_options(b, tail(argc, argv, 3), rest, {"price", "today", "low", "high"});
  unknown_rest(rest, {"price", "today", "low", "high"});
  const double price = required_number(rest, "price");
  // A bound that is not given goes to the solver as 0.
  const double lo = rest.count("low") ? required_number(rest, "low") : 0, hi = rest.count("high") ? required_number(rest, "high") : 0;
  Messages m{0, "implied-vol " + b.name()};
  const zelt_options o = make_options(rest, m);
  double vol, plo, phi, blo, bhi;
  int32_t st, ev;
  char err[512] = {0};
  const int32_t rc = zelt_risk_implied_volatility(b.name().c_str(), 1, b.columns(), b.ncolumns(), b.tables(),
                                                  b.ntables(), &o, &price, lo, hi, 0, 0, &vol, &st, &plo, &phi, &blo,
                                                  &bhi, &ev, err, sizeof err);
  // There are two kinds of failure: a nonzero rc means the call as a whole was refused and ends in
  // exit status 2, while a nonzero st belongs to the row, which is still printed and ends in exit
  // status 1.
  if (rc != 0) throw UsageError(err);
  std::cout << "volatility,status,evaluations,bracket_low,bracket_high,price_low,price_high\n"
            << fmt(vol) << "," << st << "," << ev << "," << fmt(blo) << "," << fmt(bhi) << "," << fmt(plo) << ","
            << fmt(phi) << "\n";
  return st == 0 ? 0 : 1;
}

// The two subcommands differ in their options, in the library call and in the output header; the
// batch, the messages and the exit status are handled alike.
int yield_or_par(int argc, char** argv, bool yield) {
  if (argc < 3) throw UsageError(std::string(yield ? "yield" : "par-rate") + " needs a COMMAND");
  Batch b(catalog_function(argv[2]), 1);
  std::map<std::string, std::string> rest;
  parse_options(b, tail(argc, argv, 3), rest, {"price", "today"});
  // parse_options() lets --price through for both subcommands, so this narrower list is what
  // refuses it for par-rate.
  unknown_rest(rest, yield ? std::vector<std::string>{"price", "today"} : std::vector<std::string>{"today"});
  Messages m{0, std::string(yield ? "yield " : "par-rate ") + b.name()};
  const zelt_options o = make_options(rest, m);
  double out;
  int32_t st;
  char err[512] = {0};
  int32_t rc;
  if (yield) {
    const double price = required_number(rest, "price");
    // The yield call takes no tables, so a curve would have no effect on the result; it is refused
    // rather than silently ignored.
    if (b.ntables() > 0) throw UsageError("a yield is solved on a flat curve: give no --zero-curve");
    rc = zelt_risk_bond_yield(b.name().c_str(), 1, b.columns(), b.ncolumns(), &o, &price, &out, &st, err, sizeof err);
  } else {
    rc = zelt_risk_par_rate(b.name().c_str(), 1, b.columns(), b.ncolumns(), b.tables(), b.ntables(), &o, &out, &st,
                            err, sizeof err);
  }
  if (rc != 0) throw UsageError(err);
  std::cout << (yield ? "yield" : "par_rate") << ",status\n" << fmt(out) << "," << st << "\n";
  return st == 0 ? 0 : 1;
}

// Every measure the function has, for the rows of the batch: (measure name, values per row),
// the key rates named key_rate_<years>.
struct Measures {
  // Runs parallel to values: names[j] labels values[j], which holds one number per row of the
  // batch.
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  std::vector<int32_t> status;
  // The x values of the zero curve's points. It stays empty when the batch has no curve, and the
  // callers test that to know whether there are key rates to print or draw.
  std::vector<double> curve_years;
  std::vector<std::vector<double>> key_rates;  // per row
};

// Makes one call for the scalar measures and, if the batch has a zero curve with points, a second
// one for the key rates. A refused call throws and gives no partial result; a row that fails on
// its own shows in status instead.
Measures measure(const Batch& b, const zelt_options& o) {
  Measures r;
  const int64_t n = b.rows();
  std::vector<std::vector<double>> out(ZELT_RISK_MEASURES);
  // A null pointer marks a measure that is not asked for, and the same test later picks which
  // names and values are returned. The pointers go into the inner vectors of out, so those must
  // not be resized before the call is done.
  std::vector<double*> ptr(ZELT_RISK_MEASURES, nullptr);
  for (int32_t k = 0; k < ZELT_RISK_MEASURES; ++k) {
    if (zelt_risk_measure_applies(b.name().c_str(), k) != 1) continue;
    // DV01 is left out for a batch without a zero curve, even if the function supports the
    // measure.
    if (k == ZELT_RISK_DV01 && !b.table_points("zero_curve")) continue;
    // Filled with NaN so that a cell the engine leaves unwritten cannot pass for a true 0.
    out[k].assign(n, NAN);
    ptr[k] = out[k].data();
  }
  r.status.assign(n, 0);
  char err[512] = {0};
  if (int32_t rc = zelt_risk_greeks(b.name().c_str(), n, b.columns(), b.ncolumns(), b.tables(), b.ntables(), &o,
                                    ptr.data(), r.status.data(), err, sizeof err))
    throw UsageError(std::string(err) + " (status " + std::to_string(rc) + ")");
  for (int32_t k = 0; k < ZELT_RISK_MEASURES; ++k)
    if (ptr[k]) {
      r.names.push_back(zelt_risk_measure_name(k));
      r.values.push_back(out[k]);
    }
  if (const std::vector<double>* c = b.table_points("zero_curve"); c && !c->empty()) {
    // The table is one flat list x, y, x, y, so it has half as many points as numbers, and the
    // years sit at the even positions. The list 1, 0.03, 5, 0.035 has two points, at years 1 and
    // 5.
    const int64_t points = static_cast<int64_t>(c->size() / 2);
    std::vector<double> krd(n * points);
    std::vector<int32_t> st(n);
    if (int32_t rc = zelt_risk_key_rate_deltas(b.name().c_str(), n, b.columns(), b.ncolumns(), b.tables(),
                                               b.ntables(), &o, krd.data(), st.data(), err, sizeof err))
      throw UsageError(std::string(err) + " (status " + std::to_string(rc) + ")");
    for (int64_t k = 0; k < points; ++k) r.curve_years.push_back((*c)[2 * k]);
    r.key_rates.assign(n, std::vector<double>(points));
    // krd is laid out row after row: with 3 points, row 2 and point 1 are at index 2 * 3 + 1 = 7.
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < points; ++k) r.key_rates[i][k] = krd[i * points + k];
  }
  return r;
}

// Uses nothing of m but curve_years; total needs one value for each of them, because bar_svg()
// reads a series once per label.
std::string key_rate_svg(const Measures& m, const std::vector<double>& total, const std::string& title) {
  std::vector<std::string> labels;
  for (double y : m.curve_years) labels.push_back(fmt(y) + "y");
  return bar_svg(title, labels, {total}, {"key-rate delta per bp"});
}

// Reads argv[2] without a check, since run() has already made sure that it is there.
int risk_one(int argc, char** argv) {
  Batch b(catalog_function(argv[2]), 1);
  std::map<std::string, std::string> rest;
  parse_options(b, tail(argc, argv, 3), rest, {"svg", "today"});
  unknown_rest(rest, {"svg", "today"});
  Messages m{0, "risk " + b.name()};
  const zelt_options o = make_options(rest, m);
  const Measures r = measure(b, o);
  std::cout << "measure,value\n";
  for (size_t k = 0; k < r.names.size(); ++k) std::cout << r.names[k] << "," << fmt(r.values[k][0]) << "\n";
  for (size_t k = 0; k < r.curve_years.size(); ++k)
    std::cout << "key_rate_" << fmt(r.curve_years[k]) << "," << fmt(r.key_rates[0][k]) << "\n";
  if (rest.count("svg")) {
    // The measures are already on standard output here, so this refusal follows a complete table.
    if (r.curve_years.empty()) throw UsageError("--svg draws key-rate deltas: " + b.name() + " has no zero curve");
    write_file(rest["svg"], key_rate_svg(r, r.key_rates[0], b.name() + ": key-rate deltas (per basis point)"));
  }
  return r.status[0] == 0 ? 0 : 1;
}

// A book: a `command` column and one column per argument (catalog names, snake or kebab case);
// table columns hold x:y,x:y or a file name, relative to the book. Rows of one command and one
// curve are measured together, one batch per bump.
int risk_book(const std::string& path, const std::map<std::string, std::string>& rest) {
  // Works in two passes: the first sorts row indices into groups that can share one batch, the
  // second fills a batch per group and measures it. Row indices refer to csv.rows throughout, and
  // csv.lines translates them into line numbers for output and messages.
  const Csv csv = read_csv(path);
  int command_col = -1;
  for (size_t c = 0; c < csv.header.size(); ++c)
    if (csv.header[c] == "command") command_col = static_cast<int>(c);
  if (command_col < 0) throw UsageError(path + ": no 'command' column");
  // Keeps the trailing slash, so that a file name can simply be appended: "books/eq/book.csv"
  // gives "books/eq/", and a bare file name gives an empty prefix.
  const std::string dir = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
  // Group rows by command and by the text of their table columns.
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < csv.rows.size(); ++i) {
    // The key begins as the bare command, which the catalog lookup needs, and only then grows by
    // the table cells. A batch holds one table per name, so two swaps with the curves "1:0.03" and
    // "1:0.04" have to land in different groups. The separator \x1f keeps neighbouring cells from
    // running together.
    std::string key = snake(csv.rows[i][command_col]);
    const nlohmann::json& f = catalog_function(key);
    for (const auto& t : f["tables"])
      for (size_t c = 0; c < csv.header.size(); ++c)
        if (snake(csv.header[c]) == t["name"] || (t["name"] == "zero_curve" && csv.header[c] == "curve"))
          key += "\x1f" + csv.rows[i][c];
    groups[key].push_back(i);
  }
  Messages m{0, path};
  const zelt_options o = make_options(rest, m);
  std::cout << "line,command,measure,value\n";
  // The map visits groups in key order, not in file order, so each row's text is kept under its
  // own index until all groups are done.
  std::vector<std::string> out(csv.rows.size());  // each row's lines, written in input order
  int status = 0;
  std::vector<double> book_krd;
  std::vector<double> book_years;
  for (const auto& [key, rows] : groups) {
    const std::string command = snake(csv.rows[rows[0]][command_col]);
    const nlohmann::json& f = catalog_function(command);
    // Such rows get a note on standard error and no output lines; the exit status is not changed
    // by them.
    if (f.value("display", false)) {
      for (size_t i : rows)
        std::cerr << program << ": " << path << " line " << csv.lines[i] << ": " << command
                  << " draws a tree and has no price to bump; skipped\n";
      continue;
    }
    Batch b(f, static_cast<int64_t>(rows.size()));
    for (size_t c = 0; c < csv.header.size(); ++c) {
      if (static_cast<int>(c) == command_col) continue;
      std::string name = snake(csv.header[c]);
      if (name == "curve") name = "zero_curve";  // the pricing book's name for it
      // A flag's column may be named by its word (call, american): 1 or 0 in the cells.
      for (const auto& a : f["arguments"])
        if (a["kind"] == "flag" && a.value("on", "") == csv.header[c]) name = a["name"];
      if (b.is_table(name)) {
        // All rows of the group have the same text in this column, as it is part of the group's
        // key, so the first row speaks for all.
        std::string text = csv.rows[rows[0]][c];
        if (text.empty()) continue;
        // Inline points always contain a colon, so text without one is a file name. For a book in
        // "books/", "usd.csv" becomes "books/usd.csv", while a path starting with a slash is left
        // as it is.
        if (text.find(':') == std::string::npos && text[0] != '/') text = dir + text;
        b.set_table(name, text);
        continue;
      }
      std::vector<std::string> v;
      bool any = false;
      for (size_t i : rows) {
        v.push_back(csv.rows[i][c]);
        any = any || !csv.rows[i][c].empty();
      }
      if (!any || !b.is_argument(name)) continue;  // a column of another command, or all defaults
      // Empty cells among given ones take the catalog's default: a value, another argument's
      // value in the same row, or (flags) whether the row's table has points.
      const nlohmann::json* entry = nullptr;
      for (const auto& a : f["arguments"])
        if (a["name"] == name) entry = &a;
      for (size_t k = 0; k < rows.size(); ++k) {
        if (!v[k].empty()) continue;
        const nlohmann::json& d = (*entry)["default"];
        const std::string where = path + " line " + std::to_string(csv.lines[rows[k]]) + ": ";
        if (d.is_number()) {
          v[k] = fmt(d.get<double>());
        } else if (d.is_object() && d.contains("argument")) {
          const std::string from = d["argument"];
          // Copies the cell of the argument that the default points to, from the same row. If that
          // one is empty as well there is nothing to fall back on, and the book is refused with
          // the line number.
          for (size_t c2 = 0; c2 < csv.header.size(); ++c2)
            if (snake(csv.header[c2]) == from) v[k] = csv.rows[rows[k]][c2];
          if (v[k].empty()) throw UsageError(where + name + " is empty and so is " + from);
        } else if (d.is_object() && d.contains("table_given")) {
          const std::string table = d["table_given"];
          // The flag is 0 unless this row has text in the column of the table that the default
          // names.
          v[k] = "0";
          for (size_t c2 = 0; c2 < csv.header.size(); ++c2)
            if (snake(csv.header[c2]) == table && !csv.rows[rows[k]][c2].empty()) v[k] = "1";
        } else {
          // The catalog offers no default of a kind handled above, so the value has to come from
          // the book.
          throw UsageError(where + name + " is empty");
        }
      }
      b.set(name, v, path);
    }
    const Measures r = measure(b, o);
    for (size_t k = 0; k < rows.size(); ++k) {
      const int64_t line = csv.lines[rows[k]];
      // A failed row is reported and sets the exit status to 1, but its lines are still written
      // and the other rows carry on.
      if (r.status[k] != 0) {
        std::cerr << program << ": " << path << " line " << line << ": status " << r.status[k] << "\n";
        status = 1;
      }
      // This stream hides the options of the same name for the rest of the loop body; measure()
      // has already been called with those.
      std::ostringstream o;
      for (size_t j = 0; j < r.names.size(); ++j)
        o << line << "," << command << "," << r.names[j] << "," << fmt(r.values[j][k]) << "\n";
      for (size_t j = 0; j < r.curve_years.size(); ++j)
        o << line << "," << command << ",key_rate_" << fmt(r.curve_years[j]) << "," << fmt(r.key_rates[k][j])
          << "\n";
      out[rows[k]] = o.str();
    }
    // The book's key-rate picture adds instruments on the same curve points.
    if (!r.curve_years.empty()) {
      // The first group with a curve fixes the years of the picture. A later group is added only
      // if its years are exactly equal; otherwise it is still printed but left out of the sum, as
      // its deltas would belong to other points.
      if (book_years.empty()) {
        book_years = r.curve_years;
        book_krd.assign(book_years.size(), 0.0);
      }
      if (r.curve_years == book_years)
        for (size_t k = 0; k < rows.size(); ++k)
          for (size_t j = 0; j < book_years.size(); ++j) book_krd[j] += r.key_rates[k][j];
    }
  }
  // Printing waits until every group has been measured, so a UsageError in any of them leaves just
  // the header line on standard output.
  for (const std::string& o : out) std::cout << o;
  if (rest.count("svg")) {
    Measures pic;
    pic.curve_years = book_years;
    write_file(rest.at("svg"), key_rate_svg(pic, book_krd, path + ": key-rate deltas of the book (per basis point)"));
  }
  return status;
}

// Parses its options itself, because there is no function name on the command line and the
// instruments' arguments come from the columns of a file. The function is chosen by --function
// instead.
int calibrate(int argc, char** argv) {
  std::map<std::string, std::string> rest;
  const std::vector<std::string> args = tail(argc, argv, 2);
  for (size_t i = 0; i < args.size(); ++i) {
    // rfind with position 0 can match only at the start, so this tests for the leading dashes.
    if (args[i].rfind("--", 0) != 0) throw UsageError("unexpected argument '" + args[i] + "'");
    const std::string name = args[i].substr(2);
    // The one option without a value. The entry exists only so that rest.count() can be passed to
    // the fit as 1 or 0.
    if (name == "fit-reversion") {
      rest[name] = "1";
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    // Steps over the value as well, so that it is not read as an option next. A repeated option
    // keeps its last value.
    rest[name] = args[++i];
  }
  unknown_rest(rest, {"instruments", "quote", "zero-curve", "function", "fit-reversion", "volatility", "reversion",
                      "steps", "svg", "today"});
  if (!rest.count("instruments")) throw UsageError("--instruments FILE.csv is required");
  if (!rest.count("zero-curve")) throw UsageError("--zero-curve is required");
  // There is no default: a missing --quote becomes the empty text, which the next check refuses.
  const std::string quote = rest.count("quote") ? rest["quote"] : "";
  if (quote != "price" && quote != "black-vol") throw UsageError("--quote must be price or black-vol");
  const std::string function = snake(rest.count("function") ? rest["function"] : "vorlex-cap");
  const Csv csv = read_csv(rest["instruments"]);
  const nlohmann::json& f = catalog_function(function);
  Batch b(f, static_cast<int64_t>(csv.rows.size()));
  std::vector<double> quotes;
  // Turns the rows into columns, as Batch takes one argument for all instruments at a time. The
  // column "quote" is no argument of the function and is collected separately.
  for (size_t c = 0; c < csv.header.size(); ++c) {
    std::vector<std::string> v;
    for (const auto& row : csv.rows) v.push_back(row[c]);
    if (csv.header[c] == "quote") {
      for (size_t i = 0; i < v.size(); ++i) {
        char* end = nullptr;
        quotes.push_back(std::strtod(v[i].c_str(), &end));
        if (v[i].empty() || *end)
          throw UsageError(rest["instruments"] + " line " + std::to_string(csv.lines[i]) + ": quote '" + v[i] +
                           "' is not a number");
      }
      continue;
    }
    b.set(snake(csv.header[c]), v, rest["instruments"]);
  }
  if (quotes.empty()) throw UsageError(rest["instruments"] + ": no 'quote' column");
  // One curve serves all instruments of the file, unlike a book, where each row may bring its own.
  b.set_table("zero_curve", rest["zero-curve"]);
  Messages m{0, "calibrate"};
  const zelt_options o = make_options(rest, m);
  const int64_t n = b.rows();
  std::vector<double> market(n), model(n), tree(n);
  std::vector<int32_t> st(n);
  zelt_risk_fit fit{};
  char err[512] = {0};
  // Without the options the fit gets a volatility of 0.01 and a reversion of 0.1; --steps that is
  // not given goes as 0.
  const double v0 = rest.count("volatility") ? required_number(rest, "volatility") : 0.01;
  const double a0 = rest.count("reversion") ? required_number(rest, "reversion") : 0.1;
  const int32_t steps = rest.count("steps") ? std::atoi(rest["steps"].c_str()) : 0;
  if (int32_t rc = zelt_risk_calibrate(function.c_str(), n, b.columns(), b.ncolumns(), b.tables(), b.ntables(), &o,
                                       quotes.data(), quote == "price" ? 0 : 1, v0, a0, rest.count("fit-reversion"),
                                       steps, &fit, market.data(), model.data(), tree.data(), st.data(), err,
                                       sizeof err))
    throw UsageError(std::string(err) + " (status " + std::to_string(rc) + ")");
  // The summary stands on a "#" line ahead of the CSV header, so a program reading this output has
  // to skip one line.
  std::cout << "# volatility " << fmt(fit.volatility) << " reversion " << fmt(fit.reversion) << " iterations "
            << fit.iterations << " evaluations " << fit.evaluations << " rms_relative_error "
            << fmt(fit.rms_relative_error) << "\n";
  std::cout << "line,market,model,residual,tree\n";
  // The residual is model minus market, so a positive one means that the model prices above the
  // market: 2 against 2.1 gives 0.1.
  for (int64_t i = 0; i < n; ++i)
    std::cout << csv.lines[i] << "," << fmt(market[i]) << "," << fmt(model[i]) << "," << fmt(model[i] - market[i])
              << "," << fmt(tree[i]) << "\n";
  if (rest.count("svg")) {
    std::vector<std::string> labels;
    for (int64_t i = 0; i < n; ++i) labels.push_back("line " + std::to_string(csv.lines[i]));
    write_file(rest["svg"], bar_svg(function + " fit: volatility " + short_fmt(fit.volatility) + ", reversion " +
                                        short_fmt(fit.reversion) + " (prices per instrument)",
                                    labels, {market, model}, {"market", "model"}));
  }
  return 0;
}

}  // namespace

// These names have to match the chain of comparisons in run(): one added only here would end there
// as an unknown command.
bool zelt_risk_cli::is_risk_command(const char* name) {
  for (const char* c : {"implied-vol", "yield", "par-rate", "risk", "calibrate"})
    if (std::strcmp(name, c) == 0) return true;
  return false;
}

int zelt_risk_cli::run(int argc, char** argv) {
  if (argc > 0 && argv[0]) {
    program = argv[0];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
    // "/usr/bin/zelt" becomes "zelt".
    program = program.substr(program.rfind('/') + 1);
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::cout << kUsage;
    // Asking for help succeeds, while giving no subcommand prints the same text but counts as bad
    // usage.
    return argc < 2 ? 2 : 0;
  }
  const std::string cmd = argv[1];
  // Subcommands report bad input by throwing UsageError from any depth, and this is the one place
  // where it becomes a message and status 2. Other exceptions pass through to the caller.
  try {
    if (cmd == "implied-vol") return implied_vol(argc, argv);
    if (cmd == "yield") return yield_or_par(argc, argv, true);
    if (cmd == "par-rate") return yield_or_par(argc, argv, false);
    if (cmd == "calibrate") return calibrate(argc, argv);
    if (cmd == "risk") {
      if (argc < 3) throw UsageError("risk needs a COMMAND or a BOOK.csv");
      const std::string what = argv[2];
      // The ending alone decides between a book and a function name; a bare ".csv" is too short to
      // count as a book.
      if (what.size() > 4 && what.compare(what.size() - 4, 4, ".csv") == 0) {
        std::map<std::string, std::string> rest;
        const std::vector<std::string> args = tail(argc, argv, 3);
        // Both options of a book take a value, so the arguments are read in pairs and stored
        // without their dashes.
        for (size_t i = 0; i < args.size(); ++i) {
          if (args[i] != "--svg" && args[i] != "--today") throw UsageError("unknown option " + args[i]);
          if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
          rest[args[i].substr(2)] = args[i + 1];
          ++i;
        }
        return risk_book(what, rest);
      }
      return risk_one(argc, argv);
    }
    throw UsageError("unknown command '" + cmd + "'");
  } catch (const UsageError& e) {
    std::cerr << program << " " << cmd << ": " << e.what() << "\n";
    return 2;
  }
}
