#include "catalog_view.h"

#include <algorithm>

#include "zelt_engine.h"

namespace zelt_serve {

const Argument* Function::argument(const std::string& n) const {
  for (const Argument& a : arguments) {
    if (a.name == n) return &a;
  }
  return nullptr;
}

int Function::table_index(const std::string& n) const {
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].name == n) return static_cast<int>(i);
  }
  return -1;
}

Catalog::Catalog() : json_(zelt_engine_catalog_json()) {
  const nlohmann::json catalog = nlohmann::json::parse(json_);
  for (const nlohmann::json& f : catalog.at("functions")) {
    Function fn;
    fn.name = f.at("name").get<std::string>();
    fn.symbol = f.at("export").get<std::string>();
    fn.display = f.at("display").get<bool>();
    fn.uses_today = f.at("uses_today").get<bool>();
    for (const nlohmann::json& a : f.at("arguments")) {
      Argument arg;
      arg.name = a.at("name").get<std::string>();
      const std::string kind = a.at("kind").get<std::string>();
      arg.kind = kind == "integer"  ? Kind::kInteger
                 : kind == "flag"   ? Kind::kFlag
                 : kind == "choice" ? Kind::kChoice
                                    : Kind::kNumber;
      arg.unit = a.value("unit", "");
      arg.required = a.at("default").is_null();
      arg.on = a.value("on", "");
      arg.off = a.value("off", "");
      if (a.contains("choices")) {
        for (const nlohmann::json& c : a.at("choices")) {
          arg.choices.push_back(
              Choice{c.at("word").get<std::string>(), c.at("code").get<int32_t>()});
        }
      }
      fn.arguments.push_back(std::move(arg));
    }
    for (const nlohmann::json& t : f.at("tables")) {
      fn.tables.push_back(Table{t.at("name").get<std::string>(), t.at("required").get<bool>()});
    }
    for (const nlohmann::json& r : f.at("results"))
      fn.results.push_back(r.at("name").get<std::string>());
    if (f.contains("grids")) {
      for (const nlohmann::json& g : f.at("grids"))
        fn.grids.push_back(g.at("name").get<std::string>());
    }
    functions_.push_back(std::move(fn));
  }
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
        field.required = arguments && a.contains("default") && a.at("default").is_null();
        const nlohmann::json& unit = a.at("unit");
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
  std::replace(n.begin(), n.end(), '-', '_');
  for (const Function& f : functions_) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

}  // namespace zelt_serve
