// The catalog's words of a cell, its aliases and its risk measures, read from the JSON as a
// face reads them; their agreement with libzelt_risk's own rules is tests/risk/measures_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "zelt_engine.h"

namespace {

// Parsed once, on the first call, and kept for the life of the program. The pointers and
// references that function() and measure() hand out point into this one object, so callers may
// hold them across calls.
const nlohmann::json& catalog() {
  static const nlohmann::json j = nlohmann::json::parse(zelt_engine_catalog_json());
  return j;
}

// A linear search by name. An unknown name gives nullptr, so a test can assert that a function
// exists before reading its entry.
const nlohmann::json* function(const std::string& name) {
  for (const nlohmann::json& f : catalog()["functions"])
    if (f["name"] == name) return &f;
  return nullptr;
}

const nlohmann::json& measure(const std::string& name) {
  for (const nlohmann::json& m : catalog()["measures"])
    if (m["name"] == name) return m;
  // ADD_FAILURE marks the test failed but does not leave the function, which must still return a
  // reference. The empty object is static so that the reference outlives the call.
  ADD_FAILURE() << "no measure " << name;
  static const nlohmann::json none = nlohmann::json::object();
  return none;
}

// Every argument and table name of a function.
std::set<std::string> names_of(const nlohmann::json& f) {
  // Scalars and tables go into one set because an alias or a solved-for name is looked up without
  // knowing which kind it is.
  std::set<std::string> names;
  for (const nlohmann::json& a : f["arguments"]) names.insert(a["name"]);
  for (const nlohmann::json& t : f["tables"]) names.insert(t["name"]);
  return names;
}

// As a set, the list answers count() with 0 or 1 and compares equal whatever order the catalog
// lists the functions in.
std::set<std::string> listed(const nlohmann::json& m) {
  return m["functions"].get<std::set<std::string>>();
}

TEST(CatalogCell, OneListOfWordsCoveringWhatEveryFaceTook) {
  const nlohmann::json& cell = catalog()["cell"];
  const auto yes = cell["true"].get<std::set<std::string>>();
  const auto no = cell["false"].get<std::set<std::string>>();
  // What the command-line book took (1 true yes y x / 0 false no n) and what the Python book
  // took (1 true yes on / 0 false no off): a book read by one face reads in every face.
  for (const char* w : {"1", "true", "yes", "y", "x", "on"}) EXPECT_EQ(yes.count(w), 1u) << w;
  for (const char* w : {"0", "false", "no", "n", "off"}) EXPECT_EQ(no.count(w), 1u) << w;
  for (const std::string& w : yes) {
    // One direction is enough: a word in both lists is met while walking either one.
    EXPECT_EQ(no.count(w), 0u) << w << " is both true and false";
    // The lambda takes unsigned char because std::isupper is undefined for a negative char value.
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](unsigned char c) { return std::isupper(c); }))
        << w;
  }
}

TEST(CatalogAliases, MadeFromTheFlagsAndTablesAndNeverAmbiguous) {
  const nlohmann::json& aliases = catalog()["aliases"];
  ASSERT_TRUE(catalog()["names"].is_string());
  // Each alias maps to the argument names it may stand for and whether its value is negated. call
  // and put share the same two names and differ only in the negation.
  const std::map<std::string, std::pair<std::set<std::string>, bool>> expected = {
      {"call", {{"is_call", "call_flag"}, false}},
      {"put", {{"is_call", "call_flag"}, true}},
      {"curve", {{"zero_curve"}, false}},
      {"american", {{"american_flag"}, false}},
      {"dirty", {{"dirty_price_flag"}, false}},
      {"clean", {{"dirty_price_flag"}, true}},
      {"pay_fixed", {{"receive_fixed_flag"}, true}},
      {"floor", {{"cap_flag"}, true}},
  };
  for (const auto& [alias, want] : expected) {
    // This must stop the test before the lookups below: operator[] on a const json object is
    // undefined for a missing key.
    ASSERT_TRUE(aliases.contains(alias)) << alias;
    EXPECT_EQ(aliases[alias]["names"].get<std::set<std::string>>(), want.first) << alias;
    EXPECT_EQ(aliases[alias]["negated"], want.second) << alias;
  }
  // The table above pins eight aliases by value; this loop holds every alias in the catalog,
  // listed there or not, to the naming rules.
  for (const auto& [alias, a] : aliases.items()) {
    EXPECT_EQ(alias.find('-'), std::string::npos) << alias << ": aliases are spelled with '_'";
    for (const nlohmann::json& f : catalog()["functions"]) {
      const std::set<std::string> names = names_of(f);
      EXPECT_EQ(names.count(alias), 0u) << alias << " is also an argument of " << f["name"];
      // Zero is fine, since a function need not have the argument. With is_call alone, call counts
      // 1; a function with both is_call and call_flag would count 2, and the alias could not tell
      // which one to set.
      int taken = 0;
      for (const nlohmann::json& n : a["names"]) taken += static_cast<int>(names.count(n));
      EXPECT_LE(taken, 1) << alias << " names two arguments of " << f["name"];
    }
  }
}

