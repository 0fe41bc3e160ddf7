/*
 * Turns a row's outcome into CSV or JSON-lines text, appended to a string the caller owns. One
 * static list fixes the order of the result columns; an index into it is also the place in a row's
 * results array and the bit in its present mask. csv_header and csv_row need the same with_id, or
 * the fields no longer line up with the header.
 */
#include "face/result.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "face/csv.h"
#include "face/date.h"
#include "zelt.h"

namespace zelt::face {

const std::vector<std::string>& result_columns() {
  static const std::vector<std::string> columns = {"price", "value", "delta", "gamma",
                                                   "vega",  "theta", "rho"};
  return columns;
}

int result_index(const std::string& name) {
  const std::vector<std::string>& c = result_columns();
  for (size_t k = 0; k < c.size(); ++k) {
    if (c[k] == name) return static_cast<int>(k);
  }
  return -1;
}

void append_number(std::string& out, double v) {
  // The shortest form of a double takes at most 24 characters (-2.2250738585072014e-308), so the
  // conversion cannot run out of room and its error code is not looked at.
  char b[40];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void csv_header(std::string& out, bool with_id) {
  out += "line";
  if (with_id) out += ",id";
  out += ",command,today,status,message";
  for (const std::string& c : result_columns()) out += "," + c;
  out += "\n";
}

void csv_row(std::string& out, const RowResult& r, bool with_id) {
  char line[24];
  out.append(line, std::to_chars(line, line + sizeof line, r.line).ptr);
  if (with_id) {
    out += ',';
    write_csv_text(out, r.id);
  }
  out += ',';
  write_csv_text(out, r.command);
  out += ',';
  if (r.today != 0) append_date(out, r.today);
  out += ',';
  const bool priced = !r.usage_error && r.available;
  if (priced) {
    char status[16];
    out.append(status, std::to_chars(status, status + sizeof status, r.status).ptr);
  }
  out += ',';
  write_csv_text(out, priced ? std::string_view(zq_status_message(r.status)) : r.error);
  for (size_t k = 0; k < result_columns().size(); ++k) {
    out += ',';
    // The comma is written either way, so columns keep their places: present = 5 (bits 0 and 2)
    // fills price and delta and leaves value empty.
    if (priced && (r.present >> k & 1u) != 0) append_number(out, r.results[k]);
  }
  out += '\n';
}

void json_row(std::string& out, const RowResult& r, bool with_id) {
  nlohmann::ordered_json j;
  j["line"] = r.line;
  if (with_id) j["id"] = std::string(r.id);
  j["command"] = std::string(r.command);
  j["today"] =
      r.today != 0 ? nlohmann::ordered_json(format_date(r.today)) : nlohmann::ordered_json(nullptr);
  if (r.usage_error || !r.available) {
    j["status"] = nullptr;
    j["error"] = r.error;
  } else {
    j["status"] = r.status;
    j["message"] = zq_status_message(r.status);
    for (size_t k = 0; k < result_columns().size(); ++k) {
      if ((r.present >> k & 1u) == 0) continue;
      const double v = r.results[k];
      // JSON has no NaN or infinity. A null here is a result that was written but is not finite; a
      // missing key is one that was not written.
      j[result_columns()[k]] =
          std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
    }
  }
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw and the row would be lost.
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
}

}  // namespace zelt::face
