#include "book_pricing.h"

#include <algorithm>
#include <new>

#include "invocation.h"
#include "output.h"
#include "zelt_engine.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)
namespace {

struct RowMessages {
  std::vector<RowResult>* rows;
  const Group* group;
};

// The engine's remarks on a row: a refusal becomes the row's error, a warning its remark.
void row_message(void* context, int64_t row, int32_t severity, const char* text) {
  RowMessages* m = static_cast<RowMessages*>(context);
  const size_t n = m->group->rows.size();
  // Row -1: about what the rows share (a group of one row has only that), so about each.
  std::string said(text);
  const std::string every = ", for every row";
  if (row < 0 && said.size() > every.size() &&
      said.compare(said.size() - every.size(), every.size(), every) == 0) {
    said.resize(said.size() - every.size());
  }
  for (size_t i = row < 0 ? 0 : static_cast<size_t>(row);
       i < (row < 0 ? n : std::min(n, static_cast<size_t>(row) + 1)); ++i) {
    RowResult& r = (*m->rows)[m->group->rows[i]];
    std::string& into = severity == ZELT_ENGINE_REFUSAL ? r.error : r.warning;
    into += (into.empty() ? "" : "; ") + said;
  }
}

}  // namespace

// Prices a group's rows through the engine in one call, counting them in *done.
void price_group(const Group& g, std::vector<RowResult>& rows, bool checks,
                 std::atomic<int64_t>* done) {
  const ExportEntry& e = *g.entry;
  const size_t n = e.args.size();
  const int64_t count = static_cast<int64_t>(g.rows.size());
  if (e.display != Display::kNone) {
    // The display commands fill grids, one row at a time.
    for (size_t r = 0; r < g.rows.size(); ++r) {
      RowResult& out = rows[g.rows[r]];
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
        if (!g.numbers[i].empty()) request.numbers[i] = g.numbers[i][r];
        if (!g.integers[i].empty()) request.integers[i] = g.integers[i][r];
        if (!g.tables[i].empty()) request.tables[i] = *g.tables[i][r];
      }
      try {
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
      } catch (const UsageError& err) {
        out.usage_error = true;
        out.error = err.what();
      }
    }
    done->fetch_add(count, std::memory_order_relaxed);
    return;
  }
  std::vector<zelt_column> columns;
  std::vector<zelt_table> tables;
  std::vector<std::vector<double>> xy(n);
  std::vector<std::vector<int64_t>> offsets(n);
  size_t nresults = 0;
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    switch (a.kind) {
      case Kind::kNumber:
        columns.push_back({a.name.c_str(), g.numbers[i].data(), nullptr, count});
        break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice:
        columns.push_back({a.name.c_str(), nullptr, g.integers[i].data(), count});
        break;
      case Kind::kTable: {
        // One table per row, as points back to back; rows that share a table share its points.
        const bool shared = std::all_of(g.tables[i].begin(), g.tables[i].end(),
                                        [&](const Points* p) { return p == g.tables[i].front(); });
        if (shared) {
          for (const auto& [x, y] : *g.tables[i].front()) {
            xy[i].push_back(x);
            xy[i].push_back(y);
          }
          tables.push_back(
              {a.name.c_str(), xy[i].data(), static_cast<int64_t>(xy[i].size() / 2), nullptr});
          break;
        }
        offsets[i].push_back(0);
        for (const Points* p : g.tables[i]) {
          for (const auto& [x, y] : *p) {
            xy[i].push_back(x);
            xy[i].push_back(y);
          }
          offsets[i].push_back(static_cast<int64_t>(xy[i].size() / 2));
        }
        tables.push_back({a.name.c_str(), xy[i].data(), offsets[i].back(), offsets[i].data()});
        break;
      }
      case Kind::kGrid: break;
      case Kind::kResult: ++nresults; break;
    }
  }
  std::vector<std::vector<double>> values(nresults, std::vector<double>(g.rows.size()));
  std::vector<double*> results(nresults);
  for (size_t k = 0; k < nresults; ++k) results[k] = values[k].data();
  std::vector<int32_t> statuses(g.rows.size());
  RowMessages messages{&rows, &g};
  zelt_options options;
  zelt_engine_default_options(&options);
  options.today_per_row = g.today.data();
  options.threads = 1;  // the book runs one group per thread
  options.checks = checks ? 1 : 0;
  options.on_message = row_message;
  options.message_context = &messages;
  char error[512] = "";
  const int32_t rc = zelt_engine_price(
      e.function.c_str(), count, columns.data(), static_cast<int32_t>(columns.size()),
      tables.data(), static_cast<int32_t>(tables.size()), &options, results.data(),
      static_cast<int32_t>(nresults), statuses.data(), error, sizeof error);
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  std::vector<int> column_of;  // each result's column in the output, or -1
  for (const ArgSpec& a : e.args) {
    if (a.kind == Kind::kResult) column_of.push_back(result_index(a.result));
  }
  for (size_t r = 0; r < g.rows.size(); ++r) {
    RowResult& out = rows[g.rows[r]];
    if (rc != ZELT_ENGINE_OK) {
      out.usage_error = true;
      out.error = error;
      continue;
    }
    out.status = statuses[r];
    if (out.status == ZELT_ENGINE_REFUSED) {
      out.available = false;
      if (out.error.empty()) out.error = "refused by the input checks";
      out.error = "refused: " + out.error;
      continue;
    }
    for (size_t k = 0; k < column_of.size(); ++k) {
      const int c = column_of[k];
      if (c >= 0) {
        out.set(c, values[k][r]);
      }
    }
  }
  done->fetch_add(count, std::memory_order_relaxed);
}

}  // namespace zelt_cli
