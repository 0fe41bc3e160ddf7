/*
 * Reads a CSV of quotes into zelt_curves_quote records, each with its line number. read_quotes
 * pulls batches from the reader, takes the first line that is not blank as the header, and from
 * then on uses the column positions found there for each row. A bad header stops the reading at
 * once, while bad rows only add messages; these are thrown together at the end, so a caller gets
 * either the full set of quotes or one error.
 */
#include "face/quotes.h"

#include <array>
#include <fstream>
#include <iostream>

#include "face/cell.h"
#include "face/csv.h"
#include "face/error.h"

namespace zelt::face {
namespace {

// The columns, by index into quote_columns().
enum Column { kInstrument, kMaturity, kQuote, kFrequency, kStart, kCoupon, kDirty, kColumns };

constexpr size_t kMaxMessages = 20;  // bad cells listed before the rest are only counted

std::string lower(std::string_view text) {
  std::string s(trim(text));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string instrument_words() {
  std::string words;
  // Both ends are included, and the loop relies on the instrument codes having no gap between
  // them.
  for (int32_t code = ZELT_CURVES_DEPOSIT; code <= ZELT_CURVES_ZERO; ++code)
    words += std::string(words.empty() ? "" : ", ") + zelt_curves_instrument_name(code);
  return words;
}

// Where each column is in the file (-1: not there), from the header's fields.
std::array<int, kColumns> read_header(const CsvFields& f, const std::string& where) {
  std::array<int, kColumns> at;
  at.fill(-1);
  const std::vector<std::string>& names = quote_columns();
  for (size_t k = 0; k < f.fields.size(); ++k) {
    const std::string word = lower(f.fields[k]);
    const std::string column = where + ": column " + std::to_string(k + 1);
    size_t c = 0;
    while (c < names.size() && names[c] != word) ++c;
    // Unlike in a book's header, an unknown or empty column name is always an error here.
    if (c == names.size()) {
      std::string known;
      for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
      throw UsageError(column + ": '" + word + "' is not a column of a quotes file (" + known +
                       ")");
    }
    if (at[c] >= 0)
      throw UsageError(column + ": " + word + " is also column " + std::to_string(at[c] + 1));
    at[c] = static_cast<int>(k);
  }
  for (Column required : {kInstrument, kMaturity, kQuote}) {
    if (at[required] < 0)
      throw UsageError(where + ": the header has no " + names[required] + " column");
  }
  return at;
}

// One row's cells into q; each bad cell's message appended to errors.
void read_row(const CsvFields& f, const std::array<int, kColumns>& at, const std::string& where,
              int32_t today, zelt_curves_quote* q, std::vector<std::string>* errors) {
  const std::vector<std::string>& names = quote_columns();
  *q = zelt_curves_quote{};
  for (int c = 0; c < kColumns; ++c) {
    if (at[c] < 0) continue;
    const size_t k = static_cast<size_t>(at[c]);
    // Rows may stop short of the header; the cells they lack count as blank, which is an error
    // only for the three required columns.
    const std::string_view text = k < f.fields.size() ? trim(f.fields[k]) : std::string_view();
    const std::string what = where + ": column " + std::to_string(k + 1) + " (" + names[c] + ")";
    if (text.empty()) {
      if (c == kInstrument || c == kMaturity || c == kQuote) errors->push_back(what + ": empty");
      continue;
    }
    int32_t date = 0;
    switch (c) {
      case kInstrument:
        // A string_view does not promise a closing NUL, so the text is copied into a string for
        // the C call.
        q->instrument = zelt_curves_instrument_code(std::string(text).c_str());
        if (q->instrument == 0)
          errors->push_back(what + ": '" + std::string(text) + "' is not an instrument (" +
                            instrument_words() + ")");
        break;
      case kMaturity:
      case kStart: {
        double* years = c == kMaturity ? &q->maturity : &q->start;
        if (!read_years(text, today, years, &date)) errors->push_back(not_years(what, text));
        break;
      }
      case kQuote:
      case kCoupon:
        if (!read_number(text, c == kQuote ? &q->quote : &q->coupon))
          errors->push_back(not_a_number(what, text));
        break;
      case kFrequency:
        if (!read_integer(text, &q->frequency)) errors->push_back(not_an_integer(what, text));
        break;
      case kDirty: {
        const int v = read_flag(text);
        if (v < 0) errors->push_back(not_a_flag(what, text));
        // An unreadable flag is negative and becomes 0 here; its message already keeps the quotes
        // from being returned.
        q->dirty = v > 0 ? 1 : 0;
        break;
      }
    }
  }
}

}  // namespace

const std::vector<std::string>& quote_columns() {
  // The order must follow the Column enum, whose values index this list.
  static const std::vector<std::string> names = {"instrument", "maturity", "quote", "frequency",
                                                 "start",      "coupon",   "dirty"};
  return names;
}

QuoteRows read_quotes(std::istream& in, const std::string& name, int32_t today) {
  QuoteRows rows;
  std::vector<std::string> errors;
  CsvReader reader(in);
  CsvBatch batch;
  CsvFields fields;
  std::array<int, kColumns> at{};
  bool header_read = false;
  // The fields may point into the batch's text, so each record is used up before the next read
  // clears it.
  while (reader.read(batch, 4096)) {
    for (const CsvBatch::Record& rec : batch.records) {
      const std::string where = name + ":" + std::to_string(rec.line);
      // Without a header the rows cannot be interpreted, so a bad record before it ends the
      // reading; later ones are collected.
      if (!rec.error.empty()) {
        if (!header_read) throw UsageError(where + ": " + rec.error);
        errors.push_back(where + ": " + rec.error);
        continue;
      }
      // One field more than the columns is kept, eight in all, while count goes on. Nine empty
      // cells thus give count 9 with 8 kept, do not pass as blank and are refused for their
      // number.
      split_record(batch.record(rec), fields, kColumns + 1);
      if (!fields.error.empty()) {
        if (!header_read) throw UsageError(where + ": " + fields.error);
        errors.push_back(where + ": " + fields.error);
        continue;
      }
      // A blank line, or one of empty cells as spreadsheets write their unused rows.
      bool blank = fields.count <= fields.fields.size();
      for (std::string_view field : fields.fields) blank = blank && trim(field).empty();
      if (blank) continue;
      if (!header_read) {
        if (fields.count > kColumns)
          throw UsageError(where + ": the header has " + std::to_string(fields.count) +
                           " columns; a quotes file has at most " + std::to_string(kColumns));
        at = read_header(fields, where);
        header_read = true;
        continue;
      }
      size_t width = 0;
      // read_header gave each header column its own slot, so the filled slots are the header's
      // width. With three columns, a row of three values and an extra comma has 4 fields and is
      // refused.
      for (int c : at) width += c >= 0 ? 1 : 0;
      if (fields.count > width) {
        errors.push_back(where + ": " + std::to_string(fields.count) + " fields, the header has " +
                         std::to_string(width));
        continue;
      }
      zelt_curves_quote q;
      read_row(fields, at, where, today, &q, &errors);
      // Rows with bad cells are added too; errors is then not empty, so the throw after the loop
      // drops the whole list.
      rows.quotes.push_back(q);
      rows.lines.push_back(rec.line);
    }
  }
  if (!header_read) throw UsageError(name + ": no header line");
  if (!errors.empty()) {
    std::string text;
    // With 23 messages, 20 are listed and the last line says 3 more.
    for (size_t k = 0; k < errors.size() && k < kMaxMessages; ++k)
      text += (k == 0 ? "" : "\n") + errors[k];
    if (errors.size() > kMaxMessages)
      text += "\n... and " + std::to_string(errors.size() - kMaxMessages) + " more";
    throw UsageError(text);
  }
  if (rows.quotes.empty()) throw UsageError(name + ": no quotes after the header");
  return rows;
}

QuoteRows read_quotes_file(const std::string& path, int32_t today) {
  if (path == "-") return read_quotes(std::cin, "standard input", today);
  // Binary mode hands line ends to CsvReader as they stand in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "'");
  return read_quotes(in, path, today);
}

}  // namespace zelt::face
