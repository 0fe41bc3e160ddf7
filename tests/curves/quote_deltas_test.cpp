// Risk per quoted instrument: the chain rule through the bootstrap's Jacobian against
// re-bootstrapping with each quote bumped by +-1bp (central difference), and the deltas' sum
// against a 1bp rise of every quote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curves_test_support.h"
#include "zelt_curves.h"
#include "zelt_engine.h"

using namespace curves_test;

namespace {

constexpr int32_t kToday = 20270131;

std::vector<zelt_curves_quote> quotes() {
  return {deposit(0.25, 0.031),          deposit(0.5, 0.032), fra(0.5, 1.0, 0.034), swap(2, 0.036),
          bond(3.3, 101.25, 0.04, 2, 0), swap(5, 0.039, 4),   zero(6, 0.041),       swap(10, 0.043),
          bond(12.5, 97.0, 0.04, 2, 1),  swap(20, 0.045, 1)};
}

// A book of swaps of one function: spot and forward-start, receiver and payer.
struct Book {
  std::vector<double> start = {0.0, 0.0, 1.5, -0.3, 0.0};
  std::vector<double> maturity = {0.75, 4.2, 9.0, 14.7, 19.0};
  std::vector<double> rate = {0.03, 0.04, 0.042, 0.05, 0.044};
  std::vector<double> principal = {1e6, -2e6, 1e6, 5e5, 1e6};
  std::vector<int32_t> frequency = {4, 2, 2, 1, 12};
  int64_t n() const { return static_cast<int64_t>(start.size()); }
  std::vector<zelt_column> columns() const {
    return {{"swap_start", start.data(), nullptr, n()},
            {"swap_maturity", maturity.data(), nullptr, n()},
            {"fixed_rate", rate.data(), nullptr, n()},
            {"principal", principal.data(), nullptr, n()},
            {"frequency", nullptr, frequency.data(), n()}};
  }
};

// The book's values off the curve bootstrapped from q.
std::vector<double> book_values(const Book& book, const std::vector<zelt_curves_quote>& q) {
  const Bootstrapped b = bootstrap(q, kToday);
  EXPECT_EQ(b.status, ZELT_CURVES_OK) << b.error;
  std::vector<double> xy;
  for (size_t k = 0; k < b.times.size(); ++k) xy.insert(xy.end(), {b.times[k], b.rates[k]});
  const zelt_table t{"zero_curve", xy.data(), static_cast<int64_t>(b.times.size()), nullptr};
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kToday;
  std::vector<double> v(static_cast<size_t>(book.n()));
  std::vector<int32_t> st(v.size());
  double* res[] = {v.data()};
  const std::vector<zelt_column> c = book.columns();
  EXPECT_EQ(
      zelt_engine_price("swap", book.n(), c.data(), 5, &t, 1, &o, res, 1, st.data(), nullptr, 0),
      0);
  return v;
}

// A quote's basis point: 1e-4 of a rate, 0.01 of a bond's price per 100.
double basis_point(const zelt_curves_quote& q) {
  return q.instrument == ZELT_CURVES_BOND ? 0.01 : 1e-4;
}

}  // namespace

