// implied-vol, yield, par-rate and risk over one instrument: one CLI11 subcommand per function
// the catalog's measure lists, with its pricing command's options (less the one the measure
// solves for) and the measure's own arguments, units and defaults from the catalog.
#include "risk_commands.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "catalog.h"
#include "risk_rows.h"
#include "svg.h"
#include "tables.h"
#include "usage_error.h"
#include "valuation_date.h"
#include "zelt_risk.h"

namespace zelt_cli {
namespace {

// Builds the command-line surface of the risk commands and runs the one the user chose.
// add_risk_commands walks kMeasureCommands and the catalog and, per function, stores a
// RiskInstrument whose fields CLI11 fills while parsing; run_risk_commands afterwards looks for
// the subcommand that was parsed. run_instrument then resolves the options into a Request, wraps
// it as a batch of one row and goes to run_sensitivities or run_inversion, while books and fits go
// to run_risk_book and run_calibrate. Registration has to come before parsing and running after
// it, on the same RiskCommands object.
std::string kebab(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// The measure commands: the command word, the catalog measure whose functions it lists.
struct MeasureCommand {
  // The word typed after zelt. run_instrument and results_footer compare it with risk to choose
  // between bumping and solving.
  const char* command;
  // For risk this names the price measure, so a function is offered for bumping when the catalog
  // lists it as priced.
  const char* measure;
  const char* help;
};
const MeasureCommand kMeasureCommands[] = {
    {"implied-vol", "implied_volatility",
     "the volatility at which a function prices at --price (zelt implied-vol COMMAND --help)"},
    {"yield", "bond_yield", "the flat continuously compounded yield that reprices a bond"},
    {"par-rate", "par_rate", "the par coupon of a bond, or the fixed rate at which a swap is 0"},
    {"risk", "price",
     "price, delta, gamma, vega, rho, theta, DV01 and key-rate deltas of an instrument "
     "(zelt risk COMMAND ...) or of a CSV book (zelt risk BOOK.csv)"},
};

const ExportEntry* entry_of(const std::string& function) {
  for (const ExportEntry& e : export_table()) {
    if (e.function == function) return &e;
  }
  return nullptr;
}

const ArgSpec* arg_of(const ExportEntry& e, const std::string& name) {
  for (const ArgSpec& a : e.args) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// "price (currency) [required]", "volatility_low (decimal per year) [default 0.0001]".
std::string field_help(const nlohmann::json& f, const std::string& function) {
  std::string help = f["help"];
  // A unit may differ by function. Anything but a non-empty string is left out of the text.
  const nlohmann::json unit = for_function(f["unit"], function);
  if (unit.is_string() && !unit.get<std::string>().empty()) help += ", " + unit.get<std::string>();
  if (f.contains("choices")) {
    std::string words;
    for (const nlohmann::json& c : f["choices"])
      words += (words.empty() ? "" : " or ") + c["word"].get<std::string>();
    help += ": " + words;
  }
  const auto shown = [](const nlohmann::json& d) {
    return d.is_number_float() ? full_number(d.get<double>()) : d.dump();
  };
  const nlohmann::json all = f.value("default", nlohmann::json());
  if (all.is_object() && !all.contains(function)) {
    // No one function: the default of each.
    std::string each;
    for (const auto& [name, d] : all.items())
      each += (each.empty() ? "" : ", ") + shown(d) + " for " + kebab(name);
    return help + " [default " + each + "]";
  }
  // add_instrument and add_calibrate likewise take a null default to mean a required option, so
  // the help has to follow the same rule.
  const nlohmann::json d = for_function(all, function);
  if (d.is_null()) return help + " [required]";
  if (f["kind"] == "flag") return help;
  return help + " [default " + shown(d) + "]";
}

// What the command prints, for the footer of its --help.
std::string results_footer(const RiskInstrument& ri, const ExportEntry& e) {
  std::string text;
  if (ri.command == "risk") {
    text = "Output: one CSV row per measure, today,measure,value,unit (--json: one object):";
    for (const nlohmann::json& m : catalog_root()["measures"]) {
      // risk prints several measures, so the list is drawn from the catalog: those with a greek
      // entry that apply to this function.
      if (!m.contains("greek") || !measure_applies(m, e.function)) continue;
      text += "\n  " + m["name"].get<std::string>() + ": " +
              for_function(m["results"][0]["unit"], e.function).get<std::string>() + "; " +
              m["summary"].get<std::string>();
    }
    const nlohmann::json& krd = catalog_measure("key_rate_deltas");
    if (measure_applies(krd, e.function))
      text += "\n  key_rate_<years>: " +
              for_function(krd["results"][0]["unit"], e.function).get<std::string>() +
              ", one per curve point; they sum to the DV01";
  } else {
    // The column names come from the same results list that run_inversion prints from, so a change
    // in the catalog moves the help and the output together.
    text = "Output: one CSV row headed today";
    const nlohmann::json& m = catalog_measure(ri.measure);
    for (const nlohmann::json& r : m["results"]) text += "," + r["name"].get<std::string>();
    text += " (--json: one object):";
    for (const nlohmann::json& r : m["results"]) {
      const nlohmann::json unit = for_function(r["unit"], e.function);
      text += "\n  " + r["name"].get<std::string>() + ": " + r["help"].get<std::string>() +
              (unit.is_string() && !unit.get<std::string>().empty()
                   ? " (" + unit.get<std::string>() + ")"
                   : "");
    }
  }
  return text + "\nThe instrument's options are those of zelt " + e.command +
         "; the valuation date is --today YYYY-MM-DD (default: today's local date) and is "
         "written with every result.\nExit status: 0 done, 1 the row did not solve or price "
         "(the reason on standard error), 2 a usage error.";
}

void add_instrument(CLI::App& parent, RiskCommands& c, const MeasureCommand& mc,
                    const ExportEntry& e) {
  // CLI11 keeps references to the fields of ri and writes to them when it parses, so the elements
  // of c.instruments must stay at their address once added.
  RiskInstrument& ri = c.instruments.emplace_back();
  ri.command = mc.command;
  ri.measure = mc.measure;
  CLI::App* app = add_export_command(parent, e, ri.parsed);
  const nlohmann::json& m = catalog_measure(mc.measure);
  if (m.contains("solves")) {
    // solves maps a function to the argument its measure finds. That option is taken away so that
    // it cannot be given, and resolve_instrument fills the gap later.
    const ArgSpec* solved = arg_of(e, m["solves"][e.function].get<std::string>());
    if (solved != nullptr) app->remove_option(app->get_option("--" + solved->option));
  }
  for (const nlohmann::json& a : m["arguments"]) {
    const std::string name = a["name"];
    // Indexing creates the entry at once, and it stays empty when the option is not used. Values
    // are held as text so that number_argument can name the option when one does not parse.
    CLI::Option* o = app->add_option("--" + kebab(name), ri.extra[name], field_help(a, e.function));
    o->type_name(a["kind"] == "integer" ? "INTEGER" : "NUMBER");
    if (a["default"].is_null()) o->required();
  }
  // Offered where there are key-rate deltas to draw, judged by whether the DV01 applies.
  if (ri.command == "risk" && measure_applies(catalog_measure("dv01"), e.function)) {
    app->add_option("--svg", ri.svg, "draw the key-rate deltas as bars into this SVG file")
        ->type_name("FILE");
  }
  app->footer(results_footer(ri, e));
}

// Zero is the signal for the library's default, so an explicit 0 cannot be told from an option
// left out: --tolerance 0 and no --tolerance pass the same value.
double number_argument(const RiskInstrument& ri, const std::string& name) {
  auto it = ri.extra.find(name);
  if (it == ri.extra.end() || it->second.empty()) return 0;  // the library's default
  double v = 0;
  if (!parse_number(it->second, v) || !std::isfinite(v))
    throw UsageError("--" + kebab(name) + ": '" + it->second + "' is not a number");
  return v;
}

// Goes through double, which holds each int32_t exactly. 2147483647 passes; 2147483648 and
// -2147483648 are refused because the bound is on the absolute value; 2.5 fails the floor test. An
// unset option gives 0, which passes, so at(name) is reached only with an entry present.
int32_t integer_argument(const RiskInstrument& ri, const std::string& name) {
  const double v = number_argument(ri, name);
  if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
    throw UsageError("--" + kebab(name) + ": '" + ri.extra.at(name) + "' is not an integer");
  return static_cast<int32_t>(v);
}

// The instrument's arguments resolved as its pricing command resolves them, with the one the
// measure solves for given a placeholder that is never passed on.
Request resolve_instrument(const RiskInstrument& ri, std::string* solved) {
  // A copy, since the placeholder and the presence marks below must not change what was parsed.
  ParsedCommand p = ri.parsed;
  const ExportEntry& e = *p.entry;
  const nlohmann::json& m = catalog_measure(ri.measure);
  *solved = m.contains("solves") ? m["solves"][e.function].get<std::string>() : "";
  p.present.assign(e.args.size(), false);
  static const Points kNoPoints;
  p.loaded.assign(e.args.size(), nullptr);
  for (size_t i = 0; i < e.args.size(); ++i) {
    const ArgSpec& a = e.args[i];
    // Must come before the lookup in the other branch: add_instrument removed this option, and
    // get_option throws for a name it does not know.
    if (a.name == *solved) {
      p.present[i] = true;
      p.given[i].text = "0";
      p.loaded[i] = &kNoPoints;
    } else if (a.kind != Kind::kGrid && a.kind != Kind::kResult && a.kind != Kind::kFlag) {
      p.present[i] = p.app->get_option("--" + a.option)->count() > 0;
    }
  }
  // Cleared after the loop, which still needs it for the option counts; ri.parsed keeps its own
  // pointer.
  p.app = nullptr;
  Request r = resolve(p, "");
  r.today = valuation_date(p.options.today);
  r.checks = !p.options.no_checks;
  return r;
}

// A result on its way to print. Statuses and counts travel as double too, without loss for an
// int32_t, and integer makes them print without a decimal point.
struct Value {
  std::string name;
  double value;
  bool integer;
};

// Serves the solving commands, which have one row of results: a JSON object, or a CSV header line
// with the row below it. NaN becomes null in JSON, which has no such number.
void print_values(const RiskInstrument& ri, const Request& r, const std::vector<Value>& values) {
  if (ri.parsed.options.json) {
    nlohmann::ordered_json j;
    j["command"] = ri.command;
    j["function"] = r.entry->command;
    j["today"] = format_date(r.today);
    for (const Value& v : values) {
      if (v.integer)
        j[v.name] = static_cast<int64_t>(v.value);
      else
        j[v.name] = std::isfinite(v.value) ? nlohmann::ordered_json(v.value) : nullptr;
    }
    std::cout << j.dump() << "\n";
    return;
  }
  std::string header = "today", row = format_date(r.today);
  for (const Value& v : values) {
    header += "," + v.name;
    row += "," + (v.integer ? std::to_string(static_cast<int64_t>(v.value)) : full_number(v.value));
  }
  std::cout << header << "\n" << row << "\n";
}

// Flushes first, so that on a shared terminal the result stands above the message about it. A
// nonzero status becomes exit status 1 here, whatever its value.
int finish(const RiskInstrument& ri, int32_t status) {
  std::cout << std::flush;
  if (status == 0) return 0;
  std::cerr << "zelt " << ri.command << " " << ri.parsed.entry->command << ": status " << status
            << ": " << risk_status_text(status) << "\n";
  return 1;
}

// Calls the batch functions with a row count of 1, so plain variables serve as the one-element
// arrays they take. The last branch is the par rate: risk has been sent elsewhere by
// run_instrument.
int run_inversion(const RiskInstrument& ri, const Request& r, const EngineRows& rows,
                  const zelt_options& o) {
  const std::string& f = r.entry->function;
  char error[512] = "";
  int32_t status = 0, rc = 0, evaluations = 0;
  // NaN marks what a call does not fill in: the yield and par-rate calls take no bracket or
  // bracket-price outputs.
  double out = NAN, plo = NAN, phi = NAN, blo = NAN, bhi = NAN;
  if (ri.measure == "implied_volatility") {
    const double price = number_argument(ri, "price");
    rc = zelt_risk_implied_volatility(
        f.c_str(), 1, rows.columns(), rows.ncolumns(), rows.tables(), rows.ntables(), &o, &price,
        number_argument(ri, "volatility_low"), number_argument(ri, "volatility_high"),
        number_argument(ri, "tolerance"), integer_argument(ri, "max_evaluations"), &out, &status,
        &plo, &phi, &blo, &bhi, &evaluations, error, sizeof error);
  } else if (ri.measure == "bond_yield") {
    const double price = number_argument(ri, "price");
    rc = zelt_risk_bond_yield(f.c_str(), 1, rows.columns(), rows.ncolumns(), &o, &price, &out,
                              &status, error, sizeof error);
  } else {
    rc = zelt_risk_par_rate(f.c_str(), 1, rows.columns(), rows.ncolumns(), rows.tables(),
                            rows.ntables(), &o, &out, &status, error, sizeof error);
  }
  // rc speaks for the call and becomes a usage error; status speaks for the row, whose values are
  // still printed before finish turns it into the exit status.
  if (rc != 0) throw UsageError(error);
  // The values in the catalog's order of the measure's results.
  const std::map<std::string, double> got = {
      {"volatility", out},          {"yield", out},       {"par_rate", out},     {"status", status},
      {"evaluations", evaluations}, {"bracket_low", blo}, {"bracket_high", bhi}, {"price_low", plo},
      {"price_high", phi}};
  std::vector<Value> values;
  for (const nlohmann::json& res : catalog_measure(ri.measure)["results"]) {
    const std::string name = res["name"];
    // out is in the table under three names because just one of the three solvers ran. at() throws
    // for a name the table does not hold, so a new result in the catalog needs an entry there too.
    values.push_back({name, got.at(name), res["kind"] == "integer"});
  }
  print_values(ri, r, values);
  return finish(ri, status);
}

// The batch has one row, hence index 0 for the row throughout. JSON carries the units in an object
// of its own under the same keys, while CSV repeats the unit on each line.
int run_sensitivities(const RiskInstrument& ri, const Request& r, const EngineRows& rows,
                      const zelt_options& o) {
  const Sensitivities s = sensitivities(r.entry->function, rows, o);
  // Tested before anything is printed, so this usage error leaves no partial output behind.
  if (!ri.svg.empty() && s.curve_years.empty())
    throw UsageError("--svg draws the key-rate deltas: the curve has no points");
  if (ri.parsed.options.json) {
    nlohmann::ordered_json j, units;
    j["command"] = "risk";
    j["function"] = r.entry->command;
    j["today"] = format_date(r.today);
    j["status"] = s.statuses[0];
    for (size_t k = 0; k < s.names.size(); ++k) {
      const double v = s.values[k][0];
      j[s.names[k]] = std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr;
      units[s.names[k]] = s.units[k];
    }
    if (!s.curve_years.empty()) {
      // Here the key rates form an array of years and values; run_risk_book writes them as one
      // named field per point instead.
      nlohmann::ordered_json krd = nlohmann::ordered_json::array();
      for (size_t k = 0; k < s.curve_years.size(); ++k)
        krd.push_back({{"years", s.curve_years[k]}, {"value", s.key_rates[0][k]}});
      j["key_rates"] = krd;
      units["key_rates"] = s.key_rate_unit;
    }
    j["units"] = units;
    std::cout << j.dump() << "\n";
  } else {
    const std::string today = format_date(r.today);
    std::cout << "today,measure,value,unit\n";
    for (size_t k = 0; k < s.names.size(); ++k)
      std::cout << today << "," << s.names[k] << "," << full_number(s.values[k][0]) << ","
                << s.units[k] << "\n";
    for (size_t k = 0; k < s.curve_years.size(); ++k)
      std::cout << today << "," << key_rate_name(s.curve_years[k]) << ","
                << full_number(s.key_rates[0][k]) << "," << s.key_rate_unit << "\n";
  }
  if (!ri.svg.empty()) {
    std::vector<std::string> labels;
    for (double y : s.curve_years) labels.push_back(full_number(y) + "y");
    write_file(ri.svg, bar_chart_svg(r.entry->command + ": key-rate deltas (" + s.key_rate_unit +
                                         "), today " + format_date(r.today),
                                     labels, {s.key_rates[0]}, {"key-rate delta"}));
  }
  return finish(ri, s.statuses[0]);
}

int run_instrument(const RiskInstrument& ri) {
  std::string solved;
  const Request r = resolve_instrument(ri, &solved);
  const EngineRows rows({&r}, {solved});
  RiskMessages messages{"zelt " + ri.command + " " + r.entry->command, {}, 0};
  const zelt_options o = risk_options(r.today, r.checks, messages);
  if (ri.command == "risk") return run_sensitivities(ri, r, rows, o);
  return run_inversion(ri, r, rows, o);
}

// Binds its options to c.fit, which run_calibrate reads after parsing. The fit's own numbers and
// words come from the catalog, as in add_instrument, while the files, the function and the output
// options are set by hand.
void add_calibrate(CLI::App& app, RiskCommands& c) {
  const nlohmann::json& m = catalog_measure("calibrate");
  std::string functions;
  for (const nlohmann::json& f : m["functions"])
    functions += (functions.empty() ? "" : " or ") + kebab(f.get<std::string>());
  CLI::App* fit = app.add_subcommand("calibrate", m["summary"].get<std::string>());
  c.calibrate = fit;
  fit->add_option("--instruments", c.fit.path,
                  "the strip: a CSV file, one instrument per row (the columns below)")
      ->required()
      ->type_name("FILE.csv");
  fit->add_option("--function", c.fit.function, "the model fitted: " + functions + " [vorlex-cap]")
      ->type_name("WORD");
  fit->add_option("--curve", c.fit.curve,
                  "zero curve: (years, zero rate, decimal, continuously compounded) from a CSV "
                  "file of two columns or inline as \"x:y,x:y\"")
      ->required()
      ->type_name("FILE|x:y,...");
  for (const nlohmann::json& a : m["arguments"]) {
    const std::string name = a["name"];
    if (a["per_row"].get<bool>()) continue;  // quote: a column of the strip
    const std::string help = field_help(a, "");
    if (a["kind"] == "flag") {
      // Flags share one destination, fit_reversion, so a second flag argument in the catalog would
      // need a field of its own.
      fit->add_flag("--" + kebab(name), c.fit.fit_reversion, help);
      continue;
    }
    CLI::Option* o = fit->add_option("--" + kebab(name), c.fit.extra[name], help);
    o->type_name(a["kind"] == "choice" ? "WORD" : a["kind"] == "integer" ? "INTEGER" : "NUMBER");
    if (a["default"].is_null()) o->required();
  }
  fit->add_option("--svg", c.fit.svg, "draw market and model prices as bars into this SVG file")
      ->type_name("FILE");
  fit->add_flag("--json", c.fit.json, "print one JSON object instead of CSV");
  fit->add_option("--today", c.fit.today, "valuation date YYYY-MM-DD (default: today's local date)")
      ->type_name("YYYY-MM-DD");
  // Stored in the negative and turned into checks by run_risk_commands.
  fit->add_flag("--no-checks", c.fit_no_checks, "pass every value to the library untouched");
  std::string footer =
      "The instruments file: a header row and one instrument per row. Columns: quote (the "
      "market quote: a price, or with --quote-kind black-vol a proportional Black volatility, "
      "0.2 for 20%), an optional id, and the function's arguments but volatility and reversion "
      "(the fit's), named as in a book (catalog names, dashes or underscores, aliases such as "
      "cap for cap_flag); the zero curve is --curve. For vorlex-cap:";
  for (const char* f : {"vorlex_cap", "vorlex_swap_option"}) {
    const ExportEntry* e = entry_of(f);
    if (f != std::string("vorlex_cap")) footer += "; for " + e->command + ":";
    for (const ArgSpec& a : e->args) {
      // Grids, results and tables are not listed as cells of the strip; the next line leaves out
      // the two numbers the fit finds.
      if (a.kind == Kind::kGrid || a.kind == Kind::kResult || a.kind == Kind::kTable) continue;
      if (a.name == "volatility" || a.name == "reversion") continue;
      footer += " " + a.name + (a.default_kind == Default::kRequired ? "" : " (optional)");
    }
  }
  footer +=
      ". Example: examples/caps.csv.\nOutput: a comment line with the valuation date and the "
      "fit (volatility, reversion, iterations, evaluations, rms_relative_error, solver_status), "
      "then one CSV row per instrument: line,id,today,market,model,residual,tree,status "
      "(currency; tree: priced on the short-rate tree with the fitted parameters).\nExit "
      "status: 0 fitted, 1 an instrument did not price, 2 a usage error.";
  fit->footer(footer);
}

}  // namespace

void add_risk_commands(CLI::App& app, RiskCommands& c) {
  for (const MeasureCommand& mc : kMeasureCommands) {
    CLI::App* sub = app.add_subcommand(mc.command, mc.help);
    for (const nlohmann::json& f : catalog_measure(mc.measure)["functions"]) {
      // A function the catalog lists but the export table lacks gets no subcommand.
      if (const ExportEntry* e = entry_of(f)) add_instrument(*sub, c, mc, *e);
    }
    if (std::string(mc.command) != "risk") {
      // The solving commands need exactly one function. risk goes without this rule because a book
      // may take the subcommand's place, so run_risk_commands checks for neither being given.
      sub->require_subcommand(1);
      continue;
    }
    c.risk = sub;
    sub->add_option("book", c.book.path,
                    "a CSV book as zelt book reads it: one output row per instrument and measure")
        ->type_name("BOOK.csv");
    sub->add_option("--svg", c.book.svg,
                    "draw the book's key-rate deltas, summed per curve point, into this SVG file")
        ->type_name("FILE");
    sub->add_flag("--json", c.book.json, "JSON lines, one per instrument, instead of CSV");
    sub->add_option("--today", c.book.today,
                    "valuation date YYYY-MM-DD for rows without a today cell (default: today's "
                    "local date)")
        ->type_name("YYYY-MM-DD");
    sub->add_flag("--no-checks", c.no_checks, "pass every value to the library untouched");
    sub->footer(
        "zelt risk COMMAND --help lists an instrument's options and the units of its measures.\n"
        "A book: one output row per instrument and measure, in input order: "
        "line,id (when the book has one),command,today,measure,value,unit; the measures are "
        "those of zelt risk COMMAND. Display rows (trees) have no price to bump and are "
        "skipped with a note.\nExit status: 0 done, 1 some row did not price, 2 a usage error "
        "(a bad row is reported by line and the others are measured).");
  }
  add_calibrate(app, c);
  // Handed over to zelt-dask before the command line is parsed (handover.h); listed here.
  app.add_subcommand("scenarios",
                     "a book priced under curve scenarios on a Dask cluster: zelt scenarios "
                     "--scheduler tcp://HOST:8786 BOOK SCENARIOS (zelt-dask scenarios --help)")
      ->allow_extras();
}

std::string risk_command_list() {
  std::string text;
  // snprintf cuts what does not fit. Two spaces, the 22-wide name, a space and the newline take 26
  // of the 255 usable characters, which leaves 229 for the help text.
  char line[256];
  for (const MeasureCommand& mc : kMeasureCommands) {
    std::snprintf(line, sizeof line, "  %-22s %s\n", mc.command, mc.help);
    text += line;
  }
  std::snprintf(line, sizeof line, "  %-22s %s\n", "calibrate",
                catalog_measure("calibrate")["summary"].get<std::string>().c_str());
  return text + line;
}

// Returns the exit status of the command that ran, or -1 when none of these was parsed, so the
// caller can tell that nothing was done.
int run_risk_commands(RiskCommands& c) {
  // Instruments go first: zelt risk COMMAND marks the parent risk as parsed too, and testing that
  // first would end in the complaint about a missing book.
  for (const RiskInstrument& ri : c.instruments) {
    if (!ri.parsed.app->parsed()) continue;
    try {
      return run_instrument(ri);
    } catch (const UsageError& e) {
      std::cerr << "zelt " << ri.command << " " << ri.parsed.entry->command << ": " << e.what()
                << "\n";
      return 2;
    }
  }
  try {
    if (c.risk->parsed()) {
      if (c.book.path.empty()) throw UsageError("needs a COMMAND or a BOOK.csv (zelt risk --help)");
      c.book.checks = !c.no_checks;
      return run_risk_book(c.book);
    }
    if (c.calibrate->parsed()) {
      c.fit.checks = !c.fit_no_checks;
      return run_calibrate(c.fit);
    }
  } catch (const UsageError& e) {
    // The try covers both commands, so the prefix is chosen by which was parsed.
    std::cerr << "zelt " << (c.risk->parsed() ? "risk" : "calibrate") << ": " << e.what() << "\n";
    return 2;
  }
  return -1;
}

}  // namespace zelt_cli
