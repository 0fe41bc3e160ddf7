#include "face/csv.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zelt::face {

bool CsvReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t old = buffer_.size();
  const size_t chunk = limits_.chunk_bytes;
  buffer_.resize(old + chunk);
  in_.read(&buffer_[old], static_cast<std::streamsize>(chunk));
  const size_t got = static_cast<size_t>(in_.gcount());
  buffer_.resize(old + got);
  bytes_ += static_cast<int64_t>(got);
  if (got == 0) eof_ = true;
  return got > 0;
}

namespace {

std::string bytes_text(size_t bytes) {
  if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

void CsvReader::skip_line() {
  while (true) {
    const char* base = buffer_.data();
    const void* hit = std::memchr(base + pos_, '\n', buffer_.size() - pos_);
    if (hit != nullptr) {
      pos_ = static_cast<size_t>(static_cast<const char*>(hit) - base) + 1;
      ++line_;
      return;
    }
    pos_ = buffer_.size();
    if (!fill()) return;
  }
}

bool CsvReader::next(CsvBatch& batch) {
  constexpr size_t kNone = std::string::npos;
  while (true) {
    // Offsets from pos_, which fill() keeps at the record's start.
    enum { kOutside, kQuoted, kAfterQuote } state = kOutside;
    size_t i = 0;              // [0, i) scanned
    size_t field = 0;          // where the field being scanned starts
    size_t commas_to = 0;      // outside quotes, fields found up to here
    size_t first_end = kNone;  // the record's first line end
    size_t end = kNone;        // the record's line end
    int64_t lines = 0;         // line ends inside quotes
    std::string error;
    while (end == kNone && error.empty()) {
      const size_t size = buffer_.size() - pos_;
      if (i == size) {
        if (size > limits_.record_bytes) {
          error = "a record longer than " + bytes_text(limits_.record_bytes);
        } else if (!fill()) {
          if (state == kQuoted) error = "a quoted field is not closed";
          end = size;
        }
        continue;
      }
      const char* base = buffer_.data() + pos_;
      if (state == kQuoted) {
        const void* q = std::memchr(base + i, '"', size - i);
        const size_t stop =
            q != nullptr ? static_cast<size_t>(static_cast<const char*>(q) - base) : size;
        for (const char* p = base + i;
             (p = static_cast<const char*>(std::memchr(p, '\n', base + stop - p))) != nullptr;
             ++p) {
          if (first_end == kNone) first_end = static_cast<size_t>(p - base);
          ++lines;
        }
        i = stop;
        // A field's bytes as written, its quotes included.
        if (i + (q != nullptr ? 1 : 0) - field > limits_.field_bytes) {
          error = "a quoted field longer than " + bytes_text(limits_.field_bytes) +
                  " (is its closing quote missing?)";
        }
        if (q != nullptr) {
          state = kAfterQuote;
          ++i;
        }
        continue;
      }
      if (state == kAfterQuote) {
        // A doubled quote stands for one; anything else closes the field.
        state = base[i] == '"' ? kQuoted : kOutside;
        if (state == kQuoted) ++i;
        if (state == kOutside) commas_to = i;  // no comma inside the quotes parts fields
        continue;
      }
      // Outside quotes up to the line end; a quote opens a field only at the field's start.
      const void* nl = std::memchr(base + i, '\n', size - i);
      const size_t line_end =
          nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - base) : size;
      const void* q = std::memchr(base + i, '"', line_end - i);
      const size_t stop =
          q != nullptr ? static_cast<size_t>(static_cast<const char*>(q) - base) : line_end;
      const size_t upto = q != nullptr ? stop + 1 : stop;  // a quote is a byte of a field
      if (upto - field > limits_.field_bytes) {
        // A long stretch: find where its last field starts.
        for (size_t k = std::max(commas_to, field); k < upto; ++k) {
          if (base[k] == ',') field = k + 1;
          if (k + 1 - field > limits_.field_bytes) break;
        }
        commas_to = upto;
        if (upto - field > limits_.field_bytes) {
          error = "a field longer than " + bytes_text(limits_.field_bytes);
          continue;
        }
      }
      if (q != nullptr) {
        if (stop == 0 || base[stop - 1] == ',') {
          state = kQuoted;
          field = stop;
        }
        i = stop + 1;
        continue;
      }
      i = line_end;
      if (nl != nullptr) end = line_end;
    }
    const int64_t line = line_;
    if (!error.empty()) {
      // Unreadable: one error for its first line, and the reading goes on after it.
      if (first_end != kNone) {
        pos_ += first_end + 1;
        ++line_;
      } else {
        pos_ += std::min(i, buffer_.size() - pos_);
        skip_line();
      }
      CsvBatch::Record rec;
      rec.line = line;
      rec.begin = rec.end = batch.text.size();
      rec.error = error;
      batch.records.push_back(std::move(rec));
      return true;
    }
    const bool at_end = pos_ + end == buffer_.size() && eof_;
    size_t text_end = end;
    if (!at_end && text_end > 0 && buffer_[pos_ + text_end - 1] == '\r') --text_end;
    if (at_end && text_end > 0 && buffer_[pos_ + text_end - 1] == '\r') --text_end;
    const size_t begin = pos_;
    pos_ += at_end ? end : end + 1;
    line_ += lines + 1;
    if (text_end > 0) {
      CsvBatch::Record rec;
      rec.line = line;
      rec.begin = batch.text.size();
      batch.text.append(buffer_, begin, text_end);
      rec.end = batch.text.size();
      batch.records.push_back(std::move(rec));
      return true;
    }
    if (at_end) return false;
  }
}

bool CsvReader::read(CsvBatch& batch, size_t max_records, size_t max_bytes) {
  batch.text.clear();
  batch.records.clear();
  if (!started_) {
    started_ = true;
    while (buffer_.size() - pos_ < 3 && fill()) {
    }
    if (buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  }
  while (batch.records.size() < max_records && batch.text.size() < max_bytes && next(batch)) {
  }
  return !batch.records.empty();
}

void split_record(std::string_view r, CsvFields& out, size_t max_fields) {
  out.fields.clear();
  out.scratch.clear();
  out.error.clear();
  out.count = 0;
  out.stray_quote = 0;
  // Views into scratch stay valid: reserved once, it never reallocates (a field that needs it
  // takes at most twice the record's length in all).
  const bool quotes = r.find('"') != std::string_view::npos;
  if (quotes) out.scratch.reserve(2 * r.size());
  const auto keep = [&out, max_fields](std::string_view field) {
    if (out.count++ < max_fields) out.fields.push_back(field);
  };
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
        out.error = "column " + std::to_string(out.count + 1) + ": a quoted field is not closed";
        keep(r.substr(start));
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
      keep(text);
      if (comma == std::string_view::npos) break;
      i = comma + 1;
      continue;
    }
    size_t comma = i;
    while (comma < r.size() && r[comma] != ',') ++comma;  // fields are short: no call to memchr
    const std::string_view text = r.substr(i, comma - i);
    if (quotes && out.stray_quote == 0 && text.find('"') != std::string_view::npos)
      out.stray_quote = static_cast<int>(out.count + 1);
    keep(text);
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

}  // namespace zelt::face
