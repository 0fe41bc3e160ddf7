// CSV as spreadsheets write it (RFC 4180): a UTF-8 byte-order mark at the start is skipped,
// lines end in LF or CRLF, fields are quoted with double quotes when they hold a comma, a
// quote (doubled) or a line break. The reader streams: it holds one batch of records at a
// time, so a book of any length is read in bounded memory.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelt_cli {

// Records read in one go, their fields stored back to back in one buffer.
struct CsvBatch {
  struct Record {
    int64_t line = 0;          // where the record starts in the file (1 = first line)
    uint32_t first_field = 0;  // index into begin/end
    uint32_t fields = 0;
    std::string error;         // a record the reader could not take whole (a NUL byte, an open quote)
  };
  std::string text;
  std::vector<uint32_t> begin, end;  // field k is text[begin[k], end[k])
  std::vector<Record> records;

  std::string_view field(const Record& r, uint32_t k) const {
    return std::string_view(text).substr(begin[r.first_field + k], end[r.first_field + k] - begin[r.first_field + k]);
  }
  void clear() {
    text.clear();
    begin.clear();
    end.clear();
    records.clear();
  }
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}
  // Appends up to max_records records to batch (cleared first); false at the end of the input.
  bool read(CsvBatch& batch, size_t max_records);
  // Bytes of the input taken into records so far, for progress.
  int64_t offset() const { return bytes_ - static_cast<int64_t>(buffer_.size() - pos_); }

 private:
  bool fill();  // more input into buffer_; false at the end
  int peek();   // the next byte, or -1 at the end
  int get();
  std::istream& in_;
  std::string buffer_;
  size_t pos_ = 0;
  int64_t bytes_ = 0;
  int64_t line_ = 1;
  bool started_ = false;
  bool eof_ = false;
};

// A text field as a spreadsheet should see it: quoted when it holds a comma, a quote or a line
// break; a field that would start a formula (=, +, -, @, a tab or a carriage return, as OWASP's
// CSV-injection guidance lists) is quoted with a leading apostrophe, so that it shows as text.
// A field that is a plain number (-5, +1.5e3) is not a formula and is written as it is. NUL
// bytes are written as \0.
void write_csv_text(std::string& out, std::string_view field);

// The same rule, for a value that a spreadsheet would take as a formula.
bool starts_formula(std::string_view field);

}  // namespace zelt_cli
