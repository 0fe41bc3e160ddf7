/*
 * Reads the text of one cell into a typed value and words the message for text that doesn't fit.
 * The small readers return false (or -1 for a flag) and throw nothing of their own; read_scalar
 * picks one by the argument's kind and turns a failure into a UsageError with the matching
 * message. Flag words come from the catalog, option and choice words from the ArgSpec. Only the
 * flag readers trim blanks, so other text must arrive already trimmed.
 */
#include "face/cell.h"

#include <algorithm>
#include <charconv>

#include "face/date.h"
#include "face/error.h"

namespace zelt::face {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool read_number(std::string_view text, double* value) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;  // from_chars takes '-' but not '+'
  // With the plus skipped, from_chars would take the minus of "+-1" and read -1.
  if (b != e && (*b == '+' || *b == '-') && text.front() == '+') return false;  // "+-1"
  double v = 0;
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  // r.ptr must reach the end, which refuses "1.5x" and "0x10"; b == e covers empty text and a lone
  // "+". *value is written only on success.
  if (b == e || r.ec != std::errc() || r.ptr != e) return false;
  *value = v;
  return true;
}

bool read_integer(std::string_view text, int32_t* value) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  if (b != e && (*b == '+' || *b == '-') && text.front() == '+') return false;
  int32_t v = 0;
  const auto r = std::from_chars(b, e, v);
  // "2147483648" fails as out of range, and "1.5" because reading stops at the point.
  if (b == e || r.ec != std::errc() || r.ptr != e) return false;
  *value = v;
  return true;
}

namespace {

bool same_word(std::string_view text, const std::string& word) {
  // Sizes are compared first, so std::equal can't run past the end of word. Only text is lowered:
  // a word holding a capital would never match.
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

int read_flag(std::string_view text) {
  text = trim(text);
  const FlagWords& w = flag_words();
  for (const std::string& word : w.true_words) {
    if (same_word(text, word)) return 1;
  }
  for (const std::string& word : w.false_words) {
    if (same_word(text, word)) return 0;
  }
  return -1;
}

int read_flag_word(const ArgSpec& arg, std::string_view text) {
  // The empty checks matter: a blank cell trims to "" and would equal an empty off_option, reading
  // as 0.
  if (!arg.option.empty() && same_word(trim(text), arg.option)) return 1;
  if (!arg.off_option.empty() && same_word(trim(text), arg.off_option)) return 0;
  return read_flag(text);
}

bool read_choice(const ArgSpec& arg, std::string_view text, int32_t* code) {
  for (const Choice& c : arg.choices) {
    // Case counts here, and a code must be written just as to_string gives it: for code 1, "1"
    // matches but "+1" and "01" don't.
    if (text == c.word || text == std::to_string(c.code)) {
      *code = c.code;
      return true;
    }
  }
  return false;
}

bool read_years(std::string_view text, int32_t today, double* years, int32_t* date) {
  *date = 0;
  // The number is tried first. "2025-01-01" isn't one, since reading stops at the first dash, so
  // it goes on to parse_date; a date 73 days after today gives 73 / 365 = 0.2 years.
  if (read_number(text, years)) return true;
  int32_t d = 0;
  if (!parse_date(text, &d)) return false;
  *date = d;
  // A year of 365 days, as the library counts time: it turns the years back into this day.
  *years = static_cast<double>(days_between(today, d)) / 365.0;
  return true;
}

std::string not_a_number(const std::string& what, std::string_view text) {
  return what + ": '" + std::string(text) + "' is not a number";
}

std::string not_years(const std::string& what, std::string_view text) {
  return what + ": '" + std::string(text) + "' is not a number of years or a date YYYY-MM-DD";
}

std::string not_an_integer(const std::string& what, std::string_view text) {
  return what + ": '" + std::string(text) + "' is not a 32-bit integer";
}

std::string not_a_flag(const std::string& what, std::string_view text) {
  // The words in pairs, true then false: "1, 0, true, false, yes, no, ...".
  const FlagWords& w = flag_words();
  std::string words;
  // The lists may differ in length: k runs to the longer one and the shorter is skipped once used
  // up.
  for (size_t k = 0; k < std::max(w.true_words.size(), w.false_words.size()); ++k) {
    for (const auto* list : {&w.true_words, &w.false_words}) {
      if (k < list->size()) words += (words.empty() ? "" : ", ") + (*list)[k];
    }
  }
  return what + ": '" + std::string(text) + "' is not one of " + words;
}

std::string not_a_flag_word(const std::string& what, const ArgSpec& arg, std::string_view text) {
  const std::string plain = not_a_flag(what, text);
  // 14 is the length of the phrase searched for, so this is tied to the wording in not_a_flag;
  // change both together. Options call and put are inserted as "call, put, " before the catalog's
  // words.
  const size_t words = plain.find("is not one of ") + 14;
  std::string own = arg.option;
  if (!arg.off_option.empty()) own += ", " + arg.off_option;
  return plain.substr(0, words) + own + ", " + plain.substr(words);
}

std::string choice_words(const ArgSpec& arg) {
  std::string words;
  for (const Choice& c : arg.choices)
    words += (words.empty() ? "" : ", ") + c.word + " (" + std::to_string(c.code) + ")";
  return words;
}

std::string not_a_choice(const std::string& what, const ArgSpec& arg, std::string_view text) {
  return what + ": '" + std::string(text) + "' is not one of " + choice_words(arg);
}

std::string not_a_date(const std::string& what, std::string_view text) {
  return what + ": '" + std::string(text) + "' is not a date YYYY-MM-DD";
}

void read_scalar(const ArgSpec& arg, std::string_view text, const std::string& what, int32_t today,
                 double* number, int32_t* integer, int32_t* date) {
  *date = 0;
  switch (arg.kind) {
    case Kind::kNumber:
      if (takes_years(arg)) {
        if (!read_years(text, today, number, date)) throw UsageError(not_years(what, text));
      } else if (!read_number(text, number)) {
        throw UsageError(not_a_number(what, text));
      }
      return;
    case Kind::kInteger:
      if (!read_integer(text, integer)) throw UsageError(not_an_integer(what, text));
      return;
    case Kind::kFlag: {
      // Takes the catalog's words alone; an argument's own option words need read_flag_word.
      const int v = read_flag(text);
      if (v < 0) throw UsageError(not_a_flag(what, text));
      *integer = v;
      return;
    }
    case Kind::kChoice:
      if (!read_choice(arg, text, integer)) throw UsageError(not_a_choice(what, arg, text));
      return;
    case Kind::kTable:
    case Kind::kGrid:
    // Nothing is read or thrown for these kinds: *number and *integer keep what the caller had in
    // them.
    case Kind::kResult: return;
  }
}

}  // namespace zelt::face
