// The risk library's date steps (theta moves the valuation date a day on) on the pricing
// code's calendar: reference dates of the proleptic Gregorian calendar, and 0 for what is no
// date.
#include <gtest/gtest.h>

#include "risk/repricer.h"

namespace {

TEST(RiskCalendar, DaysAddAcrossMonthsYearsAndLeapDays) {
  struct Case {
    int32_t date, days, expected;
  };
  const Case cases[] = {
      {20261225, 1, 20261226},
      {20261231, 1, 20270101},
      {20240228, 1, 20240229},
      {20230228, 1, 20230301},
      {21000228, 1, 21000301},  // 2100 is no leap year
      {20000228, 1, 20000229},  // 2000 is one
      {20270301, -1, 20270228},
      {20270101, -1, 20261231},
      {20270331, 365, 20280330},
      {20270431, 1, 0},
      {20270229, 0, 0},
      {20271301, 1, 0},
      {0, 1, 0},
      {-20270101, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zelt_risk::add_days(c.date, c.days), c.expected) << c.date << " + " << c.days;
}

TEST(RiskCalendar, TheLocalDateIsACalendarDate) {
  const int32_t today = zelt_risk::local_date();
  EXPECT_EQ(zelt_risk::add_days(today, 0), today);
}

}  // namespace
