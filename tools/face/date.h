// Calendar dates as every face takes and shows them: YYYY-MM-DD, held as yyyymmdd. The clock
// is read here and nowhere else in the faces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt::face {

// A calendar date YYYY-MM-DD (years 1900-9999, real days only: 2027-02-29 is refused).
bool parse_date(std::string_view text, int32_t* yyyymmdd);
std::string format_date(int32_t yyyymmdd);
void append_date(std::string& out, int32_t yyyymmdd);

// The machine's local date, read once for the whole run, so that every row and every output
// carries the same date.
int32_t local_date();

// The valuation date of a command: the given text when there is one (a UsageError naming
// what, "--today", when it is no date), else local_date().
int32_t valuation_date(const std::string& given, const std::string& what = "--today");

// Days from one date to another (negative when to is earlier).
int64_t days_between(int32_t from_yyyymmdd, int32_t to_yyyymmdd);
// The date days after a date (before it when days is negative).
int32_t add_days(int32_t yyyymmdd, int64_t days);

}  // namespace zelt::face
