// The bootstrap as a host sees it (zelt_curves.h over the real engine): every quote of a table
// of quote sets reprices through the engine's swap, bond_price and bond_price2 batches on the
// bootstrapped curve, on several valuation dates; the failures each name their row; the
// example quotes file bootstraps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "curves_test_support.h"
#include "zelt_curves.h"

using namespace curves_test;

namespace {

// Valuation dates: an ordinary day, a month's end (payment dates step back to shorter months),
// a leap day, a year's end.
constexpr int32_t kDates[] = {20270105, 20270131, 20280229, 20261231};

// Deposits, fras, spot and forward-start swaps of every frequency, clean and dirty bonds with
// stubs (maturities off the coupon dates), a zero rate given directly.
std::vector<zelt_curves_quote> mixed() {
  return {deposit(0.25, 0.031),    deposit(0.5, 0.032), fra(0.5, 0.75, 0.0335),
          fra(0.75, 1.0, 0.0345),  swap(2, 0.036),      bond(3.3, 101.25, 0.04, 2, 0),
          swap(5, 0.039, 4),       zero(6, 0.041),      bond(7.25, 106.5, 0.05, 1, 1),
          swap(10, 0.043, 2, 2.0), swap(15, 0.044, 12), swap(20, 0.045, 1)};
}

struct QuoteSet {
  const char* name;
  std::vector<zelt_curves_quote> quotes;
};

std::vector<QuoteSet> quote_sets() {
  return {
      {"short: deposits and fras",
       {deposit(1 / 52.0, 0.030), deposit(1 / 12.0, 0.031), deposit(0.25, 0.032),
        fra(0.25, 0.5, 0.034), fra(0.5, 0.75, 0.035), fra(0.75, 1.0, 0.036)}},
      {"long, rising", deposits_and_swaps(0.030, 0.001, 0.036, 0.0007)},
      {"long, flat", deposits_and_swaps(0.04, 0.0, 0.04, 0.0)},
      {"long, inverted", deposits_and_swaps(0.055, -0.0005, 0.050, -0.001)},
      {"long, negative", deposits_and_swaps(-0.006, 0.0002, -0.004, 0.0005)},
      {"mixed instruments", mixed()},
  };
}

}  // namespace

// Identity: each quote priced off its bootstrapped curve by the engine's own functions gives
// the quote back, to 1e-12 (a swap's value relative to its principal, a bond's price per 100).
TEST(Bootstrap, EveryQuoteRepricesThroughTheEngineOnEveryDate) {
  constexpr double kTolerance = 1e-12;
  for (const QuoteSet& set : quote_sets())
    for (int32_t today : kDates) {
      const Bootstrapped b = bootstrap(set.quotes, today);
      ASSERT_EQ(b.status, ZELT_CURVES_OK) << set.name << " on " << today << ": " << b.error;
      const std::vector<double> err = engine_repricing_errors(set.quotes, b.times, b.rates, today);
      for (size_t i = 0; i < err.size(); ++i) {
        const zelt_curves_quote& q = set.quotes[i];
        EXPECT_LE(std::fabs(err[i]), kTolerance)
            << set.name << " on " << today << ", row " << i << " ("
            << zelt_curves_instrument_name(q.instrument) << " " << q.maturity << "y, quote "
            << q.quote << "): engine error " << err[i] << ", knot " << b.times[i] << "y rate "
            << b.rates[i];
        // The library's own residual is the same repricing, to rounding.
        EXPECT_NEAR(b.residuals[i], err[i], 1e-13) << set.name << " row " << i;
        // The knot lies at the last payment day (to an ulp, which the day number absorbs).
        EXPECT_NEAR(b.times[i] * 365.0, std::floor(365.0 * q.maturity + 0.5), 1e-11)
            << set.name << " row " << i;
      }
    }
}

// Round trip: a curve's own zero rates, quoted as zero instruments, come back as the curve;
// its discount factors quoted as deposit rates come back too.
TEST(Bootstrap, ZeroAndDepositQuotesOfACurveGiveTheCurveBack) {
  const double days[] = {30, 91, 182, 365, 730, 1826, 3652};
  const double z[] = {0.021, 0.024, 0.026, 0.03, 0.033, 0.037, 0.04};
  std::vector<zelt_curves_quote> zeros, deposits;
  for (int k = 0; k < 7; ++k) {
    const double t = days[k] / 365.0;
    zeros.push_back(zero(t, z[k]));
    deposits.push_back(deposit(t, std::expm1(z[k] * t) / t));
  }
  for (const auto* q : {&zeros, &deposits}) {
    const Bootstrapped b = bootstrap(*q, kDates[0]);
    ASSERT_EQ(b.status, ZELT_CURVES_OK) << b.error;
    for (int k = 0; k < 7; ++k) {
      EXPECT_NEAR(b.times[k], days[k] / 365.0, 1e-15) << k;
      EXPECT_NEAR(b.rates[k], z[k], 1e-14) << "knot " << k;
    }
  }
}

