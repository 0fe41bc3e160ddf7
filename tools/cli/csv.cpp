#include "csv.h"

#include <charconv>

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

int CsvReader::peek() {
  if (pos_ >= buffer_.size() && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

bool CsvReader::read(CsvBatch& batch, size_t max_records) {
  batch.clear();
  if (!started_) {
    started_ = true;
    while (buffer_.size() - pos_ < 3 && fill()) {
    }
    if (buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  }
  // A batch's fields are addressed by 32-bit offsets: it ends early past 1 GiB of text.
  constexpr size_t kMaxText = size_t{1} << 30;
  while (batch.records.size() < max_records && batch.text.size() < kMaxText && peek() >= 0) {
    CsvBatch::Record rec;
    rec.line = line_;
    rec.first_field = static_cast<uint32_t>(batch.begin.size());
    size_t field_start = batch.text.size();
    bool quoted = false;
    bool any = false;  // a blank line is no record
    bool nul = false;
    uint32_t nul_field = 0;
    for (int c = get(); c >= 0; c = get()) {
      if (c == 0 && !nul) {
        nul = true;
        nul_field = static_cast<uint32_t>(batch.begin.size() - rec.first_field);
      }
      if (quoted) {
        if (c == '"') {
          if (peek() == '"') {
            get();
            batch.text += '"';
          } else {
            quoted = false;
          }
        } else {
          if (c == '\n') ++line_;
          batch.text += static_cast<char>(c);
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
        any = true;
      } else if (c == ',') {
        batch.begin.push_back(static_cast<uint32_t>(field_start));
        batch.end.push_back(static_cast<uint32_t>(batch.text.size()));
        field_start = batch.text.size();
        any = true;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && peek() == '\n') get();
        ++line_;
        break;
      } else {
        batch.text += static_cast<char>(c);
        any = true;
      }
    }
    if (!any) continue;  // a blank line, or the end of the input
    batch.begin.push_back(static_cast<uint32_t>(field_start));
    batch.end.push_back(static_cast<uint32_t>(batch.text.size()));
    rec.fields = static_cast<uint32_t>(batch.begin.size() - rec.first_field);
    if (quoted) {
      rec.error = "a quoted field is not closed before the end of the input";
    } else if (nul) {
      rec.error = "column " + std::to_string(nul_field + 1) + ": a NUL byte (\\0) is not text";
    }
    batch.records.push_back(std::move(rec));
  }
  return !batch.records.empty();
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
  const bool quote = formula || s.find_first_of(",\"\n\r") != std::string_view::npos;
  if (!quote && s.find('\0') == std::string_view::npos) {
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
