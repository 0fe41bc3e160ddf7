// The exact mode's closed forms against QuantLib's analytic engines on the same contracts,
// where the two models agree: Black-Scholes (AnalyticEuropeanEngine), barriers without rebate
// (AnalyticBarrierEngine, Reiner and Rubinstein 1991), compound options (AnalyticCompound-
// OptionEngine, Geske 1979), floating-strike lookbacks (AnalyticContinuousFloatingLookback-
// Engine, Goldman, Sosin and Gatto 1979), simple choosers (AnalyticSimpleChooserEngine,
// Rubinstein 1991) and binaries (AnalyticEuropeanEngine on cash- and asset-or-nothing payoffs).
// Times are whole days over 365 on both sides (QuantLib's Actual/365 Fixed), rates
// continuously compounded. Prints the largest relative difference per product over prices
// above 1e-3 of the spot; with --check exits 1 when one exceeds 1e-12 where QuantLib's own
// accuracy allows the comparison:
//   - QuantLib's N is accurate in absolute terms only (about 1e-16), so deep out-of-the-money
//     prices (below 1e-3 of the spot) differ by more than 1e-12 relative for its sake (checked
//     against mpmath: a put worth 1.9e-6 is off by 4.8e-9 in QuantLib, 9e-14 in zelt);
//   - its compound engine takes M from Drezner (1978), about 1e-6, and barriers that cancel
//     large reflection terms lose some 1e-12 in it: these two are reported, not held, and the
//     exact mode's barrier and compound prices are held instead to 50-digit references
//     (tests/equity/exotics_exact_test.cpp).
//
//   build/bench/exact/zelt_exact_peers [--check]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ql_market.h"
#include "zelt_engine.h"

