/*
 * Converts dates between YYYY-MM-DD text and one decimal integer, and picks the date a command
 * runs with. valuation_date passes given text through parse_date and otherwise uses the clock,
 * read on the first such call and then kept.
 */
#include "valuation_date.h"

#include <cstdio>

namespace zelt_cli {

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
  if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year through the 400 rule, 1900 is not. For 2027-02-29 the limit stays 28, so
  // it is refused and *out is left unwritten.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  *out = y * 10000 + m * 100 + d;
  return true;
}

std::string format_date(int32_t d) {
  char b[16];
  // 20270315 splits into 2027, 202703 % 100 = 3 and 15, giving "2027-03-15".
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", static_cast<int>(d / 10000), static_cast<int>(d / 100 % 100),
                static_cast<int>(d % 100));
  return b;
}

}  // namespace zelt_cli

#include <ctime>

#include "usage_error.h"

namespace zelt_cli {

int32_t valuation_date(const std::string& given) {
  if (!given.empty()) {
    int32_t d = 0;
    if (!parse_date(given, &d)) throw UsageError("--today: '" + given + "' is not a date YYYY-MM-DD");
    return d;
  }
  static const int32_t today = [] {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  }();
  return today;
}

}  // namespace zelt_cli
