// The engine catalog's measures against libzelt_risk's own rules: the functions each measure
// lists are those the risk calls take, and the others are refused as not applicable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "zelt_risk.h"

namespace {

const nlohmann::json& catalog() {
  static const nlohmann::json j = nlohmann::json::parse(zelt_engine_catalog_json());
  return j;
}

std::set<std::string> listed(const std::string& name) {
  for (const nlohmann::json& m : catalog()["measures"])
    if (m["name"] == name) return m["functions"].get<std::set<std::string>>();
  ADD_FAILURE() << "no measure " << name;
  return {};
}

TEST(CatalogMeasures, TheGreeksListWhatTheRiskLibraryApplies) {
  for (const nlohmann::json& m : catalog()["measures"]) {
    if (!m.contains("greek")) continue;
    const int32_t slot = m["greek"];
    EXPECT_EQ(m["name"], zelt_risk_measure_name(slot));
    const std::set<std::string> fs = m["functions"].get<std::set<std::string>>();
    for (const nlohmann::json& f : catalog()["functions"]) {
      const std::string name = f["name"];
      const int32_t applies = zelt_risk_measure_applies(name.c_str(), slot);
      if (f["display"].get<bool>()) {
        EXPECT_EQ(applies, -1) << name;
      } else {
        EXPECT_EQ(applies, fs.count(name) ? 1 : 0) << m["name"] << " of " << name;
      }
    }
  }
}

// A function outside the list is refused before any pricing (no rows: nothing to price).
TEST(CatalogMeasures, TheInversionsAndTheFitRefuseWhatTheyDoNotList) {
  const std::set<std::string> yields = listed("bond_yield"), pars = listed("par_rate"),
                              fits = listed("calibrate"), vols = listed("implied_volatility");
  for (const nlohmann::json& f : catalog()["functions"]) {
    const std::string name = f["name"];
    if (f["display"].get<bool>()) continue;
    char error[256];
    if (!yields.count(name)) {
      EXPECT_EQ(zelt_risk_bond_yield(name.c_str(), 0, nullptr, 0, nullptr, nullptr, nullptr,
                                     nullptr, error, sizeof error),
                ZELT_RISK_NOT_APPLICABLE)
          << name;
    }
    if (!pars.count(name)) {
      EXPECT_EQ(zelt_risk_par_rate(name.c_str(), 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                   nullptr, error, sizeof error),
                ZELT_RISK_NOT_APPLICABLE)
          << name;
    }
    zelt_risk_fit fit{};
    if (!fits.count(name)) {
      EXPECT_EQ(zelt_risk_calibrate(name.c_str(), 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                    0.01, 0.1, 0, 0, &fit, nullptr, nullptr, nullptr, nullptr,
                                    error, sizeof error),
                ZELT_RISK_NOT_APPLICABLE)
          << name;
    }
    // The risk library searches any volatility; the catalog lists the prices among them (the
    // two rate gaps of the trees take a volatility but give no price).
    bool has_volatility = false;
    for (const nlohmann::json& a : f["arguments"]) has_volatility |= a["volatility"].get<bool>();
    if (!vols.count(name) && !has_volatility) {
      EXPECT_EQ(zelt_risk_implied_volatility(
                    name.c_str(), 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, error, sizeof error),
                ZELT_RISK_NOT_APPLICABLE)
          << name;
    }
  }
}

}  // namespace
