// The valuation date as the command line takes and shows it: YYYY-MM-DD, held as yyyymmdd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt_cli {

// A calendar date YYYY-MM-DD (years 1900-9999, real days only: 2027-02-29 is refused).
bool parse_date(std::string_view text, int32_t* yyyymmdd);
std::string format_date(int32_t yyyymmdd);

// The local calendar date, as the library's exports take it.
int32_t local_today();

}  // namespace zelt_cli
