// Risk per quoted instrument: the chain rule through the bootstrap's Jacobian against
// re-bootstrapping with each quote bumped by +-1bp (central difference), and the deltas' sum
// against a 1bp rise of every quote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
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

// A book of one function: its columns as (name, values) with the numbers and the ints apart.
struct Book {
  const char* function;
  std::vector<double> maturity;  // the instruments' last payments, in years
  std::vector<std::pair<const char*, std::vector<double>>> numbers;
  std::vector<std::pair<const char*, std::vector<int32_t>>> ints;
  int64_t n() const { return static_cast<int64_t>(maturity.size()); }
  std::vector<zelt_column> columns() const {
    std::vector<zelt_column> c;
    for (const auto& [name, v] : numbers) c.push_back({name, v.data(), nullptr, n()});
    for (const auto& [name, v] : ints) c.push_back({name, nullptr, v.data(), n()});
    return c;
  }
};

// Swaps spot, forward-start and running, received and paid; bonds clean and dirty with stubs.
std::vector<Book> books() {
  const std::vector<double> swap_ends = {0.75, 4.2, 9.0, 14.7, 19.0};
  const std::vector<double> bond_ends = {1.4, 3.3, 7.9, 12.5, 18.25};
  return {{"swap",
           swap_ends,
           {{"swap_start", {0.0, 0.0, 1.5, -0.3, 0.0}},
            {"swap_maturity", swap_ends},
            {"fixed_rate", {0.03, 0.04, 0.042, 0.05, 0.044}},
            {"principal", {1e6, -2e6, 1e6, 5e5, 1e6}}},
           {{"frequency", {4, 2, 2, 1, 12}}}},
          {"bond_price2",
           bond_ends,
           {{"bond_maturity", bond_ends},
            {"coupon_rate", {0.02, 0.04, 0.05, 0.0, 0.06}},
            {"principal", {100, 1e4, 100, 1e3, 100}}},
           {{"frequency", {1, 2, 4, 1, 12}}, {"dirty_price_flag", {0, 1, 0, 1, 0}}}}};
}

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
  EXPECT_EQ(zelt_engine_price(book.function, book.n(), c.data(), static_cast<int32_t>(c.size()), &t,
                              1, &o, res, 1, st.data(), nullptr, 0),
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
  for (const Book& book : books()) {
    const size_t n = static_cast<size_t>(book.n());
    const std::vector<zelt_column> c = book.columns();
    zelt_options o;
    zelt_engine_default_options(&o);
    o.today = kToday;
    std::vector<double> deltas(n * nq), values(n);
    std::vector<int32_t> st(n);
    char error[512];
    ASSERT_EQ(zelt_curves_quote_deltas(q.data(), static_cast<int64_t>(nq), book.function, book.n(),
                                       c.data(), static_cast<int32_t>(c.size()), nullptr, 0, &o,
                                       deltas.data(), values.data(), st.data(), nullptr, error,
                                       sizeof error),
              ZELT_CURVES_OK)
        << book.function << ": " << error;
    const std::vector<double> base = book_values(book, q);

    // Central differences of re-bootstrapped books: error of third order in the bump, within
    // 1e-6 of the row's parallel delta for these maturities.
    auto bumped = [&](const std::vector<double>& bp) {
      std::vector<zelt_curves_quote> up = q, down = q;
      for (size_t j = 0; j < nq; ++j) up[j].quote += bp[j], down[j].quote -= bp[j];
      const std::vector<double> vu = book_values(book, up), vd = book_values(book, down);
      std::vector<double> d(n);
      for (size_t i = 0; i < n; ++i) d[i] = (vu[i] - vd[i]) / 2;
      return d;
    };
    std::vector<double> every(nq);
    for (size_t j = 0; j < nq; ++j) every[j] = basis_point(q[j]);
    const std::vector<double> parallel = bumped(every);
    for (size_t j = 0; j < nq; ++j) {
      std::vector<double> one(nq, 0.0);
      one[j] = every[j];
      const std::vector<double> fd = bumped(one);
      for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(deltas[i * nq + j], fd[i], 1e-6 * std::fabs(parallel[i]) + 1e-9)
            << book.function << " row " << i << ", quote " << j << " ("
            << zelt_curves_instrument_name(q[j].instrument) << " " << q[j].maturity << "y)";
    }
    for (size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (size_t j = 0; j < nq; ++j) sum += deltas[i * nq + j];
      EXPECT_NEAR(sum, parallel[i], 1e-6 * std::fabs(parallel[i]) + 1e-9)
          << book.function << " row " << i;
      EXPECT_EQ(values[i], base[i]) << book.function << " row " << i;
      EXPECT_EQ(st[i], 0) << book.function << " row " << i;
      // The row reads no knot after the first one on or past its last payment, so a quote
      // after that one carries exactly no risk of it.
      size_t reads = 0;
      while (reads + 1 < nq && q[reads].maturity < book.maturity[i]) ++reads;
      for (size_t j = reads + 1; j < nq; ++j)
        EXPECT_EQ(deltas[i * nq + j], 0.0) << book.function << " row " << i << ", quote " << j;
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
  const Book book = books()[0];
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
