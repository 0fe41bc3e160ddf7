// The grammar of one cell, the same for a command-line option, a book's cell and a request's
// field: what text each kind of argument takes and the one message for each mistake.
//
//   number   decimal as strtod reads it without its extensions: an optional sign, digits, a
//            point, an exponent, or nan / inf; no blanks, no hex ("0x10"), nothing after the
//            number, nothing out of range ("1e400")
//   years    a number of years, or a calendar date YYYY-MM-DD: the days from the valuation
//            date over 365, the year of the library's day counts
//   integer  32-bit decimal, an optional sign
//   flag     one of the catalog's true or false words, any case
//   choice   one of the argument's words, or its code
//   date     YYYY-MM-DD
//   table    a file of two columns or inline x:y,x:y (face/table.h)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "face/catalog.h"

namespace zelt::face {

bool read_number(std::string_view text, double* value);
bool read_integer(std::string_view text, int32_t* value);
// 1 for a true word, 0 for a false one, -1 for anything else.
int read_flag(std::string_view text);
bool read_choice(const ArgSpec& arg, std::string_view text, int32_t* code);
// A flag's own words as well (a request's "is_call": "put"): its option (call) is 1, its off
// option (put) 0, then read_flag.
int read_flag_word(const ArgSpec& arg, std::string_view text);

// A time in years: a number, or a date after which *date holds it (else 0).
bool read_years(std::string_view text, int32_t today, double* years, int32_t* date);

// Leading and trailing blanks (space, tab) dropped.
std::string_view trim(std::string_view text);

// The messages, each "WHAT: 'TEXT' ..." where what names the option or column.
std::string not_a_number(const std::string& what, std::string_view text);
std::string not_years(const std::string& what, std::string_view text);
std::string not_an_integer(const std::string& what, std::string_view text);
std::string not_a_flag(const std::string& what, std::string_view text);
std::string not_a_flag_word(const std::string& what, const ArgSpec& arg, std::string_view text);
std::string not_a_choice(const std::string& what, const ArgSpec& arg, std::string_view text);
std::string not_a_date(const std::string& what, std::string_view text);

// The words of a choice as messages list them: "american (1), european (0)".
std::string choice_words(const ArgSpec& arg);

// Reads a number, integer, flag or choice cell into *number or *integer (by the argument's
// kind); throws UsageError with the message above. A years argument given as a date sets
// *date (else 0).
void read_scalar(const ArgSpec& arg, std::string_view text, const std::string& what, int32_t today,
                 double* number, int32_t* integer, int32_t* date);

}  // namespace zelt::face
