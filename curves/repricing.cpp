#include "curves/repricing.h"

#include <cmath>

namespace zelt_curves {

namespace {

// Swaps are priced on a principal of 1, so a value is already per unit of principal; bonds
// on 100, so a price is per 100 as quoted.
constexpr double kSwapPrincipal = 1.0;
constexpr double kBondPrincipal = 100.0;

}  // namespace

// Each function with its number and int arguments, in the order Batch::add takes them.
Repricing::Repricing(const std::vector<Row>& rows, const zelt_options& options)
    : rows_(rows),
      options_(options),
      swaps_("swap", {"swap_start", "swap_maturity", "fixed_rate", "principal"}, {"frequency"}),
      bonds_("bond_price2", {"bond_maturity", "coupon_rate", "principal"},
             {"frequency", "dirty_price_flag"}) {}

void Repricing::Batch::clear() {
  trial.clear();
  numbers.assign(number_names.size(), {});
  ints.assign(int_names.size(), {});
  xy.clear();
  offsets.assign(1, 0);
}

// One engine row: its trial, its arguments in the order of the names, the trial's curve.
void Repricing::Batch::add(size_t k, const Trial& t, std::initializer_list<double> n,
                           std::initializer_list<int32_t> i) {
  trial.push_back(k);
  size_t c = 0;
  for (double x : n) numbers[c++].push_back(x);
  c = 0;
  for (int32_t x : i) ints[c++].push_back(x);
  xy.insert(xy.end(), t.xy, t.xy + 2 * t.points);
  offsets.push_back(offsets.back() + t.points);
}

void Repricing::add_swap(size_t k, const Trial& t) {
  const zelt_curves_quote& q = rows_[static_cast<size_t>(t.row)].quote;
  swaps_.add(k, t, {q.start, q.maturity, q.quote + t.quote_shift, kSwapPrincipal}, {q.frequency});
}

// A deposit, fra or zero is read from the dirty prices of zero-coupon bonds of principal 1
// (the discount factors at its days); a bond is priced as quoted.
void Repricing::add_bond_rows(size_t k, const Trial& t) {
  const zelt_curves_quote& q = rows_[static_cast<size_t>(t.row)].quote;
  if (q.instrument == ZELT_CURVES_BOND) {
    bonds_.add(k, t, {q.maturity, q.coupon, kBondPrincipal}, {q.frequency, q.dirty == 1 ? 1 : 0});
    return;
  }
  if (q.instrument == ZELT_CURVES_FRA) bonds_.add(k, t, {q.start, 0.0, 1.0}, {1, 1});
  bonds_.add(k, t, {q.maturity, 0.0, 1.0}, {1, 1});
}

int32_t Repricing::run(Batch& b) {
  const int64_t n = static_cast<int64_t>(b.trial.size());
  if (n == 0) return ZELT_ENGINE_OK;
  std::vector<zelt_column> columns;
  for (size_t c = 0; c < b.numbers.size(); ++c)
    columns.push_back({b.number_names[c], b.numbers[c].data(), nullptr, n});
  for (size_t c = 0; c < b.ints.size(); ++c)
    columns.push_back({b.int_names[c], nullptr, b.ints[c].data(), n});
  const zelt_table curve{"zero_curve", b.xy.data(), b.offsets.back(), b.offsets.data()};
  b.value.assign(static_cast<size_t>(n), 0.0);
  b.status.assign(static_cast<size_t>(n), 0);
  double* results[] = {b.value.data()};
  char message[512] = "";
  ++batches_;
  const int32_t r =
      zelt_engine_price(b.function, n, columns.data(), static_cast<int32_t>(columns.size()), &curve,
                        1, &options_, results, 1, b.status.data(), message, sizeof message);
  if (r != ZELT_ENGINE_OK) error_ = std::string("engine: ") + message;
  return r;
}

int32_t Repricing::check_statuses(const Batch& b, const std::vector<Trial>& trials) {
  for (size_t i = 0; i < b.status.size(); ++i) {
    if (b.status[i] == 0) continue;
    const Trial& t = trials[b.trial[i]];
    error_ = describe(t.row, rows_[static_cast<size_t>(t.row)].quote) + ": the engine's " +
             b.function + " gave status " + std::to_string(b.status[i]);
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
  int32_t r = run(swaps_);
  if (r == ZELT_ENGINE_OK) r = run(bonds_);
  if (r == ZELT_ENGINE_OK) r = check_statuses(swaps_, trials);
  if (r == ZELT_ENGINE_OK) r = check_statuses(bonds_, trials);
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