namespace {

struct FailureCase {
  const char* what;
  std::vector<zelt_curves_quote> quotes;
  int32_t status;
  int64_t row;
  int64_t solved;  // knots solved before the failure (0 when the checks, which come first, fail)
  std::vector<std::string> says;  // every piece must be in the message
};

std::vector<FailureCase> failure_cases() {
  const double nan = std::nan("");
  return {
      {"a deposit rate in percent",
       {deposit(0.25, 0.031), deposit(0.5, 4.85)},
       ZELT_CURVES_UNREACHABLE,
       1,
       1,
       {"row 1 (deposit", "quote 4.85", "reaches quotes from", "did you mean 0.0485?"}},
      {"a swap rate in percent",
       {deposit(0.5, 0.03), swap(2, 0.035), swap(5, 3.9)},
       ZELT_CURVES_UNREACHABLE,
       2,
       2,
       {"row 2 (swap", "no zero rate from -0.5 to 2", "did you mean 0.039?"}},
      {"a bond price per unit of principal",
       {deposit(0.5, 0.03), bond(3, 0.995, 0.04, 2, 0)},
       ZELT_CURVES_UNREACHABLE,
       1,
       1,
       {"row 1 (bond", "per 100 of principal: did you mean 99.5?"}},
      {"maturities out of order",
       {deposit(0.5, 0.03), swap(3, 0.035), swap(2, 0.034)},
       ZELT_CURVES_BAD_ORDER,
       2,
       0,
       {"row 2 (swap, maturity 2", "out of order", "row 1's"}},
      {"two instruments on one knot",
       {deposit(1, 0.03), swap(1, 0.031, 1)},
       ZELT_CURVES_BAD_ORDER,
       1,
       0,
       {"row 1 (swap", "as row 0's does: two instruments on one knot"}},
      {"a negative time",
       {deposit(0.5, 0.03), swap(-2, 0.03)},
       ZELT_CURVES_BAD_QUOTE,
       1,
       0,
       {"row 1 (swap", "maturity is negative"}},
      {"a quote that is not a number",
       {deposit(0.5, 0.03), swap(2, nan)},
       ZELT_CURVES_BAD_QUOTE,
       1,
       0,
       {"row 1 (swap", "quote is not a finite number"}},
      {"a frequency of 3",
       {swap(2, 0.03, 3)},
       ZELT_CURVES_BAD_QUOTE,
       0,
       0,
       {"row 0 (swap", "frequency must be 1, 2, 4 or 12 (got 3)"}},
      {"a fra that ends before it starts",
       {deposit(0.5, 0.03), fra(1.0, 0.75, 0.03)},
       ZELT_CURVES_BAD_QUOTE,
       1,
       0,
       {"row 1 (fra", "not before the maturity"}},
      {"a fra from today",
       {fra(0.0, 0.5, 0.03)},
       ZELT_CURVES_BAD_QUOTE,
       0,
       0,
       {"row 0 (fra", "must start after the valuation date", "quote a deposit instead"}},
      {"an unknown instrument",
       {{9, 0.0, 1.0, 0.03, 0, 0.0, 0}},
       ZELT_CURVES_BAD_QUOTE,
       0,
       0,
       {"row 0", "unknown instrument code 9"}},
      {"a swap with no payment",
       {deposit(0.5, 0.03), swap(0.6, 0.03, 1, 0.5)},
       ZELT_CURVES_BAD_QUOTE,
       1,
       1,
       {"row 1 (swap", "does not depend on the zero rate"}},
  };
}

}  // namespace

