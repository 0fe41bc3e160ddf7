/*
 * Turns the engine's JSON description of its functions into the C++ tables that the faces look up.
 * The JSON is parsed on first use and kept; export_table, flag_words and argument_aliases each
 * build a static table from it, also on first use. Building the export table consults the aliases
 * to name table options, so the alias table must not come to depend on the export table in turn.
 * Keys read with at are required and throw when absent, while those read with value have a
 * fallback.
 */
#include "face/catalog.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "zelt_engine.h"

namespace zelt::face {
namespace {

std::string kebab(std::string s) {
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

const nlohmann::json& catalog_json() {
  // A local static is initialised once even when threads race to the first call; if the parse
  // throws, it stays unset and the next call tries again.
  static const nlohmann::json catalog = nlohmann::json::parse(zelt_engine_catalog_json());
  return catalog;
}

// The option of a table: its alias when it has one (the zero curve is --curve on the command
// line and curve in a book), else its name.
std::string table_option(const std::string& name) {
  // Aliases come in alphabetical order and the first match wins. A negated alias means the
  // opposite value, so it can't stand for the argument itself.
  for (const auto& [alias, a] : argument_aliases()) {
    if (!a.negated && std::find(a.names.begin(), a.names.end(), name) != a.names.end())
      return kebab(alias);
  }
  return kebab(name);
}

ArgSpec scalar(const nlohmann::json& a) {
  ArgSpec s;
  s.name = a.at("name").get<std::string>();
  s.help = a.value("help", "");
  s.unit = a.value("unit", "");
  const std::string kind = a.at("kind").get<std::string>();
  // Any kind but these three words becomes kChoice, which then needs a choices list below or at
  // throws.
  s.kind = kind == "number"    ? Kind::kNumber
           : kind == "integer" ? Kind::kInteger
           : kind == "flag"    ? Kind::kFlag
                               : Kind::kChoice;
  s.option = kebab(s.name);
  if (s.kind == Kind::kFlag) {
    // The option made from the name stays when there is no on word; an empty off_option means no
    // option gives 0.
    s.option = a.value("on", s.option);
    s.off_option = a.value("off", "");
    s.help = a.value("on_help", s.help);
    s.off_help = a.value("off_help", "");
  }
  if (s.kind == Kind::kChoice) {
    for (const auto& c : a.at("choices"))
      s.choices.push_back({c.at("word").get<std::string>(), c.at("code").get<int32_t>()});
  }
  const nlohmann::json& d = a.at("default");
  if (d.is_null()) {
    s.default_kind = Default::kRequired;
  } else if (d.is_object() && d.contains("argument")) {
    s.default_kind = Default::kFromArgument;
    s.default_argument = d.at("argument").get<std::string>();
  } else if (d.is_object() && d.contains("table_given")) {
    s.default_kind = Default::kTableGiven;
    s.default_argument = d.at("table_given").get<std::string>();
  } else {
    // What is left must be a number: get throws on a string, a boolean or an object with neither
    // key above.
    s.default_kind = Default::kValue;
    s.default_value = d.get<double>();
  }
  return s;
}

std::vector<ExportEntry> build() {
  const nlohmann::json& catalog = catalog_json();
  std::vector<ExportEntry> all;
  for (const auto& f : catalog.at("functions")) {
    ExportEntry e;
    e.function = f.at("name").get<std::string>();
    e.command = kebab(e.function);
    e.symbol = f.at("export").get<std::string>();
    e.summary = f.value("summary", "");
    e.uses_today = f.value("uses_today", false);
    if (f.value("display", false))
      e.display =
          e.function == "equity_tree_display" ? Display::kEquityTree : Display::kShortRateTree;
    // The export's parameters in their declared order, each from its part of the catalog.
    for (const auto& p : f.at("parameters")) {
      // Each name is looked up in the four parts and appended when found, so args follow the
      // export's parameters whatever the order inside the parts.
      const std::string name = p.get<std::string>();
      bool found = false;
      for (const auto& a : f.at("arguments")) {
        if (a.at("name") == name) {
          e.args.push_back(scalar(a));
          found = true;
        }
      }
      for (const auto& t : f.value("tables", nlohmann::json::array())) {
        if (t.at("name") != name) continue;
        ArgSpec s;
        s.name = name;
        s.kind = Kind::kTable;
        s.option = table_option(name);
        s.help = t.value("help", "");
        s.default_kind = t.value("required", false) ? Default::kRequired : Default::kEmptyTable;
        e.args.push_back(s);
        found = true;
      }
      for (const auto& r : f.value("results", nlohmann::json::array())) {
        // A result may be written through a parameter of another name; without that key its own
        // name is the parameter's.
        if (r.value("parameter", r.at("name").get<std::string>()) != name) continue;
        ArgSpec s;
        s.name = name;
        s.kind = Kind::kResult;
        s.result = r.at("name").get<std::string>();
        s.help = r.value("help", "");
        s.unit = r.value("unit", "");
        e.args.push_back(s);
        found = true;
      }
      for (const auto& g : f.value("grids", nlohmann::json::array())) {
        if (g.at("name") != name) continue;
        ArgSpec s;
        s.name = name;
        s.kind = Kind::kGrid;
        s.help = g.value("help", "");
        e.args.push_back(s);
        found = true;
      }
      (void)found;
    }
    all.push_back(std::move(e));
  }
  return all;
}

}  // namespace

const std::vector<ExportEntry>& export_table() {
  static const std::vector<ExportEntry> table = build();
  return table;
}

const ExportEntry* find_export(const std::string& command) {
  for (const ExportEntry& e : export_table()) {
    // An exact match: "black-scholes" can be found, "black_scholes" can't. The pointer stays valid
    // because the table doesn't change once built.
    if (e.command == command) return &e;
  }
  return nullptr;
}

const FlagWords& flag_words() {
  static const FlagWords words = [] {
    const nlohmann::json& cell = catalog_json().at("cell");
    return FlagWords{cell.at("true").get<std::vector<std::string>>(),
                     cell.at("false").get<std::vector<std::string>>()};
  }();
  return words;
}

const std::map<std::string, Alias>& argument_aliases() {
  static const std::map<std::string, Alias> aliases = [] {
    std::map<std::string, Alias> all;
    for (const auto& [word, a] : catalog_json().at("aliases").items())
      all[word] = {a.at("names").get<std::vector<std::string>>(), a.value("negated", false)};
    return all;
  }();
  return aliases;
}

bool takes_years(const ArgSpec& arg) { return arg.kind == Kind::kNumber && arg.unit == "years"; }

std::string option_label(const ArgSpec& arg) {
  // A required flag has no default to fall back on, so the label names both ways to give it.
  if (arg.kind == Kind::kFlag && !arg.off_option.empty() &&
      arg.default_kind == Default::kRequired) {
    return "--" + arg.option + " or --" + arg.off_option;
  }
  return "--" + arg.option;
}

}  // namespace zelt::face
