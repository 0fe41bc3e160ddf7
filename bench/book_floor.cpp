// The floor for `zelt book` on a Black-Scholes book: what one thread must do to turn the book
// into the same output file, written as one plain program. The whole file is read at once,
// each row's fields are found by their header positions and parsed with std::from_chars,
// ZQ_BlackScholes is called with an empty dividend table (as the book passes one), and each
// result row is formatted with std::to_chars into one buffer written at the end. The bytes
// are the book's (bench/book_bench.sh compares the files). It takes the shortcuts a tool
// cannot: every field is a plain number or a plain word (no quotes, no dates, no checks of the
// values, no other command), and a row it cannot read stops it.
//   zelt_book_floor BOOK.csv OUT.csv
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

namespace {

enum Column { kId, kCommand, kSpot, kStrike, kRate, kMaturity, kVolatility, kCall, kColumns };
constexpr const char* kNames[kColumns] = {"id",   "command",  "spot",       "strike",
                                          "rate", "maturity", "volatility", "call"};

bool read_file(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  std::fclose(f);
  return true;
}

void append_number(std::string& out, double v) {
  char b[40];
  out.append(b, std::to_chars(b, b + sizeof b, v).ptr);
}

// Today's local date as YYYY-MM-DD, the valuation date the book writes.
std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelt_book_floor BOOK.csv OUT.csv\n");
    return 2;
  }
  std::string text;
  if (!read_file(argv[1], text)) {
    std::perror(argv[1]);
    return 2;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  if (eol == nullptr) return 2;
  int where[kColumns];
  for (int& w : where) w = -1;
  const char* header_end = eol > p && eol[-1] == '\r' ? eol - 1 : eol;
  int count = 0;
  for (const char* f = p;; ++count) {
    const char* e = f;
    while (e < header_end && *e != ',') ++e;
    const std::string_view name(f, static_cast<size_t>(e - f));
    for (int k = 0; k < kColumns; ++k) {
      if (name == kNames[k]) where[k] = count;
    }
    if (e == header_end) {
      ++count;
      break;
    }
    f = e + 1;
  }
  for (int k = kCommand; k < kColumns; ++k) {
    if (where[k] < 0) {
      std::fprintf(stderr, "the book has no %s column\n", kNames[k]);
      return 2;
    }
  }
  const std::string today = local_date();
  zelt_host::HostArray dividends = zelt_host::HostArray::grid(0, 2);  // an empty schedule
  std::string out;
  out.reserve(text.size() * 3);
  out += where[kId] >= 0 ? "line,id,command,today,status,message,price,value,delta,gamma,vega,"
                           "theta,rho\n"
                         : "line,command,today,status,message,price,value,delta,gamma,vega,"
                           "theta,rho\n";
  std::vector<std::string_view> fields(static_cast<size_t>(count));
  int64_t line = 1;
  for (p = eol + 1; p < end; p = eol + 1) {
    ++line;
    eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (eol == nullptr) eol = end;
    const char* row_end = eol > p && eol[-1] == '\r' ? eol - 1 : eol;
    if (row_end == p) continue;  // a blank line
    int n = 0;
    for (const char* f = p; n < count; ++n) {
      const char* e =
          static_cast<const char*>(std::memchr(f, ',', static_cast<size_t>(row_end - f)));
      if (e == nullptr) e = row_end;
      fields[static_cast<size_t>(n)] = std::string_view(f, static_cast<size_t>(e - f));
      if (e == row_end) {
        ++n;
        break;
      }
      f = e + 1;
    }
    double v[kColumns] = {};
    for (int k = kSpot; k < kColumns; ++k) {
      const std::string_view s =
          where[k] < n ? fields[static_cast<size_t>(where[k])] : std::string_view();
      const auto r = std::from_chars(s.data(), s.data() + s.size(), v[k]);
      if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        std::fprintf(stderr, "line %lld: %s is not a number\n", static_cast<long long>(line),
                     kNames[k]);
        return 2;
      }
    }
    double price = 0, delta = 0, gamma = 0, vega = 0, theta = 0, rho = 0;
    const int32_t status = ZQ_BlackScholes(
        v[kSpot], v[kStrike], v[kRate], v[kMaturity], 0.0, dividends.ref(), v[kVolatility],
        static_cast<int32_t>(v[kCall]), &price, &delta, &gamma, &vega, &theta, &rho);
    char b[24];
    out.append(b, std::to_chars(b, b + sizeof b, line).ptr);
    if (where[kId] >= 0) {
      out += ',';
      out += fields[static_cast<size_t>(where[kId])];
    }
    out += ',';
    out += fields[static_cast<size_t>(where[kCommand])];
    out += ',';
    out += today;
    out += ',';
    out.append(b, std::to_chars(b, b + sizeof b, status).ptr);
    out += ',';
    out += zq_status_message(status);
    out += ',';
    append_number(out, price);
    out += ',';  // value: the book's column for products without a price
    for (double x : {delta, gamma, vega, theta, rho}) {
      out += ',';
      append_number(out, x);
    }
    out += '\n';
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
