/*
 * Prices one display row by copying row r of the group's columns into a Request, handing it to
 * run(), and spreading the Outcome over the row's status, error, warning and indexed results. If
 * run() throws, out is still as the caller left it, since nothing is assigned before that call
 * returns.
 */
#include "book_pricing.h"

#include "invocation.h"
#include "output.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)

void price_display_row(const Group& g, size_t r, bool checks, RowResult& out) {
  const ExportEntry& e = *g.entry;
  const size_t n = e.args.size();
  Request request;
  request.entry = &e;
  request.numbers.assign(n, 0.0);
  request.integers.assign(n, 0);
  request.tables.assign(n, Points{});
  request.today = g.today[r];
  request.checks = checks;
  // As the command would print it in CSV: a tree too large for that is refused here too.
  request.display_byte_limit = kDisplayByteLimit;
  request.display_bytes_per_node = kDisplayCsvBytesPerNode;
  for (size_t i = 0; i < n; ++i) {
    // An empty column holds no value for argument i, so the 0 or empty table assigned above stays.
    if (!g.numbers[i].empty()) request.numbers[i] = g.numbers[i][r];
    if (!g.integers[i].empty()) request.integers[i] = g.integers[i][r];
    if (!g.tables[i].empty()) request.tables[i] = *g.tables[i][r];
  }
  const Outcome outcome = run(request);
  out.available = outcome.available;
  out.status = outcome.status;
  if (!outcome.available) out.error = outcome.message;
  for (const std::string& w : outcome.warnings)
    out.warning += (out.warning.empty() ? "" : "; ") + w;
  for (const auto& [name, value] : result_values(outcome)) {
    const int k = result_index(name);
    if (k < 0) continue;
    out.set(k, value);
  }
}

}  // namespace zelt_cli