namespace {

namespace ql = QuantLib;

constexpr double kBound = 1e-12;  // relative, the exact mode's aim against these engines

// One row of `function` in the exact mode: numbers and integers (flags, choices) by name.
double zelt_price(const char* function, const std::map<std::string, double>& numbers,
                  const std::map<std::string, int32_t>& ints) {
  std::vector<zelt_column> columns;
  for (const auto& [name, value] : numbers) {
    columns.push_back({name.c_str(), &value, nullptr, 1});
  }
  for (const auto& [name, value] : ints) columns.push_back({name.c_str(), nullptr, &value, 1});
  zelt_options o;
  zelt_engine_default_options(&o);
  o.exact = 1;
  o.threads = 1;
  double result[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
  double* results[6] = {&result[0], &result[1], &result[2], &result[3], &result[4], &result[5]};
  const int32_t nresults = std::strcmp(function, "black_scholes") == 0 ? 6 : 1;
  int32_t status = 0;
  char error[256];
  const int32_t call =
      zelt_engine_price(function, 1, columns.data(), static_cast<int32_t>(columns.size()), nullptr,
                        0, &o, results, nresults, &status, error, sizeof error);
  if (call != 0 || status != 0) {
    std::fprintf(stderr, "%s: call %d, status %d: %s\n", function, call, status, error);
    return NAN;
  }
  return result[0];
}

using Market = zelt_bench::QlMarket;

struct Worst {
  Worst(const char* name, bool held) : product(name), held(held) {}
  const char* product;
  bool held;  // QuantLib's engine is accurate enough to hold the bound
  double error = 0;
  std::string at;
  int rows = 0;
  void see(double zelt, double peer, double spot, const std::string& where) {
    ++rows;
    if (!(std::fabs(peer) > 1e-3 * spot)) return;  // see the header
    const double e = std::fabs(zelt - peer) / std::fabs(peer);
    if (!(e <= error)) {
      error = e;
      char text[160];
      std::snprintf(text, sizeof text, "%s: zelt %.17g, QuantLib %.17g", where.c_str(), zelt, peer);
      at = text;
    }
  }
};

std::string where(double spot, int days, double vol, bool call) {
  char text[96];
  std::snprintf(text, sizeof text, "S %g, T %d/365, sigma %g, %s", spot, days, vol,
                call ? "call" : "put");
  return text;
}

const double kSpots[] = {70, 95, 100, 108, 140};
const int kDays[] = {30, 182, 365, 1095};
const double kVols[] = {0.1, 0.25, 0.5};
constexpr double kRate = 0.05;
constexpr double kYield = 0.02;

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  Worst european("black_scholes", true), barrier("barrier", false), compound("compound", false),
      lookback("lookback", true), chooser("chooser", true), binary("binary", true);
  for (const double s : kSpots) {
    for (const int days : kDays) {
      for (const double v : kVols) {
        const double t = days / 365.0;
        Market m(s, kRate, kYield, v);
        for (const bool call : {true, false}) {
          const ql::Option::Type type = call ? ql::Option::Call : ql::Option::Put;
          const std::string at = where(s, days, v, call);
          const std::map<std::string, double> market = {
              {"spot", s}, {"rate", kRate}, {"dividend_yield", kYield}, {"volatility", v}};
          auto with = [&](std::initializer_list<std::pair<const std::string, double>> more) {
            std::map<std::string, double> all = market;
            all.insert(more);
            return all;
          };
          {
            ql::VanillaOption o(ql::ext::make_shared<ql::PlainVanillaPayoff>(type, 100),
                                m.expiry(days));
            o.setPricingEngine(ql::ext::make_shared<ql::AnalyticEuropeanEngine>(m.process));
            european.see(zelt_price("black_scholes", with({{"strike", 100}, {"maturity", t}}),
                                    {{"is_call", call}}),
                         o.NPV(), s, at);
          }
          // Barriers on the side the spot has not crossed: down at 80, up at 160.
          for (const auto& [code, kind, level] :
               {std::tuple{5, ql::Barrier::UpIn, 160.0}, std::tuple{6, ql::Barrier::UpOut, 160.0},
                std::tuple{7, ql::Barrier::DownIn, 80.0},
                std::tuple{8, ql::Barrier::DownOut, 80.0}}) {
            if ((code <= 6 && s >= level) || (code >= 7 && s <= level)) continue;
            for (const double k : {90.0, 100.0, 120.0}) {
              ql::BarrierOption o(kind, level, 0.0,
                                  ql::ext::make_shared<ql::PlainVanillaPayoff>(type, k),
                                  m.expiry(days));
              o.setPricingEngine(ql::ext::make_shared<ql::AnalyticBarrierEngine>(m.process));
              barrier.see(
                  zelt_price("barrier", with({{"strike", k}, {"maturity", t}, {"barrier", level}}),
                             {{"barrier_type", code}, {"is_call", call}}),
                  o.NPV(), s,
                  at + ", barrier type " + std::to_string(code) + ", K " + std::to_string(k));
            }
          }
          // Options on a call or put struck at 100, expiring a year after the compound.
          for (const bool on_call : {true, false}) {
            ql::CompoundOption o(ql::ext::make_shared<ql::PlainVanillaPayoff>(type, 4),
                                 m.expiry(days),
                                 ql::ext::make_shared<ql::PlainVanillaPayoff>(
                                     on_call ? ql::Option::Call : ql::Option::Put, 100),
                                 m.expiry(days + 365));
            o.setPricingEngine(ql::ext::make_shared<ql::AnalyticCompoundOptionEngine>(m.process));
            compound.see(zelt_price("compound",
                                    with({{"compound_strike", 4},
                                          {"underlying_strike", 100},
                                          {"compound_maturity", t},
                                          {"underlying_maturity", (days + 365) / 365.0}}),
                                    {{"underlying_kind", on_call ? 12 : 13}, {"is_call", call}}),
                         o.NPV(), s, at + (on_call ? " on a call" : " on a put"));
          }
          {
            // Floating strike: the call's strike is the minimum so far, the put's the maximum.
            const double minimum = s * 0.9;
            const double maximum = s * 1.1;
            ql::ContinuousFloatingLookbackOption o(
                call ? minimum : maximum, ql::ext::make_shared<ql::FloatingTypePayoff>(type),
                m.expiry(days));
            o.setPricingEngine(
                ql::ext::make_shared<ql::AnalyticContinuousFloatingLookbackEngine>(m.process));
            lookback.see(zelt_price("lookback",
                                    with({{"maturity", t},
                                          {"maximum_so_far", maximum},
                                          {"minimum_so_far", minimum}}),
                                    {{"is_call", call}}),
                         o.NPV(), s, at);
          }
          if (call) {
            const int choice = days / 2;
            ql::SimpleChooserOption o(m.today + choice, 100, m.expiry(days));
            o.setPricingEngine(ql::ext::make_shared<ql::AnalyticSimpleChooserEngine>(m.process));
            chooser.see(
                zelt_price(
                    "chooser",
                    with({{"strike", 100}, {"maturity", t}, {"choice_time", choice / 365.0}}), {}),
                o.NPV(), s, at + ", choice at day " + std::to_string(choice));
          }
          for (const bool cash : {true, false}) {
            ql::ext::shared_ptr<ql::StrikedTypePayoff> payoff;
            if (cash) {
              payoff = ql::ext::make_shared<ql::CashOrNothingPayoff>(type, 100, 10);
            } else {
              payoff = ql::ext::make_shared<ql::AssetOrNothingPayoff>(type, 100);
            }
            ql::VanillaOption o(payoff, m.expiry(days));
            o.setPricingEngine(ql::ext::make_shared<ql::AnalyticEuropeanEngine>(m.process));
            binary.see(
                zelt_price("binary", with({{"strike", 100}, {"maturity", t}, {"cash_amount", 10}}),
                           {{"binary_kind", cash ? 9 : 10}, {"is_call", call}}),
                o.NPV(), s, at + (cash ? " cash" : " asset"));
          }
        }
      }
    }
  }
  bool ok = true;
  std::printf("exact mode against QuantLib %s, largest relative difference (bound %.0e):\n",
              QL_VERSION, kBound);
  for (const Worst* w : {&european, &barrier, &compound, &lookback, &chooser, &binary}) {
    std::printf("  %-14s %4d rows  %.3g%s  at %s\n", w->product, w->rows, w->error,
                w->held ? "" : " (not held)", w->at.c_str());
    ok = ok && (!w->held || w->error <= kBound);
  }
  return check && !ok ? 1 : 0;
}
