// The valuation date as the command line takes and shows it: YYYY-MM-DD, held as yyyymmdd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt_cli {

// A calendar date YYYY-MM-DD (years 1900-9999, real days only: 2027-02-29 is refused).
bool parse_date(std::string_view text, int32_t* yyyymmdd);
std::string format_date(int32_t yyyymmdd);

// The valuation date of a command: --today when given (a UsageError when it is no date),
// else today's local date, read once for the whole run, so that every row and every output
// carries the same date, the one priced as of.
int32_t valuation_date(const std::string& today_option);

}  // namespace zelt_cli