TEST(CatalogMeasures, EachNamesRealFunctionsWithUnitsAndDefaultsForEach) {
  std::set<int> greeks;
  for (const nlohmann::json& m : catalog()["measures"]) {
    const std::string name = m["name"];
    ASSERT_FALSE(m["functions"].empty()) << name;
    const std::set<std::string> fs = listed(m);
    for (const std::string& f : fs) {
      const nlohmann::json* entry = function(f);
      // Fatal, because the next line dereferences the entry.
      ASSERT_NE(entry, nullptr) << name << ": " << f;
      EXPECT_FALSE((*entry)["display"].get<bool>()) << name << ": " << f << " has no price";
    }
    if (m.contains("greek")) {
      // insert() reports false for a number already present, so two measures sharing a greek fail
      // here. The comparison after the loop then requires exactly 0 to 6, with no gaps.
      EXPECT_TRUE(greeks.insert(m["greek"].get<int>()).second) << name;
    }
    // A value given by function covers exactly the measure's functions.
    auto by_function = [&](const nlohmann::json& v, const std::string& what) {
      // A plain value, such as rho's single unit string, or a null default holds for all functions
      // and has no keys to check. An object, such as vega's unit, must have one key per listed
      // function: a missing key and an extra one both fail.
      if (!v.is_object()) return;
      std::set<std::string> keys;
      for (const auto& [k, x] : v.items()) keys.insert(k);
      EXPECT_EQ(keys, fs) << name << ": " << what;
    };
    for (const char* kind : {"arguments", "results"}) {
      // Only results must be non-empty; a measure may take no arguments of its own.
      ASSERT_FALSE(std::string(kind) == "results" && m[kind].empty()) << name << " has no results";
      for (const nlohmann::json& a : m[kind]) {
        by_function(a["unit"], a["name"].get<std::string>() + " unit");
        if (a.contains("default")) by_function(a["default"], a["name"].get<std::string>());
      }
    }
    for (const char* key : {"solves", "quotes_through", "repriced_on"}) {
      if (!m.contains(key)) continue;
      by_function(m[key], key);
      for (const auto& [f, what] : m[key].items()) {
        const std::string w = what;
        // solves gives an argument of the same function, as yield_volatility for
        // black_bond_option. The other two keys give another function, as black_swap_option for
        // vorlex_swap_option. Wrapping key in std::string compares the text, not the pointers.
        if (std::string(key) == "solves")
          EXPECT_EQ(names_of(*function(f)).count(w), 1u) << name << ": " << f << " takes no " << w;
        else
          EXPECT_NE(function(w), nullptr) << name << ": " << key << " " << w;
      }
    }
  }
  EXPECT_EQ(greeks, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

// The rules read off the functions, case by case.
TEST(CatalogMeasures, TheRulesPlaceEachFunctionAsItsArgumentsSay) {
  struct Case {
    const char* measure;
    const char* function;
    bool applies;
  };
  const Case cases[] = {
      {"implied_volatility", "black_scholes", true},
      {"implied_volatility", "black_bond_option", true},      // the yield volatility
      {"implied_volatility", "bond_price", false},            // no volatility
      {"implied_volatility", "bond_tree_rate_delta", false},  // a rate gap, not a price
      {"bond_yield", "bond_price2", true},
      {"bond_yield", "black_bond_option", false},
      {"par_rate", "swap", true},
      {"par_rate", "black_swap_option", false},
      {"delta", "barrier", true},
      {"delta", "swap", false},
      {"rho", "black_scholes", true},
      {"rho", "black_cap", false},
      {"vega", "tree_cap", true},
      {"dv01", "vorlex_cap", true},
      {"dv01", "black_scholes", false},
      {"key_rate_deltas", "swap", true},
      {"theta", "bond_price", true},
      {"price", "equity_tree_display", false},
      {"calibrate", "vorlex_cap", true},
      {"calibrate", "vorlex_bond_option", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listed(measure(c.measure)).count(c.function), c.applies ? 1u : 0u)
        << c.measure << " of " << c.function;
}

// The units a face shows beside a value, where pricing and risk differ.
TEST(CatalogMeasures, UnitsAndDefaultsAsTheRiskLibraryGivesThem) {
  // Results and arguments are read by position in this test, so reordering them in the catalog
  // breaks it even when names and units are unchanged.
  EXPECT_EQ(measure("rho")["results"][0]["unit"], "currency per basis point of the rate");
  // black_scholes' own rho is per percentage point.
  EXPECT_EQ((*function("black_scholes"))["results"][5]["unit"], "currency per percentage point");
  EXPECT_EQ(measure("vega")["results"][0]["unit"]["black_scholes"],
            "currency per volatility point");
  EXPECT_EQ(measure("theta")["results"][0]["unit"]["swap"], "currency per calendar day");
  const nlohmann::json& iv = measure("implied_volatility");
  EXPECT_EQ(iv["solves"]["black_bond_option"], "yield_volatility");
  EXPECT_EQ(iv["arguments"][0]["name"], "price");
  // The default key is present with a null value, which is not the same as leaving it out.
  EXPECT_TRUE(iv["arguments"][0]["default"].is_null());
  EXPECT_EQ(iv["arguments"][1]["default"]["black_scholes"], 1e-4);
  EXPECT_EQ(iv["arguments"][1]["default"]["vorlex_cap"], 1e-5);
  EXPECT_EQ(iv["arguments"][2]["default"]["tree_swap_option"], 0.5);
  EXPECT_EQ(iv["arguments"][4]["default"], 100);
  const nlohmann::json& fit = measure("calibrate");
  EXPECT_EQ(fit["quotes_through"]["vorlex_swap_option"], "black_swap_option");
  EXPECT_EQ(fit["repriced_on"]["vorlex_cap"], "tree_cap");
  // This argument is found by name, so its place in the list is free.
  for (const nlohmann::json& a : fit["arguments"])
    if (a["name"] == "tree_steps") {
      EXPECT_EQ(a["default"]["vorlex_cap"], 50);
    }
}

}  // namespace
