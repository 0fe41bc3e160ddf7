/*
 * Builds quotes, runs the bootstrap under test, and prices the same quotes a second way to check
 * it. The builders and the file reader yield quote rows, which bootstrap turns into curve knots,
 * residuals and a status. engine_repricing_errors then takes those knots, sorts the quotes into
 * groups by engine function, prices each group in one call and scatters the misses back into quote
 * order. Nothing is shared between calls, so tests may run bootstrap on several threads.
 */
#include "curves_test_support.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zelt_engine.h"

namespace curves_test {

zelt_curves_quote deposit(double t, double q) {
  return {ZELT_CURVES_DEPOSIT, 0.0, t, q, 0, 0.0, 0};
}
zelt_curves_quote fra(double start, double t, double q) {
  return {ZELT_CURVES_FRA, start, t, q, 0, 0.0, 0};
}
zelt_curves_quote swap(double t, double q, int32_t frequency, double start) {
  return {ZELT_CURVES_SWAP, start, t, q, frequency, 0.0, 0};
}
zelt_curves_quote bond(double t, double price, double coupon, int32_t frequency, int32_t dirty) {
  return {ZELT_CURVES_BOND, 0.0, t, price, frequency, coupon, dirty};
}
zelt_curves_quote zero(double t, double q) { return {ZELT_CURVES_ZERO, 0.0, t, q, 0, 0.0, 0}; }

// The steps apply per position in the list, not per year: with s0 0.036 and sstep 0.0007 the
// 40-year swap, at k = 14, is quoted 0.0458. Maturities must keep rising across both lists,
// because the bootstrap rejects rows out of order.
std::vector<zelt_curves_quote> deposits_and_swaps(double d0, double dstep, double s0,
                                                  double sstep) {
  std::vector<zelt_curves_quote> q;
  const double months[] = {1, 2, 3, 6, 9, 12};
  for (int k = 0; k < 6; ++k) q.push_back(deposit(months[k] / 12.0, d0 + k * dstep));
  const double years[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40};
  for (int k = 0; k < 15; ++k) q.push_back(swap(years[k], s0 + k * sstep));
  return q;
}

// A failed bootstrap is returned in status and error, not thrown, so that tests can examine
// failures too.
Bootstrapped bootstrap(const std::vector<zelt_curves_quote>& q, int32_t today, bool jacobian) {
  Bootstrapped b;
  const size_t n = q.size();
  b.times.assign(n, 0.0);
  b.rates.assign(n, 0.0);
  b.residuals.assign(n, 0.0);
  // Sized n by n only on request; otherwise the vector stays empty and a null pointer is passed
  // below.
  if (jacobian) b.jacobian.assign(n * n, 0.0);
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = today;
  char error[1024];
  b.status = zelt_curves_bootstrap(
      q.data(), static_cast<int64_t>(n), &o, b.times.data(), b.rates.data(), b.residuals.data(),
      jacobian ? b.jacobian.data() : nullptr, &b.result, error, sizeof error);
  b.error = error;
  return b;
}

namespace {

// One engine function over rows of the quotes, each row with its own columns.
struct Rows {
  std::vector<double> maturity, start, rate, principal;
  std::vector<int32_t> frequency, dirty;
  // Index of the quote each row came from; its length is also the row count that price uses.
  std::vector<size_t> quote;
};

std::vector<double> price(const char* function, const Rows& r, const std::vector<double>& xy,
                          int32_t today, bool swap) {
  const int64_t n = static_cast<int64_t>(r.quote.size());
  std::vector<double> out(static_cast<size_t>(n));
  // A quote set without swaps or bonds leaves some groups empty, and these never reach the engine.
  if (n == 0) return out;
  std::vector<zelt_column> c;
  if (swap) {
    c = {{"swap_start", r.start.data(), nullptr, n},
         {"swap_maturity", r.maturity.data(), nullptr, n},
         {"fixed_rate", r.rate.data(), nullptr, n},
         {"principal", r.principal.data(), nullptr, n},
         {"frequency", nullptr, r.frequency.data(), n}};
  } else {
    c = {{"bond_maturity", r.maturity.data(), nullptr, n},
         {"coupon_rate", r.rate.data(), nullptr, n},
         {"principal", r.principal.data(), nullptr, n},
         {"frequency", nullptr, r.frequency.data(), n}};
    // Only groups that fill dirty send this column; the clean group leaves it empty.
    if (!r.dirty.empty()) c.push_back({"dirty_price_flag", nullptr, r.dirty.data(), n});
  }
  const zelt_table t{"zero_curve", xy.data(), static_cast<int64_t>(xy.size() / 2), nullptr};
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = today;
  std::vector<int32_t> st(static_cast<size_t>(n));
  double* res[] = {out.data()};
  char error[256];
  const int32_t s = zelt_engine_price(function, n, c.data(), static_cast<int32_t>(c.size()), &t, 1,
                                      &o, res, 1, st.data(), error, sizeof error);
  if (s != 0) throw std::runtime_error(std::string("engine: ") + error);
  // One failed row throws, so its output can never be mistaken for a price.
  for (int32_t v : st)
    if (v != 0)
      throw std::runtime_error(std::string(function) + ": row status " + std::to_string(v));
  return out;
}

// Whole days, halves rounded up: 0.25 years is 91.25 and gives 91, 0.5 years is 182.5 and gives
// 183.
double days(double t) { return std::floor(365.0 * t + 0.5); }

}  // namespace

std::vector<double> engine_repricing_errors(const std::vector<zelt_curves_quote>& q,
                                            const std::vector<double>& times,
                                            const std::vector<double>& rates, int32_t today) {
  std::vector<double> xy;
  for (size_t k = 0; k < times.size(); ++k) xy.insert(xy.end(), {times[k], rates[k]});
  Rows swaps, clean, dirty, zeros;  // zeros: discount factors, one row per day needed
  constexpr double kSwapPrincipal = 1e6;
  for (size_t i = 0; i < q.size(); ++i) {
    const zelt_curves_quote& x = q[i];
    // A bond with no coupon and principal 1 is worth the discount factor at its maturity.
    auto zero_bond = [&](double t) {
      zeros.maturity.push_back(t);
      zeros.rate.push_back(0.0);
      zeros.principal.push_back(1.0);
      zeros.frequency.push_back(1);
      zeros.dirty.push_back(1);
      zeros.quote.push_back(i);
    };
    switch (x.instrument) {
      case ZELT_CURVES_SWAP:
        swaps.start.push_back(x.start);
        swaps.maturity.push_back(x.maturity);
        swaps.rate.push_back(x.quote);
        swaps.principal.push_back(kSwapPrincipal);
        swaps.frequency.push_back(x.frequency);
        swaps.quote.push_back(i);
        break;
      case ZELT_CURVES_BOND: {
        Rows& r = x.dirty == 1 ? dirty : clean;
        r.maturity.push_back(x.maturity);
        r.rate.push_back(x.coupon);
        r.principal.push_back(100.0);
        r.frequency.push_back(x.frequency);
        if (x.dirty == 1) r.dirty.push_back(1);
        r.quote.push_back(i);
        break;
      }
      case ZELT_CURVES_FRA:
        // Start first, then maturity: the loop over df relies on these two rows being adjacent and
        // in this order.
        zero_bond(x.start);
        zero_bond(x.maturity);
        break;
      default: zero_bond(x.maturity); break;
    }
  }
  // A quote that no formula below covers stays NaN, which fails any tolerance check.
  std::vector<double> err(q.size(), NAN);
  const std::vector<double> sv = price("swap", swaps, xy, today, true);
  // A swap quoted at its fair rate is worth zero, so its value per unit of principal is itself the
  // error.
  for (size_t k = 0; k < sv.size(); ++k) err[swaps.quote[k]] = sv[k] / kSwapPrincipal;
  const std::vector<double> cv = price("bond_price", clean, xy, today, false);
  for (size_t k = 0; k < cv.size(); ++k) err[clean.quote[k]] = cv[k] - q[clean.quote[k]].quote;
  const std::vector<double> dv = price("bond_price2", dirty, xy, today, false);
  for (size_t k = 0; k < dv.size(); ++k) err[dirty.quote[k]] = dv[k] - q[dirty.quote[k]].quote;
  const std::vector<double> df = price("bond_price2", zeros, xy, today, false);
  for (size_t k = 0; k < df.size(); ++k) {
    const zelt_curves_quote& x = q[zeros.quote[k]];
    const double tau = days(x.maturity) / 365.0;
    // Inverts 1 / df = 1 + rate * tau. For 0.25 years tau is 91 / 365, so a df of 0.9923 implies
    // about 0.03112, a miss of 0.00012 against a quote of 0.031.
    if (x.instrument == ZELT_CURVES_DEPOSIT) err[zeros.quote[k]] = (1 / df[k] - 1) / tau - x.quote;
    if (x.instrument == ZELT_CURVES_ZERO) err[zeros.quote[k]] = -std::log(df[k]) / tau - x.quote;
    if (x.instrument == ZELT_CURVES_FRA) {
      const double period = (days(x.maturity) - days(x.start)) / 365.0;
      // For a fra from 0.5 to 0.75 the period is (274 - 183) / 365, with df[k] at the start and
      // df[k + 1] at the end.
      err[zeros.quote[k]] = (df[k] / df[k + 1] - 1) / period - x.quote;
      // Skips the maturity row, already used; otherwise it would be read as the start of another
      // fra.
      ++k;
    }
  }
  return err;
}

std::vector<zelt_curves_quote> read_quotes_file(const std::string& path, std::string& header) {
  std::ifstream in(path);
  std::getline(in, header);
  std::vector<zelt_curves_quote> q;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cell;
    std::stringstream s(line);
    std::string c;
    while (std::getline(s, c, ',')) cell.push_back(c);
    // Rows may leave off trailing cells; the padding makes them empty, and num reads empty as 0.
    cell.resize(7);
    auto num = [&](int k) { return cell[k].empty() ? 0.0 : std::stod(cell[k]); };
    // The file's column order differs from the struct's: start is cell 4 but comes second here.
    q.push_back({zelt_curves_instrument_code(cell[0].c_str()), num(4), num(1), num(2),
                 static_cast<int32_t>(num(3)), num(5), static_cast<int32_t>(num(6))});
  }
  return q;
}

}  // namespace curves_test