TEST(Bootstrap, EachFailureNamesItsRowAndCause) {
  for (const FailureCase& c : failure_cases()) {
    const Bootstrapped b = bootstrap(c.quotes, kDates[0]);
    EXPECT_EQ(b.status, c.status) << c.what << ": " << b.error;
    EXPECT_EQ(b.result.failed_row, c.row) << c.what << ": " << b.error;
    for (const std::string& s : c.says)
      EXPECT_NE(b.error.find(s), std::string::npos)
          << c.what << ": message lacks \"" << s << "\": " << b.error;
    // Knots solved before the failure stay, the rest are NaN.
    for (size_t k = 0; k < c.quotes.size(); ++k)
      EXPECT_EQ(std::isnan(b.rates[k]), static_cast<int64_t>(k) >= c.solved)
          << c.what << " knot " << k;
  }
}

// An unreachable quote reports the range the curve so far reaches, and that range holds the
// quote that was meant.
TEST(Bootstrap, UnreachableQuoteGivesTheReachableRange) {
  const Bootstrapped b = bootstrap({deposit(0.5, 0.03), swap(2, 0.035), swap(5, 3.9)}, kDates[0]);
  ASSERT_EQ(b.status, ZELT_CURVES_UNREACHABLE) << b.error;
  EXPECT_LT(b.result.reach_low, 0.039) << b.error;
  EXPECT_GT(b.result.reach_high, 0.039) << b.error;
  EXPECT_LT(b.result.reach_high, 3.9) << b.error;
}

namespace {
void collect(void* context, int64_t row, int32_t severity, const char* text) {
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(std::to_string(row) + "/" + std::to_string(severity) + ": " + text);
}
}  // namespace

// A rate above 1 that a zero rate can still match is priced, with a warning naming the row.
TEST(Bootstrap, RateAboveOneIsWarnedAbout) {
  const std::vector<zelt_curves_quote> q = {deposit(0.5, 0.03), deposit(1, 1.5)};
  std::vector<std::string> seen;
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kDates[0];
  o.on_message = collect;
  o.message_context = &seen;
  double t[2], r[2];
  char error[512];
  EXPECT_EQ(
      zelt_curves_bootstrap(q.data(), 2, &o, t, r, nullptr, nullptr, nullptr, error, sizeof error),
      ZELT_CURVES_OK)
      << error;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("1/1: row 1 (deposit"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("did you mean 0.015?"), std::string::npos) << seen[0];
}

TEST(Bootstrap, BadCallsAreRefused) {
  const zelt_curves_quote q = deposit(1, 0.03);
  double t, r;
  char error[256];
  EXPECT_EQ(zelt_curves_bootstrap(nullptr, 1, nullptr, &t, &r, nullptr, nullptr, nullptr, error,
                                  sizeof error),
            ZELT_CURVES_BAD_REQUEST);
  EXPECT_EQ(
      zelt_curves_bootstrap(&q, 0, nullptr, &t, &r, nullptr, nullptr, nullptr, error, sizeof error),
      ZELT_CURVES_BAD_REQUEST);
  EXPECT_EQ(zelt_curves_bootstrap(&q, 1, nullptr, nullptr, &r, nullptr, nullptr, nullptr, error,
                                  sizeof error),
            ZELT_CURVES_BAD_REQUEST);
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = 20270230;  // not a date: the engine's call error is passed on
  EXPECT_EQ(
      zelt_curves_bootstrap(&q, 1, &o, &t, &r, nullptr, nullptr, nullptr, error, sizeof error),
      ZELT_ENGINE_BAD_DATE)
      << error;
}

TEST(Bootstrap, InstrumentWordsRoundTrip) {
  for (int32_t code = ZELT_CURVES_DEPOSIT; code <= ZELT_CURVES_ZERO; ++code)
    EXPECT_EQ(zelt_curves_instrument_code(zelt_curves_instrument_name(code)), code) << code;
  EXPECT_EQ(zelt_curves_instrument_code("Swap"), ZELT_CURVES_SWAP);
  EXPECT_EQ(zelt_curves_instrument_code("swaps"), 0);
  EXPECT_EQ(zelt_curves_instrument_name(0), nullptr);
}

TEST(Bootstrap, ExampleQuotesFileBootstraps) {
  std::string header;
  const std::vector<zelt_curves_quote> q =
      read_quotes_file(ZELT_EXAMPLES_DIR "/quotes.csv", header);
  EXPECT_EQ(header, "instrument,maturity,quote,frequency,start,coupon,dirty");
  ASSERT_GE(q.size(), 10u);
  const Bootstrapped b = bootstrap(q, kDates[0]);
  ASSERT_EQ(b.status, ZELT_CURVES_OK) << b.error;
  const std::vector<double> err = engine_repricing_errors(q, b.times, b.rates, kDates[0]);
  for (size_t i = 0; i < q.size(); ++i) EXPECT_LE(std::fabs(err[i]), 1e-12) << "row " << i;
}

