// The count of a schedule's regular periods: RegularDates guesses it from the span and walks
// to it, which must give the smallest k >= 1 with d_k <= s that walking k = 1, 2, ... gives.
#include "rates/schedule_dates.h"

#include <gtest/gtest.h>

#include "frame/calendar.h"
#include "rates/zero_curve.h"

namespace zelt {
namespace {

int count_by_walking(int s, int m, int f) {
  int k = 1;
  while (add_months(m, -(12 / f) * k) > s) ++k;
  return k;
}

// Every last payment day of five years (month ends and 29 February among them), each
// frequency and every span up to eleven years (the guess from the span falls below and
// above the count), against the first regular date on or before the start; then the
// longest span a schedule accepts, from a few last payment days.
TEST(RegularDates, CountIsThatOfWalkingTheDates) {
  constexpr int kLongestSpan = 4018;
  for (int m = to_day_number(1, 1, 2000); m <= to_day_number(31, 12, 2004); ++m) {
    for (int f : {1, 2, 4, 12}) {
      const RegularDates dates(m, f);
      int k = 1;  // the count for the span in hand: the smallest k with d_k <= m - span
      for (int span = 1; span <= kLongestSpan; ++span) {
        while (add_months(m, -(12 / f) * k) > m - span) ++k;
        const int got = dates.count_periods(m - span);
        if (got != k) {
          FAIL() << "last day " << m << ", f " << f << ", span " << span << ": " << got
                 << " periods, walking the dates gives " << k;
        }
      }
    }
  }
  for (int m :
       {to_day_number(31, 12, 2999), to_day_number(29, 2, 2400), to_day_number(1, 3, 2401)}) {
    for (int f : {1, 2, 4, 12}) {
      const int s = m - kMaxScheduleDays;
      EXPECT_EQ(RegularDates(m, f).count_periods(s), count_by_walking(s, m, f))
          << "last day " << m << ", f " << f << ", the longest span";
    }
  }
}

}  // namespace
}  // namespace zelt
