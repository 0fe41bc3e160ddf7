#include "curves/repricing.h"

#include <cmath>

namespace zelt_curves {

namespace {

// Swaps are priced on a principal of 1, so a value is already per unit of principal; bonds
// on 100, so a price is per 100 as quoted.
constexpr double kSwapPrincipal = 1.0;
constexpr double kBondPrincipal = 100.0;

zelt_column number_column(const char* name, const std::vector<double>& v) {
  return {name, v.data(), nullptr, static_cast<int64_t>(v.size())};
}
zelt_column int_column(const char* name, const std::vector<int32_t>& v) {
  return {name, nullptr, v.data(), static_cast<int64_t>(v.size())};
}

}  // namespace

Repricing::Repricing(const std::vector<Row>& rows, const zelt_options& options)
    : rows_(rows), options_(options) {}

void Repricing::Batch::clear() {
  trial.clear();
  start.clear();
  maturity.clear();
  rate.clear();
  principal.clear();
  xy.clear();
  frequency.clear();
  dirty.clear();
  offsets.assign(1, 0);
}

void Repricing::Batch::add_curve(const Trial& t) {
  xy.insert(xy.end(), t.xy, t.xy + 2 * t.points);
  offsets.push_back(offsets.back() + t.points);
}

void Repricing::add_swap(size_t k, const Trial& t) {
  const zelt_curves_quote& q = rows_[static_cast<size_t>(t.row)].quote;
  swaps_.trial.push_back(k);
  swaps_.start.push_back(q.start);
  swaps_.maturity.push_back(q.maturity);
  swaps_.rate.push_back(q.quote + t.quote_shift);
  swaps_.principal.push_back(kSwapPrincipal);
  swaps_.frequency.push_back(q.frequency);
  swaps_.add_curve(t);
}

// A deposit, fra or zero is read from the dirty prices of zero-coupon bonds of principal 1
// (the discount factors at its days); a bond is priced as quoted.
void Repricing::add_bond_rows(size_t k, const Trial& t) {
  const zelt_curves_quote& q = rows_[static_cast<size_t>(t.row)].quote;
  const bool bond = q.instrument == ZELT_CURVES_BOND;
  auto add = [&](double maturity) {
    bonds_.trial.push_back(k);
    bonds_.maturity.push_back(maturity);
    bonds_.rate.push_back(bond ? q.coupon : 0.0);
    bonds_.principal.push_back(bond ? kBondPrincipal : 1.0);
    bonds_.frequency.push_back(bond ? q.frequency : 1);
    bonds_.dirty.push_back(bond ? (q.dirty == 1 ? 1 : 0) : 1);
    bonds_.add_curve(t);
  };
  if (q.instrument == ZELT_CURVES_FRA) add(q.start);
  add(q.maturity);
}

int32_t Repricing::run(const char* function, Batch& b, std::vector<zelt_column>& columns) {
  const int64_t n = static_cast<int64_t>(b.trial.size());
  if (n == 0) return ZELT_ENGINE_OK;
  const zelt_table curve{"zero_curve", b.xy.data(), b.offsets.back(), b.offsets.data()};
  b.value.assign(static_cast<size_t>(n), 0.0);
  b.status.assign(static_cast<size_t>(n), 0);
  double* results[] = {b.value.data()};
  char message[512] = "";
  ++batches_;
  const int32_t r =
      zelt_engine_price(function, n, columns.data(), static_cast<int32_t>(columns.size()), &curve,
                        1, &options_, results, 1, b.status.data(), message, sizeof message);
  if (r != ZELT_ENGINE_OK) error_ = std::string("engine: ") + message;
  return r;
}

int32_t Repricing::run_swaps() {
  std::vector<zelt_column> c = {
      number_column("swap_start", swaps_.start), number_column("swap_maturity", swaps_.maturity),
      number_column("fixed_rate", swaps_.rate), number_column("principal", swaps_.principal),
      int_column("frequency", swaps_.frequency)};
  return run("swap", swaps_, c);
}

int32_t Repricing::run_bonds() {
  std::vector<zelt_column> c = {
      number_column("bond_maturity", bonds_.maturity), number_column("coupon_rate", bonds_.rate),
      number_column("principal", bonds_.principal), int_column("frequency", bonds_.frequency),
      int_column("dirty_price_flag", bonds_.dirty)};
  return run("bond_price2", bonds_, c);
}

int32_t Repricing::check_statuses(const char* function, const Batch& b,
                                  const std::vector<Trial>& trials) {
  for (size_t i = 0; i < b.status.size(); ++i) {
    if (b.status[i] == 0) continue;
    const Trial& t = trials[b.trial[i]];
    error_ = describe(t.row, rows_[static_cast<size_t>(t.row)].quote) + ": the engine's " +
             function + " gave status " + std::to_string(b.status[i]);
    return ZELT_CURVES_PRICING_FAILED;
  }
  return ZELT_ENGINE_OK;
}

int32_t Repricing::errors(const std::vector<Trial>& trials, std::vector<double>& out) {
  swaps_.clear();
  bonds_.clear();
  for (size_t k = 0; k < trials.size(); ++k) {
    if (rows_[static_cast<size_t>(trials[k].row)].quote.instrument == ZELT_CURVES_SWAP)
      add_swap(k, trials[k]);
    else
      add_bond_rows(k, trials[k]);
  }
  int32_t r = run_swaps();
  if (r == ZELT_ENGINE_OK) r = run_bonds();
  if (r == ZELT_ENGINE_OK) r = check_statuses("swap", swaps_, trials);
  if (r == ZELT_ENGINE_OK) r = check_statuses("bond_price2", bonds_, trials);
  if (r != ZELT_ENGINE_OK) return r;

  out.assign(trials.size(), 0.0);
  for (size_t i = 0; i < swaps_.trial.size(); ++i) out[swaps_.trial[i]] = swaps_.value[i];
  // Bond rows come in trial order, a fra's start before its end.
  for (size_t i = 0; i < bonds_.trial.size(); ++i) {
    const Trial& t = trials[bonds_.trial[i]];
    const Row& row = rows_[static_cast<size_t>(t.row)];
    const double q = row.quote.quote + t.quote_shift;
    const double df = bonds_.value[i];
    switch (row.quote.instrument) {
      // instrument          repricing error, in the quote's terms
      case ZELT_CURVES_DEPOSIT:
        out[bonds_.trial[i]] = (1.0 / df - 1.0) / (row.knot_day * kOneOverDays) - q;
        break;
      case ZELT_CURVES_ZERO:
        out[bonds_.trial[i]] = -std::log(df) / (row.knot_day * kOneOverDays) - q;
        break;
      case ZELT_CURVES_BOND: out[bonds_.trial[i]] = df - q; break;
      case ZELT_CURVES_FRA:  // df is the start's; the end's is the next row
        out[bonds_.trial[i]] =
            (df / bonds_.value[i + 1] - 1.0) / ((row.knot_day - row.start_day) * kOneOverDays) - q;
        ++i;
        break;
      default: break;
    }
  }
  return ZELT_ENGINE_OK;
}

}  // namespace zelt_curves