TEST(QuoteDeltas, MatchReBootstrappingAndSumToTheParallelShift) {
  const std::vector<zelt_curves_quote> q = quotes();
  const size_t nq = q.size();
  const Book book;
  const size_t n = static_cast<size_t>(book.n());
  const std::vector<zelt_column> c = book.columns();
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kToday;
  std::vector<double> deltas(n * nq), values(n);
  std::vector<int32_t> st(n);
  char error[512];
  ASSERT_EQ(zelt_curves_quote_deltas(q.data(), static_cast<int64_t>(nq), "swap", book.n(), c.data(),
                                     5, nullptr, 0, &o, deltas.data(), values.data(), st.data(),
                                     nullptr, error, sizeof error),
            ZELT_CURVES_OK)
      << error;
  const std::vector<double> base = book_values(book, q);

  // Central differences of re-bootstrapped books: error of third order in the bump, a few 1e-6
  // of the largest delta for these maturities.
  std::vector<double> parallel_up = [&] {
    std::vector<zelt_curves_quote> up = q, down = q;
    for (size_t j = 0; j < nq; ++j)
      up[j].quote += basis_point(q[j]), down[j].quote -= basis_point(q[j]);
    const std::vector<double> vu = book_values(book, up), vd = book_values(book, down);
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = (vu[i] - vd[i]) / 2;
    return d;
  }();
  for (size_t j = 0; j < nq; ++j) {
    std::vector<zelt_curves_quote> up = q, down = q;
    up[j].quote += basis_point(q[j]);
    down[j].quote -= basis_point(q[j]);
    const std::vector<double> vu = book_values(book, up), vd = book_values(book, down);
    for (size_t i = 0; i < n; ++i) {
      const double fd = (vu[i] - vd[i]) / 2;
      const double tol = 1e-5 * std::fabs(parallel_up[i]) + 1e-6;
      EXPECT_NEAR(deltas[i * nq + j], fd, tol)
          << "book row " << i << ", quote " << j << " ("
          << zelt_curves_instrument_name(q[j].instrument) << " " << q[j].maturity << "y)";
    }
  }
  for (size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (size_t j = 0; j < nq; ++j) sum += deltas[i * nq + j];
    EXPECT_NEAR(sum, parallel_up[i], 1e-5 * std::fabs(parallel_up[i]) + 1e-6) << "book row " << i;
    EXPECT_EQ(values[i], base[i]) << "book row " << i;
    EXPECT_EQ(st[i], 0) << "book row " << i;
    // Quotes whose knots lie past the instrument's last payment carry no risk of it.
    for (size_t j = 0; j < nq; ++j)
      if (q[j].maturity > book.maturity[i] + 6.0) {
        EXPECT_NEAR(deltas[i * nq + j], 0.0, 1e-9) << "book row " << i << ", quote " << j;
      }
  }
}

// The Jacobian: a zero quote moves its own knot one for one and no other knot before it.
TEST(QuoteDeltas, JacobianOfAZeroQuoteIsItsOwnKnot) {
  const std::vector<zelt_curves_quote> q = quotes();
  const size_t nq = q.size();
  const Bootstrapped b = bootstrap(q, kToday, true);
  ASSERT_EQ(b.status, ZELT_CURVES_OK) << b.error;
  const size_t z = 6;  // zero(6, 0.041)
  for (size_t k = 0; k < nq; ++k) {
    if (k < z) {
      EXPECT_EQ(b.jacobian[k * nq + z], 0.0) << k;
    } else if (k == z) {
      EXPECT_NEAR(b.jacobian[k * nq + z], 1.0, 1e-9);
    }
    for (size_t j = k + 1; j < nq; ++j) EXPECT_EQ(b.jacobian[k * nq + j], 0.0) << k << "," << j;
  }
}

TEST(QuoteDeltas, RefusesACurveOfItsOwn) {
  const std::vector<zelt_curves_quote> q = quotes();
  const Book book;
  const std::vector<zelt_column> c = book.columns();
  const double xy[] = {1, 0.03};
  const zelt_table t{"zero_curve", xy, 1, nullptr};
  std::vector<double> deltas(book.n() * q.size());
  std::vector<int32_t> st(book.n());
  char error[256];
  EXPECT_EQ(zelt_curves_quote_deltas(q.data(), static_cast<int64_t>(q.size()), "swap", book.n(),
                                     c.data(), 5, &t, 1, nullptr, deltas.data(), nullptr, st.data(),
                                     nullptr, error, sizeof error),
            ZELT_CURVES_BAD_REQUEST);
  EXPECT_NE(std::string(error).find("zero_curve"), std::string::npos) << error;
}