// Repricing off a given curve: the bootstrap's own residuals, for the rows in any order; a
// curve from elsewhere (one flat rate) gives each quote's miss, and a bad row is still named.
TEST(Reprice, GivesTheResidualsOfAnyCurveInAnyOrder) {
  const std::vector<zelt_curves_quote> q = mixed();
  const Bootstrapped b = bootstrap(q, kDates[1]);
  ASSERT_EQ(b.status, ZELT_CURVES_OK) << b.error;
  const std::vector<zelt_curves_quote> reversed(q.rbegin(), q.rend());
  const int64_t n = static_cast<int64_t>(q.size());
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kDates[1];
  std::vector<double> res(q.size());
  char error[512];
  ASSERT_EQ(zelt_curves_reprice(reversed.data(), n, &o, b.times.data(), b.rates.data(), n,
                                res.data(), error, sizeof error),
            ZELT_CURVES_OK)
      << error;
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(res[i], b.residuals[n - 1 - i]) << "row " << i;

  const double t = 1, flat = 0.04;
  ASSERT_EQ(zelt_curves_reprice(q.data(), n, &o, &t, &flat, 1, res.data(), error, sizeof error),
            ZELT_CURVES_OK)
      << error;
  const std::vector<double> err = engine_repricing_errors(q, {t}, {flat}, kDates[1]);
  for (int64_t i = 0; i < n; ++i) EXPECT_NEAR(res[i], err[i], 1e-13) << "row " << i;

  std::vector<zelt_curves_quote> bad = q;
  bad[3].frequency = 0, bad[3].instrument = ZELT_CURVES_SWAP;
  EXPECT_EQ(zelt_curves_reprice(bad.data(), n, &o, &t, &flat, 1, res.data(), error, sizeof error),
            ZELT_CURVES_BAD_QUOTE);
  EXPECT_NE(std::string(error).find("row 3 (swap"), std::string::npos) << error;
}

// Forward rates off a flat continuously compounded curve r: the simple rate over tau days is
// (exp(r tau / 365) - 1) / (tau / 365), from the first day as from any later one.
TEST(ForwardRates, OffAFlatCurveAreTheSimpleRateOfItsPeriod) {
  const double t = 1, r = 0.04;
  const std::vector<double> starts = {0, 0.5, 1, 9.75}, ends = {0.25, 1, 1.5, 10};
  std::vector<double> f(4);
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kDates[2];
  char error[256];
  ASSERT_EQ(zelt_curves_forward_rates(&t, &r, 1, &o, starts.data(), ends.data(), 4, f.data(), error,
                                      sizeof error),
            ZELT_CURVES_OK)
      << error;
  for (size_t k = 0; k < 4; ++k) {
    const double tau =
        (std::floor(365 * ends[k] + 0.5) - std::floor(365 * starts[k] + 0.5)) / 365.0;
    EXPECT_NEAR(f[k], std::expm1(r * tau) / tau, 1e-14) << starts[k] << " to " << ends[k];
  }
  const double backwards_start = 2, backwards_end = 1;
  EXPECT_EQ(zelt_curves_forward_rates(&t, &r, 1, &o, &backwards_start, &backwards_end, 1, f.data(),
                                      error, sizeof error),
            ZELT_CURVES_BAD_QUOTE);
  EXPECT_NE(std::string(error).find("row 0 (fra"), std::string::npos) << error;
}

// Nothing is kept between calls: bootstraps on several threads at once, and again after, give
// the same bits.
TEST(Bootstrap, CallsOnSeveralThreadsAtOnceDoNotInteract) {
  const std::vector<zelt_curves_quote> q = mixed();
  const Bootstrapped first = bootstrap(q, kDates[0]);
  ASSERT_EQ(first.status, ZELT_CURVES_OK) << first.error;
  std::vector<Bootstrapped> got(6);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < got.size(); ++k)
    threads.emplace_back([&, k] { got[k] = bootstrap(q, kDates[0], k % 2 == 1); });
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].status, ZELT_CURVES_OK) << got[k].error;
    for (size_t i = 0; i < q.size(); ++i) {
      EXPECT_EQ(got[k].rates[i], first.rates[i]) << "thread " << k << " knot " << i;
      EXPECT_EQ(got[k].residuals[i], first.residuals[i]) << "thread " << k << " row " << i;
    }
  }
}
