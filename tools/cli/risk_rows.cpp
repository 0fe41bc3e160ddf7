/*
 * Turns resolved requests into the column and table pointers the engine takes, and runs the
 * sensitivity calls over them. Measures, units and applicability come from a catalog that is
 * parsed once and then shared by reference. A caller builds an EngineRows, gets options tied to a
 * RiskMessages object and passes both rows and options to sensitivities, which throws UsageError
 * when a call itself fails and otherwise reports failures in per-row statuses. Both objects must
 * stay alive through the engine calls, which work through raw pointers into them.
 */
#include "risk_rows.h"

#include <charconv>
#include <cmath>
#include <iostream>

#include "usage_error.h"
#include "zelt.h"
#include "zelt_risk.h"

namespace zelt_cli {

// Parsed on the first call and kept until exit, so references into it, such as those
// catalog_measure returns, stay valid.
const nlohmann::json& catalog_root() {
  static const nlohmann::json j = nlohmann::json::parse(zelt_engine_catalog_json());
  return j;
}

const nlohmann::json& catalog_measure(const std::string& name) {
  for (const nlohmann::json& m : catalog_root()["measures"]) {
    if (m["name"] == name) return m;
  }
  throw UsageError("the catalog has no measure " + name);
}

bool measure_applies(const nlohmann::json& measure, const std::string& function) {
  for (const nlohmann::json& f : measure["functions"]) {
    if (f == function) return true;
  }
  return false;
}

// An object with no entry for the function gives null, which a caller must not convert to a
// string.
nlohmann::json for_function(const nlohmann::json& value, const std::string& function) {
  if (!value.is_object()) return value;
  return value.contains(function) ? value[function] : nlohmann::json(nullptr);
}

std::string full_number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char b[32];
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returns. The
  // longest shortest form of a double takes 24 characters, so 32 are enough.
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

EngineRows::EngineRows(const std::vector<const Request*>& rows,
                       const std::set<std::string>& leave_out) {
  n_ = static_cast<int64_t>(rows.size());
  // With no rows the columns, tables and curve all stay empty. Otherwise the first row's entry
  // decides how every row is read, so the rows must share one function.
  if (rows.empty()) return;
  const ExportEntry& e = *rows[0]->entry;
  for (size_t i = 0; i < e.args.size(); ++i) {
    const ArgSpec& a = e.args[i];
    if (leave_out.count(a.name)) continue;
    switch (a.kind) {
      case Kind::kNumber: {
        // The storage is a deque because columns_ keeps raw pointers: adding a vector at the end
        // leaves the earlier ones in place. The pointer is taken only after the vector is filled,
        // since push_back may reallocate it.
        std::vector<double>& v = numbers_.emplace_back();
        for (const Request* r : rows) v.push_back(r->numbers[i]);
        columns_.push_back({a.name.c_str(), v.data(), nullptr, n_});
        break;
      }
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice: {
        std::vector<int32_t>& v = ints_.emplace_back();
        for (const Request* r : rows) v.push_back(r->integers[i]);
        columns_.push_back({a.name.c_str(), nullptr, v.data(), n_});
        break;
      }
      case Kind::kTable: {
        // Points are flattened to x, y, x, y, so the count handed over is half the number of
        // doubles: three points make six doubles.
        std::vector<double>& xy = xy_.emplace_back();
        for (const auto& [x, y] : rows[0]->tables[i]) {
          xy.push_back(x);
          xy.push_back(y);
        }
        if (a.name == "zero_curve") curve_ = rows[0]->tables[i];
        tables_.push_back(
            {a.name.c_str(), xy.data(), static_cast<int64_t>(xy.size() / 2), nullptr});
        break;
      }
      case Kind::kGrid:
      case Kind::kResult: break;
    }
  }
}

void EngineRows::add_table(const std::string& name, const Points& points) {
  std::vector<double>& xy = xy_.emplace_back();
  for (const auto& [x, y] : points) {
    xy.push_back(x);
    xy.push_back(y);
  }
  if (name == "zero_curve") curve_ = points;
  // names_ keeps a copy of the name because the table holds only a character pointer, and the
  // caller's string may be gone by the engine call.
  tables_.push_back(
      {names_.emplace_back(name).c_str(), xy.data(), static_cast<int64_t>(points.size()), nullptr});
}

namespace {

void print_message(void* context, int64_t row, int32_t severity, const char* text) {
  RiskMessages* m = static_cast<RiskMessages*>(context);
  if (severity == ZELT_ENGINE_REFUSAL) ++m->refusals;
  std::string where;
  // A row outside lines, such as any row when lines is empty, is reported without a line number.
  if (row >= 0 && static_cast<size_t>(row) < m->lines.size())
    where = ": line " + std::to_string(m->lines[static_cast<size_t>(row)]);
  std::cerr << m->prefix << where << (severity == ZELT_ENGINE_WARNING ? ": warning: " : ": ")
            << text << "\n";
}

}  // namespace

zelt_options risk_options(int32_t today, bool checks, RiskMessages& messages) {
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = today;
  o.checks = checks ? 1 : 0;
  o.on_message = print_message;
  o.message_context = &messages;
  return o;
}

Sensitivities sensitivities(const std::string& function, const EngineRows& rows,
                            const zelt_options& options) {
  Sensitivities r;
  const int64_t n = rows.rows();
  const bool curve = !rows.curve().empty();
  std::vector<std::vector<double>> out(ZELT_RISK_MEASURES);
  std::vector<double*> slots(ZELT_RISK_MEASURES, nullptr);
  for (const nlohmann::json& m : catalog_root()["measures"]) {
    if (!m.contains("greek") || !measure_applies(m, function)) continue;
    if (m["name"] == "dv01" && !curve) continue;
    const int32_t k = m["greek"];
    // Prefilled with NAN so that a cell the engine leaves unwritten cannot pass for a result.
    // Slots of measures that are not wanted stay null.
    out[static_cast<size_t>(k)].assign(static_cast<size_t>(n), NAN);
    slots[static_cast<size_t>(k)] = out[static_cast<size_t>(k)].data();
    r.names.push_back(m["name"]);
    r.units.push_back(for_function(m["results"][0]["unit"], function));
  }
  r.statuses.assign(static_cast<size_t>(n), 0);
  char error[512] = "";
  if (int32_t rc = zelt_risk_greeks(function.c_str(), n, rows.columns(), rows.ncolumns(),
                                    rows.tables(), rows.ntables(), &options, slots.data(),
                                    r.statuses.data(), error, sizeof error))
    throw UsageError(std::string(error) + " (call error " + std::to_string(rc) + ")");
  for (size_t k = 0; k < out.size(); ++k) {
    // Values are gathered by greek index while names and units follow catalog order, so they line
    // up only while the catalog lists these measures by ascending index.
    if (slots[k]) r.values.push_back(std::move(out[k]));
  }
  const nlohmann::json& krd = catalog_measure("key_rate_deltas");
  if (!curve || !measure_applies(krd, function)) return r;
  const size_t points = rows.curve().size();
  std::vector<double> deltas(static_cast<size_t>(n) * points);
  std::vector<int32_t> statuses(static_cast<size_t>(n));
  if (int32_t rc = zelt_risk_key_rate_deltas(function.c_str(), n, rows.columns(), rows.ncolumns(),
                                             rows.tables(), rows.ntables(), &options, deltas.data(),
                                             statuses.data(), error, sizeof error))
    throw UsageError(std::string(error) + " (call error " + std::to_string(rc) + ")");
  r.key_rate_unit = for_function(krd["results"][0]["unit"], function);
  for (const auto& point : rows.curve()) r.curve_years.push_back(point.first);
  r.key_rates.assign(static_cast<size_t>(n), std::vector<double>(points));
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    // The deltas lie row after row: with 4 curve points, point 1 of row 2 is at 2 * 4 + 1 = 9.
    for (size_t k = 0; k < points; ++k) r.key_rates[i][k] = deltas[i * points + k];
    // A failure from the first call is kept; the key rate status only fills in for rows that had
    // none.
    if (r.statuses[i] == 0) r.statuses[i] = statuses[i];
  }
  return r;
}

std::string key_rate_name(double years) { return "key_rate_" + full_number(years); }

std::string risk_status_text(int32_t status) {
  switch (status) {
    case ZELT_RISK_BELOW_RANGE: return "the target is below every value reachable in the bracket";
    case ZELT_RISK_ABOVE_RANGE: return "the target is above every value reachable in the bracket";
    case ZELT_RISK_NOT_CONVERGED: return "the search did not converge within its evaluations";
    case ZELT_RISK_PRICING_FAILED: return "a trial point inside the bracket did not price";
    case ZELT_ENGINE_REFUSED: return "refused by the input checks";
    default: return zq_status_message(status);
  }
}

}  // namespace zelt_cli
