/*
 * Builds the service's catalog once, in the Catalog constructor, and answers name lookups over it.
 * Functions are converted from the face library's export table, while risk measures are parsed
 * from the engine's JSON text, which is also kept unchanged. Lookups are linear, case-sensitive
 * scans; those that return pointers point into the catalog's own vectors, so the results must not
 * outlive it. A miss yields nullptr, -1 or an empty string, never an exception.
 */
#include "catalog_view.h"

#include <algorithm>

#include "face/catalog.h"
#include "zelt_engine.h"

namespace zelt_serve {

const Argument* Function::argument(const std::string& n) const {
  for (const Argument& a : arguments) {
    if (a.name == n) return &a;
  }
  return nullptr;
}

// The index counts tables alone, not the export's arguments: for number, table, number, table, the
// second table is 1.
int Function::table_index(const std::string& n) const {
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].name == n) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// A function as the face library's view of the catalog describes it (face/catalog.h), its
// arguments, tables, results and grids apart.
Function from_face(const zelt::face::ExportEntry& e) {
  using zelt::face::Default;
  using FaceKind = zelt::face::Kind;
  Function fn;
  fn.name = e.function;
  fn.symbol = e.symbol;
  fn.display = e.display != zelt::face::Display::kNone;
  fn.uses_today = e.uses_today;
  for (const zelt::face::ArgSpec& a : e.args) {
    const bool required = a.default_kind == Default::kRequired;
    // Splits one mixed argument list into four, each keeping the export's relative order.
    switch (a.kind) {
      case FaceKind::kTable: fn.tables.push_back(Table{a.name, required}); break;
      case FaceKind::kResult: fn.results.push_back(a.result); break;
      case FaceKind::kGrid: fn.grids.push_back(a.name); break;
      case FaceKind::kNumber:
      case FaceKind::kInteger:
      case FaceKind::kFlag:
      case FaceKind::kChoice: {
        Argument arg;
        arg.name = a.name;
        arg.kind = a.kind == FaceKind::kInteger  ? Kind::kInteger
                   : a.kind == FaceKind::kFlag   ? Kind::kFlag
                   : a.kind == FaceKind::kChoice ? Kind::kChoice
                                                 : Kind::kNumber;
        arg.unit = a.unit;
        arg.required = required;
        if (a.kind == FaceKind::kFlag) {
          arg.on = a.option;
          arg.off = a.off_option;
        }
        for (const zelt::face::Choice& c : a.choices) arg.choices.push_back(Choice{c.word, c.code});
        fn.arguments.push_back(std::move(arg));
        break;
      }
    }
  }
  return fn;
}

}  // namespace

// Malformed JSON, or a measure without a required key, throws here, so no half-built catalog
// exists; a missing "measures" key just leaves the list empty.
Catalog::Catalog() : json_(zelt_engine_catalog_json()) {
  for (const zelt::face::ExportEntry& e : zelt::face::export_table())
    functions_.push_back(from_face(e));
  const nlohmann::json catalog = nlohmann::json::parse(json_);
  for (const nlohmann::json& m : catalog.value("measures", nlohmann::json::array())) {
    Measure measure;
    measure.name = m.at("name").get<std::string>();
    measure.greek = m.value("greek", -1);
    for (const nlohmann::json& f : m.at("functions"))
      measure.functions.push_back(f.get<std::string>());
    auto fields = [](const nlohmann::json& list, bool arguments) {
      std::vector<MeasureField> out;
      for (const nlohmann::json& a : list) {
        MeasureField field;
        field.name = a.at("name").get<std::string>();
        // Only an explicit null default makes an argument required. The contains test must come
        // first, since at throws on an absent key; results pass false and are never required.
        field.required = arguments && a.contains("default") && a.at("default").is_null();
        const nlohmann::json& unit = a.at("unit");
        // An object gives one unit per function, a string one unit stored under the empty name for
        // all functions, and anything else, such as null, no unit.
        if (unit.is_object()) {
          for (const auto& [f, u] : unit.items()) field.units.emplace_back(f, u.get<std::string>());
        } else if (unit.is_string()) {
          field.units.emplace_back("", unit.get<std::string>());
        }
        out.push_back(std::move(field));
      }
      return out;
    };
    measure.arguments = fields(m.at("arguments"), true);
    measure.results = fields(m.at("results"), false);
    if (m.contains("solves")) {
      for (const auto& [f, a] : m.at("solves").items())
        measure.solves.emplace_back(f, a.get<std::string>());
    }
    measures_.push_back(std::move(measure));
  }
}

std::string MeasureField::unit_for(const std::string& function) const {
  // The first match wins, and an empty function name matches whatever is asked for.
  for (const auto& [f, u] : units)
    if (f.empty() || f == function) return u;
  return "";
}

bool Measure::applies(const std::string& function) const {
  return std::find(functions.begin(), functions.end(), function) != functions.end();
}

std::string Measure::solved(const std::string& function) const {
  for (const auto& [f, a] : solves)
    if (f == function) return a;
  return "";
}

const Measure* Catalog::measure(const std::string& name) const {
  for (const Measure& m : measures_)
    if (m.name == name) return &m;
  return nullptr;
}

const Function* Catalog::find(const std::string& name) const {
  std::string n = name;
  // Works on a copy, so "black-scholes" finds "black_scholes"; measure() makes no such
  // substitution.
  std::replace(n.begin(), n.end(), '-', '_');
  for (const Function& f : functions_) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

}  // namespace zelt_serve
