// libFuzzer harness over the HTTP service's request handling (tools/serve), without sockets:
// the first byte picks what the rest is.
//   0  a request head, fed to the gate's scanner at once and in chunks the input sizes: both
//      must end alike, and a complete head is within the limits
//   1  a /price body for the function the second byte picks: read strictly into a row; a
//      refusal is a BadRequest, whose answer writes as JSON whatever the body held
//   2  a book (second byte: CSV or JSON lines), read, priced (at most 50 tree steps) and
//      written back: every output row in input order, JSON lines each a JSON object
//   3  a Host header and an Origin (split at the first newline): a name that is not an
//      address literal is answered only when it is localhost on the loopback or allowed
// Any other exception, a sanitizer report or a broken rule aborts with the input.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "book.h"
#include "catalog_view.h"
#include "gate.h"
#include "host.h"
#include "request.h"

namespace {

using zelt_serve::BadRequest;

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "serve_fuzz: %s: %s\n", what, detail.substr(0, 400).c_str());
  std::abort();
}

const zelt_serve::Catalog& catalog() {
  static const zelt_serve::Catalog c;
  return c;
}

void head(const std::string& data) {
  zelt_serve::GateLimits limits;
  limits.request_line_bytes = 64;
  limits.header_bytes = 256;
  limits.header_count = 8;
  using Result = zelt_serve::HeadScanner::Result;
  std::string whole = data;
  zelt_serve::HeadScanner at_once(limits);
  const Result once = at_once.advance(whole);
  zelt_serve::HeadScanner in_chunks(limits);
  std::string arrived;
  Result chunked = Result::kMore;
  for (size_t pos = 0; pos < data.size() && chunked == Result::kMore;) {
    const size_t n = 1 + static_cast<unsigned char>(data[pos]) % 17;
    arrived.append(data, pos, n);
    pos += n;
    chunked = in_chunks.advance(arrived);
  }
  if (once != chunked)
    broken("the head scanner ends differently in chunks",
           std::to_string(static_cast<int>(once)) + " vs " +
               std::to_string(static_cast<int>(chunked)));
  if (once == Result::kComplete) {
    if (at_once.head_end() != in_chunks.head_end()) broken("head ends differ", data);
    if (at_once.head_end() > limits.request_line_bytes + limits.header_bytes + 2)
      broken("a complete head beyond the limits", data);
  }
}

void price_body(unsigned char pick, const std::string& body) {
  const auto& functions = catalog().functions();
  const zelt_serve::Function& f = functions[pick % functions.size()];
  try {
    const nlohmann::json args = zelt_serve::parse_json(body);
    zelt_serve::Row row = zelt_serve::row_from_json(f, args);
    zelt_serve::check_required(row);
    zelt_serve::check_steps(row, 50);
  } catch (const BadRequest& bad) {
    // The refusal's answer is written as JSON whatever bytes the body held.
    (void)zelt_serve::json_text(
        nlohmann::ordered_json{{"error", bad.what()}, {"argument", bad.argument()}});
  }
}

void book(bool json, const std::string& body) {
  zelt_serve::BookSettings s;
  s.today = 20260630;
  s.threads = 1;
  s.max_steps = 50;
  s.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  try {
    zelt_serve::BookJob job(body, json, s);
    std::string piece;
    int64_t last_line = 0;
    bool header = !json;
    while (job.next(piece)) {
      size_t start = 0;
      while (start < piece.size()) {
        size_t end = piece.find('\n', start);
        if (end == std::string::npos) end = piece.size();
        const std::string row = piece.substr(start, end - start);
        start = end + 1;
        if (header) {
          header = false;
          continue;
        }
        int64_t line = 0;
        if (json) {
          const nlohmann::json j = nlohmann::json::parse(row);  // throws: not JSON, a finding
          if (!j.is_object()) broken("a JSON-lines answer that is not an object", row);
          if (j.contains("line") && j["line"].is_number()) line = j["line"].get<int64_t>();
        } else {
          line = std::atoll(row.c_str());
        }
        if (line != 0 && line <= last_line) broken("book rows out of order", row);
        if (line != 0) last_line = line;
      }
    }
  } catch (const BadRequest&) {
    // a CSV header that cannot be read: the whole book is refused
  }
}

void host(unsigned char pick, const std::string& data) {
  static const char* listening[] = {"127.0.0.1", "0.0.0.0", "::1", "10.1.2.3"};
  const std::string on = listening[pick % 4];
  const size_t cut = data.find('\n');
  const std::string header = data.substr(0, cut);
  const std::string origin = cut == std::string::npos ? "" : data.substr(cut + 1);
  const std::string name = zelt_serve::host_name(header);
  const bool allowed = zelt_serve::host_allowed(name, on, {"zelt.internal"});
  bool literal_characters = true;
  for (const char c : name) {
    literal_characters = literal_characters && (std::isxdigit(static_cast<unsigned char>(c)) ||
                                                c == '.' || c == ':' || c == '%');
  }
  if (allowed && !literal_characters && name != "localhost" && name != "zelt.internal")
    broken("a name that is no address answered", name);
  (void)zelt_serve::same_origin(origin, header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 4) {
    case 0: head(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)); break;
    case 1: price_body(data[1], rest); break;
    case 2: book(data[1] % 2 == 1, rest); break;
    default: host(data[1], rest); break;
  }
  return 0;
}
