/*
 * Runs one row through the libzelt_risk calls, which take columns and tables, by dressing it as a
 * batch of one. Both entry points build that batch, set the date and modes from the row, make the
 * call and pass its return code through a common check. A failed call becomes an exception, while
 * a row's own status travels back in its outcome for the caller to interpret. The risk path makes
 * a second call for key-rate deltas only when the first ended with status 0.
 */
#include "risk.h"

#include <limits>
#include <new>

#include "zelt_risk.h"

namespace zelt_serve {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row as the risk calls take it: every column and table shared (count 1, no offsets).
struct OneRow {
  // messages is given the address of out, so out must stay declared before it: members are built
  // in declaration order.
  explicit OneRow(const Row& row) : call({&row}), out(1), messages{&out} {
    for (zelt_column& c : call.columns) c.count = 1;
    for (zelt_table& t : call.tables) t.row_offsets = nullptr;
  }
  zelt_options options(int32_t today) {
    zelt_options o = call.options(today, 1, messages);
    o.today_per_row = nullptr;
    return o;
  }
  EngineCall call;
  std::vector<RowOutcome> out;
  Messages messages;
};

// Memory failure stays a bad_alloc, which the service answers with 503; any other failure becomes
// a BadRequest naming no argument, answered with 400.
void check(int32_t rc, const char* error) {
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  if (rc != ZELT_ENGINE_OK) throw BadRequest("", error);
}

}  // namespace

// The order must match the results list filled in implied_volatility; the service pairs the two by
// index and reads evaluations at index 3.
const std::vector<std::string>& implied_volatility_results() {
  static const std::vector<std::string> names{"volatility", "price_low", "price_high",
                                              "evaluations"};
  return names;
}

ImpliedVolatility implied_volatility(const Row& row, int32_t today,
                                     const VolatilitySearch& search) {
  OneRow one(row);
  // A date in the row wins over the caller's; 0 means the row gave none.
  zelt_options options = one.options(row.today != 0 ? row.today : today);
  options.checks = row.checks ? 1 : 0;
  options.exact = row.exact ? 1 : 0;
  double volatility = kNaN, low = kNaN, high = kNaN, bracket_low = kNaN, bracket_high = kNaN;
  int32_t status = 0, evaluations = 0;
  char error[512] = "";
  const int32_t rc = zelt_risk_implied_volatility(
      row.function->name.c_str(), 1, one.call.columns.data(),
      static_cast<int32_t>(one.call.columns.size()), one.call.tables.data(),
      static_cast<int32_t>(one.call.tables.size()), &options, &search.price, search.low,
      search.high, search.tolerance, search.max_evaluations, &volatility, &status, &low, &high,
      &bracket_low, &bracket_high, &evaluations, error, sizeof error);
  check(rc, error);
  ImpliedVolatility iv{std::move(one.out[0])};
  iv.outcome.status = status;
  iv.outcome.results = {volatility, low, high, static_cast<double>(evaluations)};
  return iv;
}

Risk risk(const Row& row, int32_t today, const Catalog& catalog) {
  const std::string& name = row.function->name;
  OneRow one(row);
  zelt_options options = one.options(row.today != 0 ? row.today : today);
  options.checks = row.checks ? 1 : 0;
  options.exact = row.exact ? 1 : 0;
  // outputs will hold pointers into values, so values must not be resized before the call. A slot
  // no measure claims keeps a null output.
  std::vector<double> values(ZELT_RISK_MEASURES, kNaN);
  std::vector<double*> outputs(ZELT_RISK_MEASURES, nullptr);
  std::vector<const Measure*> greeks;
  for (const Measure& m : catalog.measures()) {
    if (m.greek < 0 || m.greek >= ZELT_RISK_MEASURES || !m.applies(name) || m.results.empty())
      continue;
    outputs[m.greek] = &values[m.greek];
    greeks.push_back(&m);
  }
  int32_t status = 0;
  char error[512] = "";
  int32_t rc = zelt_risk_greeks(
      name.c_str(), 1, one.call.columns.data(), static_cast<int32_t>(one.call.columns.size()),
      one.call.tables.data(), static_cast<int32_t>(one.call.tables.size()), &options,
      outputs.data(), &status, error, sizeof error);
  check(rc, error);
  Risk r{std::move(one.out[0]), {}, {}, {}};
  r.outcome.status = status;
  for (const Measure* m : greeks) {
    const MeasureField& result = m->results.front();
    r.measures.push_back(MeasureValue{result.name, result.unit_for(name), values[m->greek]});
  }

  const Measure* keys = catalog.measure("key_rate_deltas");
  const int curve = row.function->table_index("zero_curve");
  // The order matters: curve is tested for being negative before it indexes the row's tables.
  if (status != 0 || keys == nullptr || !keys->applies(name) || keys->results.empty() ||
      curve < 0 || !row.table_given[curve] || row.tables[curve].empty())
    return r;
  r.key_rate_unit = keys->results.front().unit_for(name);
  const std::vector<double>& xy = row.tables[curve];
  // One delta per curve point: a flattened table {1, 0.03, 5, 0.04} has 4 numbers, so 2 deltas,
  // paired below with x values 1 and 5.
  std::vector<double> deltas(xy.size() / 2, kNaN);
  // The first outcome was moved into r, so the second call gets a fresh one; assign keeps the
  // vector object that messages points to.
  one.out.assign(1, RowOutcome{});
  rc = zelt_risk_key_rate_deltas(
      name.c_str(), 1, one.call.columns.data(), static_cast<int32_t>(one.call.columns.size()),
      one.call.tables.data(), static_cast<int32_t>(one.call.tables.size()), &options, deltas.data(),
      &status, error, sizeof error);
  check(rc, error);
  // A failure here replaces the first call's 0, but the measures already gathered stay in r.
  if (status != 0) r.outcome.status = status;
  for (size_t k = 0; k < deltas.size(); ++k) r.key_rates.emplace_back(xy[2 * k], deltas[k]);
  return r;
}

}  // namespace zelt_serve
