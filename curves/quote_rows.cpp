/*
 * Turns the caller's quotes into rows placed on whole days, and stops at the first one that makes
 * no instrument or breaks the order. Each quote first passes the tests that need no neighbour,
 * then gets its days, may raise a warning, and is last compared with the row before it. One table
 * of instrument words serves both the lookups by code and by word and the test for a known code.
 * Times are compared as days, never as years, so that the checks agree with the days the rows are
 * priced on.
 */
#include "curves/quote_rows.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace zelt_curves {

namespace {

struct InstrumentWord {
  int32_t code;
  const char* word;
};
// code                  word
constexpr InstrumentWord kInstruments[] = {
    {ZELT_CURVES_DEPOSIT, "deposit"}, {ZELT_CURVES_FRA, "fra"},   {ZELT_CURVES_SWAP, "swap"},
    {ZELT_CURVES_BOND, "bond"},       {ZELT_CURVES_ZERO, "zero"},
};

bool is_rate_quote(int32_t instrument) { return instrument != ZELT_CURVES_BOND; }
bool has_frequency(int32_t instrument) {
  return instrument == ZELT_CURVES_SWAP || instrument == ZELT_CURVES_BOND;
}
bool valid_frequency(int32_t f) { return f == 1 || f == 2 || f == 4 || f == 12; }

// The first reason a row makes no instrument, or "".
std::string row_fault(const zelt_curves_quote& q) {
  // Tested first, since the later tests depend on the instrument.
  if (zelt_curves_instrument_name(q.instrument) == nullptr)
    return "unknown instrument code " + std::to_string(q.instrument) +
           " (deposit, fra, swap, bond or zero)";
  // The finite tests must come before years_to_days, because converting a NaN to an integer is
  // undefined.
  if (!std::isfinite(q.maturity)) return "maturity is not a finite number";
  if (!std::isfinite(q.quote)) return "quote is not a finite number";
  if (q.maturity < 0) return "maturity is negative (" + number_text(q.maturity) + " years)";
  // Tests the rounded day, not the time: 0.001 years is positive, but its 0.365 days round to day
  // 0.
  if (years_to_days(q.maturity) < 1)
    return "maturity " + number_text(q.maturity) + " years falls on the valuation date";
  if (has_frequency(q.instrument) && !valid_frequency(q.frequency))
    return "frequency must be 1, 2, 4 or 12 (got " + std::to_string(q.frequency) + ")";
  const bool uses_start = q.instrument == ZELT_CURVES_FRA || q.instrument == ZELT_CURVES_SWAP;
  if (uses_start && !std::isfinite(q.start)) return "start is not a finite number";
  if (uses_start && q.start < 0) return "start is negative (" + number_text(q.start) + " years)";
  if (q.instrument == ZELT_CURVES_FRA && years_to_days(q.start) < 1)
    return "a fra must start after the valuation date (start " + number_text(q.start) +
           " years); quote a deposit instead";
  // Two different times can share a day: 0.5 and 0.501 years are 182.5 and 182.865 days, both day
  // 183, so the period would be empty.
  if (uses_start && years_to_days(q.start) >= years_to_days(q.maturity))
    return "start " + number_text(q.start) + " years is not before the maturity";
  if (q.instrument == ZELT_CURVES_BOND && !std::isfinite(q.coupon))
    return "coupon is not a finite number";
  if (q.instrument == ZELT_CURVES_BOND && !(q.quote > 0))
    return "a bond's price must be above 0 (got " + number_text(q.quote) + ")";
  return "";
}

}  // namespace

// For 0.25 years, -0.5 - 91.25 = -91.75 is cut to -91, giving day 91; for 0.5 years, -183 gives
// day 183, the half going up.
int32_t years_to_days(double years) {
  return -static_cast<int32_t>(std::trunc(-0.5 - 365.0 * years));
}

