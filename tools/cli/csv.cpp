#include "csv.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace zelt_cli {

bool CsvReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t old = buffer_.size();
  constexpr size_t kChunk = 1 << 20;
  buffer_.resize(old + kChunk);
  in_.read(&buffer_[old], kChunk);
  const size_t got = static_cast<size_t>(in_.gcount());
  buffer_.resize(old + got);
  bytes_ += static_cast<int64_t>(got);
  if (got == 0) eof_ = true;
  return got > 0;
}

// No spreadsheet writes a row this long; a file that has one is not a book.
constexpr size_t kMaxRecord = size_t{256} << 20;

bool CsvReader::read(CsvBatch& batch, size_t max_records) {
  batch.text.clear();
  batch.records.clear();
  if (!started_) {
    started_ = true;
    while (buffer_.size() - pos_ < 3 && fill()) {
    }
    if (buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  }
  size_t scan = pos_;   // where the search for the record's end goes on
  bool quoted = false;  // an odd number of quotes so far: a line end inside quotes is text
  int64_t lines = 0;    // line ends inside the record
  while (batch.records.size() < max_records) {
    const size_t size = buffer_.size();
    const char* base = buffer_.data();
    const void* hit = scan < size ? std::memchr(base + scan, '\n', size - scan) : nullptr;
    const size_t nl =
        hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - base) : size;
    for (const char* q = base + scan;
         (q = static_cast<const char*>(std::memchr(q, '"', base + nl - q))) != nullptr; ++q) {
      quoted = !quoted;
    }
    if (hit == nullptr && !eof_) {
      // The record goes on past the buffer: read more (fill keeps the record's start).
      const size_t done = nl - pos_;
      if (done > kMaxRecord) {
        throw std::length_error("line " + std::to_string(line_) + ": a record longer than " +
                                std::to_string(kMaxRecord >> 20) + " MiB");
      }
      fill();
      scan = pos_ + done;
      continue;
    }
    if (hit != nullptr && quoted) {
      ++lines;
      scan = nl + 1;
      continue;
    }
    // The record is [pos_, nl), without a carriage return before its line feed.
    size_t end = nl;
    if (hit != nullptr && end > pos_ && buffer_[end - 1] == '\r') --end;
    if (end > pos_) {
      CsvBatch::Record rec;
      rec.line = line_;
      rec.begin = batch.text.size();
      batch.text.append(buffer_, pos_, end - pos_);
      rec.end = batch.text.size();
      batch.records.push_back(rec);
    }
    line_ += lines + 1;
    lines = 0;
    quoted = false;
    pos_ = hit != nullptr ? nl + 1 : size;
    scan = pos_;
    if (hit == nullptr) break;  // the end of the input
  }
  return !batch.records.empty();
}

void split_record(std::string_view r, CsvFields& out) {
  out.fields.clear();
  out.scratch.clear();
  out.error.clear();
  // Views into scratch stay valid: reserved once, it never reallocates (a field that needs it
  // takes at most twice the record's length in all).
  if (r.find('"') != std::string_view::npos) out.scratch.reserve(2 * r.size());
  size_t i = 0;
  while (true) {
    if (i < r.size() && r[i] == '"') {
      // A quoted field: up to the closing quote, "" standing for one quote.
      const size_t start = ++i;
      bool doubled = false;
      size_t close = std::string_view::npos;
      while (i < r.size()) {
        if (r[i] == '"') {
          if (i + 1 < r.size() && r[i + 1] == '"') {
            doubled = true;
            i += 2;
            continue;
          }
          close = i;
          break;
        }
        ++i;
      }
      if (close == std::string_view::npos) {
        out.error =
            "column " + std::to_string(out.fields.size() + 1) + ": a quoted field is not closed";
        out.fields.push_back(r.substr(start));
        return;
      }
      std::string_view text = r.substr(start, close - start);
      if (doubled) {
        const size_t at = out.scratch.size();
        for (size_t k = 0; k < text.size(); ++k) {
          out.scratch += text[k];
          if (text[k] == '"') ++k;
        }
        text = std::string_view(out.scratch).substr(at);
      }
      i = close + 1;
      // Anything between the closing quote and the comma is kept, as spreadsheets do.
      const size_t comma = r.find(',', i);
      if (comma != i && i < r.size()) {
        const size_t at = out.scratch.size();
        out.scratch.append(text.data(), text.size());
        out.scratch.append(
            r.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        text = std::string_view(out.scratch).substr(at);
      }
      out.fields.push_back(text);
      if (comma == std::string_view::npos) break;
      i = comma + 1;
      continue;
    }
    size_t comma = i;
    while (comma < r.size() && r[comma] != ',') ++comma;  // fields are short: no call to memchr
    out.fields.push_back(r.substr(i, comma - i));
    if (comma == r.size()) break;
    i = comma + 1;
  }
  if (r.find('\0') != std::string_view::npos) {
    for (size_t k = 0; k < out.fields.size(); ++k) {
      if (out.fields[k].find('\0') != std::string_view::npos) {
        out.error = "column " + std::to_string(k + 1) + ": a NUL byte (\\0) is not text";
        break;
      }
    }
  }
}

namespace {

bool is_plain_number(std::string_view s) {
  if (s.empty()) return false;
  const char* b = s.data();
  if (*b == '+') ++b;  // from_chars takes '-' but not '+'
  double v = 0;
  const auto r = std::from_chars(b, s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool starts_formula(std::string_view s) {
  if (s.empty()) return false;
  const char c = s.front();
  if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return false;
  return !is_plain_number(s);
}

void write_csv_text(std::string& out, std::string_view s) {
  const bool formula = starts_formula(s);
  // One pass over the text (find_first_of would call memchr once for each character).
  bool special = false, nul = false;
  for (char c : s) {
    special |= c == ',' || c == '"' || c == '\n' || c == '\r';
    nul |= c == '\0';
  }
  const bool quote = formula || special;
  if (!quote && !nul) {
    out.append(s.data(), s.size());
    return;
  }
  if (quote) out += '"';
  if (formula) out += '\'';
  for (char c : s) {
    if (c == '"') out += '"';
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    out += c;
  }
  if (quote) out += '"';
}

}  // namespace zelt_cli
