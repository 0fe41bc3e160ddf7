/*
 * Parses, prints and counts with dates packed into one integer, so 2027-03-01 is 20270301 and
 * plain comparison orders them. Arithmetic goes through a serial day: day_number encodes a date,
 * days_between subtracts two of them, and add_days shifts one and decodes it again. Apart from
 * parse_date these helpers do not check their input, so dates should come from parse_date or
 * local_date.
 */
#include "face/date.h"

#include <ctime>

#include "face/error.h"

namespace zelt::face {

bool parse_date(std::string_view t, int32_t* out) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  int v[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v[p] = v[p] * 10 + (t[i] - '0');
    }
  }
  const int y = v[0], m = v[1], d = v[2];
  // The month is tested before kDays is indexed with m - 1, and *out is written only after the
  // last test, so a refused text leaves the caller's value alone.
  if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  *out = y * 10000 + m * 100 + d;
  return true;
}

void append_date(std::string& out, int32_t d) {
  const char b[10] = {static_cast<char>('0' + d / 10000000),
                      static_cast<char>('0' + d / 1000000 % 10),
                      static_cast<char>('0' + d / 100000 % 10),
                      static_cast<char>('0' + d / 10000 % 10),
                      '-',
                      static_cast<char>('0' + d / 1000 % 10),
                      static_cast<char>('0' + d / 100 % 10),
                      '-',
                      static_cast<char>('0' + d / 10 % 10),
                      static_cast<char>('0' + d % 10)};
  out.append(b, sizeof b);
}

std::string format_date(int32_t d) {
  std::string s;
  append_date(s, d);
  return s;
}

int32_t local_date() {
  // The static is initialised once, even with several threads calling, so a run that crosses
  // midnight keeps its first date.
  static const int32_t today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  }();
  return today;
}

int32_t valuation_date(const std::string& given, const std::string& what) {
  if (given.empty()) return local_date();
  int32_t d = 0;
  if (!parse_date(given, &d)) throw UsageError(what + ": '" + given + "' is not a date YYYY-MM-DD");
  return d;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date: the civil-from-days inverse of
// Hinnant, "chrono-Compatible Low-Level Date Algorithms" (2013), days_from_civil.
int64_t day_number(int32_t yyyymmdd) {
  int64_t y = yyyymmdd / 10000;
  const int64_t m = yyyymmdd / 100 % 100;
  const int64_t d = yyyymmdd % 100;
  // The year is counted from March, which puts the leap day last: 2024-02-29 belongs to year 2023
  // here.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t days_between(int32_t from, int32_t to) { return day_number(to) - day_number(from); }

// Hinnant (2013), civil_from_days: the date of a day number.
int32_t add_days(int32_t yyyymmdd, int64_t days) {
  const int64_t z = day_number(yyyymmdd) + days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking out the leap days first keeps the last day of an era in its year: 146096 gives 145999 /
  // 365 = 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return static_cast<int32_t>(y * 10000 + m * 100 + d);
}

}  // namespace zelt::face
