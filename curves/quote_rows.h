// The quoted instruments of a bootstrap as rows: what each row's words are, the days its
// times fall on, and the checks that make a bad row a message naming it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelt_curves.h"

namespace zelt_curves {

constexpr double kOneOverDays = 0.0027397260273972603;  // 1/365 as stored by the pricing code

// Days from the valuation date to a time in years, as every zelt rates function puts a time
// on a day: the nearest day, halves up (-trunc(-0.5 - 365 t)).
int32_t years_to_days(double years);

// A checked row: its knot (the last payment day) and, for a fra, its start day.
struct Row {
  zelt_curves_quote quote;
  int32_t knot_day = 0;   // days from the valuation date to the last payment
  int32_t start_day = 0;  // fra: days to the start of the period
  // d / 365: within an ulp of the day when multiplied back, so a rates function, which adds it
  // to the valuation date's day number, lands on the day exactly.
  double knot_time() const { return knot_day / 365.0; }
};

// "row 4 (swap, maturity 10 years, quote 0.0485)".
std::string describe(int64_t row, const zelt_curves_quote& q);
// A number as the messages print it (%.10g).
std::string number_text(double x);

// Checks every row: a known instrument, finite numbers, times at least a day ahead, a valid
// frequency, a fra that starts before it ends; and, with `ordered`, knots in increasing order
// one a day. A rate above 1 is warned about through the options' handler. Returns
// ZELT_CURVES_OK or the status of the first bad row, with the message in `error` and the row
// in `failed_row`.
int32_t check_rows(const zelt_curves_quote* quotes, int64_t n, bool ordered,
                   const zelt_options& options, std::vector<Row>& rows, std::string& error,
                   int64_t& failed_row);

// A rate quote above 1: the hint the messages give ("rates are decimals: did you mean
// 0.0485?"), or "" when the row is not such a quote.
std::string percent_hint(const zelt_curves_quote& q);

}  // namespace zelt_curves