std::string number_text(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

std::string describe(int64_t row, const zelt_curves_quote& q) {
  // The word is NULL for an unknown code, and row_fault's failures on such codes are described
  // here too, hence the "?".
  const char* word = zelt_curves_instrument_name(q.instrument);
  return "row " + std::to_string(row) + " (" + (word ? word : "?") + ", maturity " +
         number_text(q.maturity) + " years, quote " + number_text(q.quote) + ")";
}

// The size is tested without its sign, and strictly: 4.85 suggests 0.0485, -2 suggests -0.02, and
// exactly 1 gives no hint.
std::string percent_hint(const zelt_curves_quote& q) {
  if (!is_rate_quote(q.instrument) || !(std::fabs(q.quote) > 1)) return "";
  return "rates are decimals: did you mean " + number_text(q.quote / 100) + "?";
}

int32_t check_rows(const zelt_curves_quote* quotes, int64_t n, bool ordered,
                   const zelt_options& options, std::vector<Row>& rows, std::string& error,
                   int64_t& failed_row) {
  rows.assign(static_cast<size_t>(n), Row{});
  for (int64_t i = 0; i < n; ++i) {
    const zelt_curves_quote& q = quotes[i];
    const std::string fault = row_fault(q);
    if (!fault.empty()) {
      error = describe(i, q) + ": " + fault;
      failed_row = i;
      return ZELT_CURVES_BAD_QUOTE;
    }
    Row& r = rows[static_cast<size_t>(i)];
    r.quote = q;
    r.knot_day = years_to_days(q.maturity);
    // Stays 0 for a swap even if it starts later.
    r.start_day = q.instrument == ZELT_CURVES_FRA ? years_to_days(q.start) : 0;
    const std::string hint = percent_hint(q);
    // Only a warning: the row is kept and its quote is used unchanged.
    if (!hint.empty() && options.on_message != nullptr)
      options.on_message(options.message_context, i, ZELT_ENGINE_WARNING,
                         (describe(i, q) + ": " + hint).c_str());
    if (!ordered || i == 0) continue;
    const Row& before = rows[static_cast<size_t>(i - 1)];
    // Days are compared, so maturities a few hours apart can collide. A shared day would give one
    // knot two quotes to match, and gets its own message because reordering cannot cure it.
    if (r.knot_day == before.knot_day) {
      error = describe(i, q) + ": its last payment falls on day " + std::to_string(r.knot_day) +
              ", as row " + std::to_string(i - 1) + "'s does: two instruments on one knot";
      failed_row = i;
      return ZELT_CURVES_BAD_ORDER;
    }
    if (r.knot_day < before.knot_day) {
      error = describe(i, q) + ": maturities out of order: its last payment (day " +
              std::to_string(r.knot_day) + ") comes before row " + std::to_string(i - 1) +
              "'s (day " + std::to_string(before.knot_day) +
              "); give the quotes in increasing order of maturity";
      failed_row = i;
      return ZELT_CURVES_BAD_ORDER;
    }
  }
  return ZELT_CURVES_OK;
}

}  // namespace zelt_curves

extern "C" {

// Returns a constant string the caller must not free, or NULL for an unknown code.
const char* zelt_curves_instrument_name(int32_t instrument) {
  for (const auto& w : zelt_curves::kInstruments)
    if (w.code == instrument) return w.word;
  return nullptr;
}

int32_t zelt_curves_instrument_code(const char* word) {
  if (word == nullptr) return 0;
  for (const auto& w : zelt_curves::kInstruments) {
    // Ignores the case of `word`. The loop stops at the first difference, the end of `word`
    // included, so it does not read past it. Both must end together: "bonds" matches four letters
    // of "bond" but still has an "s" left, and gives 0.
    size_t k = 0;
    while (w.word[k] != '\0' && std::tolower(static_cast<unsigned char>(word[k])) == w.word[k]) ++k;
    if (w.word[k] == '\0' && word[k] == '\0') return w.code;
  }
  return 0;
}

}  // extern "C"
