// CSV as spreadsheets write it (RFC 4180): a UTF-8 byte-order mark at the start is skipped,
// lines end in LF or CRLF, fields are quoted with double quotes when they hold a comma, a
// quote (doubled) or a line break. The reader streams: it cuts the input into records a batch
// at a time, so a book of any length is read in bounded memory, and the fields of each record
// are split later, on whichever thread prices it.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace zelt_cli {

// Records cut from the input, their text back to back in one buffer.
struct CsvBatch {
  struct Record {
    int64_t line = 0;  // where the record starts in the input (1 = first line)
    size_t begin = 0;  // text[begin, end): the record without its line end
    size_t end = 0;
  };
  std::string text;
  std::vector<Record> records;
  std::string_view record(const Record& r) const { return std::string_view(text).substr(r.begin, r.end - r.begin); }
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}
  // Fills batch (cleared first) with up to max_records records; false when none is left.
  bool read(CsvBatch& batch, size_t max_records);
  // Bytes of the input cut into records so far, for progress.
  int64_t offset() const { return bytes_ - static_cast<int64_t>(buffer_.size() - pos_); }

 private:
  bool fill();  // more input into buffer_; false at the end
  std::istream& in_;
  std::string buffer_;
  size_t pos_ = 0;
  int64_t bytes_ = 0;
  int64_t line_ = 1;
  bool started_ = false;
  bool eof_ = false;
};

// The fields of one record. Unquoted fields point into the record; quoted fields that held a
// doubled quote point into scratch.
struct CsvFields {
  std::vector<std::string_view> fields;
  std::string scratch;
  std::string error;  // a NUL byte (naming its column), a quote left open
};
void split_record(std::string_view record, CsvFields& out);

// A text field as a spreadsheet should see it: quoted when it holds a comma, a quote or a line
// break; a field that would start a formula (=, +, -, @, a tab or a carriage return, as OWASP's
// CSV-injection guidance lists) is quoted with a leading apostrophe, so that it shows as text.
// A field that is a plain number (-5, +1.5e3) is not a formula and is written as it is. NUL
// bytes are written as \0.
void write_csv_text(std::string& out, std::string_view field);
bool starts_formula(std::string_view field);

}  // namespace zelt_cli
