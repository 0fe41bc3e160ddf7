// CSV as spreadsheets write and read it (RFC 4180): a UTF-8 byte-order mark at the start is
// skipped, lines end in LF or CRLF, a field that starts with a double quote is quoted up to
// its closing quote (a doubled quote inside stands for one, and the field may hold commas and
// line breaks); a quote anywhere else is a character of its field. The reader streams: it cuts
// the input into records a batch at a time, so a book of any length is read in bounded memory,
// and the fields of each record are split later, on whichever thread prices it.
//
// Bounds, so that memory stays fixed on any input: a field holds at most kMaxFieldBytes, a
// record at most kMaxRecordBytes, a batch about kBatchBytes of text. A record past a bound, or
// one whose quoted field is not closed before the end of the input, cannot be read: it becomes
// one record with an error (its first line's number), and reading resumes at the line after
// its first, so that every record of the input gives exactly one row or one error.
#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::face {

constexpr size_t kMaxFieldBytes = size_t{1} << 20;    // 1 MiB
constexpr size_t kMaxRecordBytes = size_t{64} << 20;  // 64 MiB (a header of a million columns)
constexpr size_t kBatchBytes = size_t{16} << 20;      // 16 MiB

// Records cut from the input, their text back to back in one buffer.
struct CsvBatch {
  struct Record {
    int64_t line = 0;  // where the record starts in the input (1 = first line)
    size_t begin = 0;  // text[begin, end): the record without its line end
    size_t end = 0;
    std::string error;  // not empty: the record could not be read (its text is empty)
  };
  std::string text;
  std::vector<Record> records;
  std::string_view record(const Record& r) const {
    return std::string_view(text).substr(r.begin, r.end - r.begin);
  }
};

// The reader's bounds (smaller ones let a fuzzer reach them).
struct CsvLimits {
  size_t field_bytes = kMaxFieldBytes;
  size_t record_bytes = kMaxRecordBytes;
  size_t chunk_bytes = size_t{1} << 20;  // read from the stream at a time
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in, CsvLimits limits = {}) : in_(in), limits_(limits) {}
  // Fills batch (cleared first) with up to max_records records and about max_bytes of text;
  // false when none is left.
  bool read(CsvBatch& batch, size_t max_records, size_t max_bytes = kBatchBytes);
  // Bytes of the input cut into records so far, for progress.
  int64_t offset() const { return bytes_ - static_cast<int64_t>(buffer_.size() - pos_); }

 private:
  bool fill();  // more input into buffer_ (keeping [pos_, end)); false at the end
  // Cuts the next record into batch; false at the end of the input.
  bool next(CsvBatch& batch);
  // Drops the input up to and including the next line end.
  void skip_line();
  std::istream& in_;
  CsvLimits limits_;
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
  std::string error;    // a NUL byte (naming its column), a quote left open
  size_t count = 0;     // fields in the record (beyond max_fields they are counted only)
  int stray_quote = 0;  // the first column with a quote inside an unquoted field (1-based)
};
// Splits a record, keeping at most max_fields fields.
void split_record(std::string_view record, CsvFields& out,
                  size_t max_fields = std::numeric_limits<size_t>::max());

// A text field as a spreadsheet should see it: quoted when it holds a comma, a quote or a line
// break; a field that would start a formula (=, +, -, @, a tab or a carriage return, as OWASP's
// CSV-injection guidance lists) is quoted with a leading apostrophe, so that it shows as text.
// A field that is a plain number (-5, +1.5e3) is not a formula and is written as it is. NUL
// bytes are written as \0.
void write_csv_text(std::string& out, std::string_view field);
bool starts_formula(std::string_view field);

}  // namespace zelt::face
