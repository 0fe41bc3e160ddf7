/*
 * Prices rows through the engine's C interface and turns what comes back into one RowOutcome per
 * row, or into an SVG picture of a tree. Both paths build an EngineCall, which lays the rows out
 * as the columns and tables the engine reads, and both pass collect as the callback that files
 * messages under their rows. A call the engine rejects as a whole is thrown as BadRequest, while
 * the failure of a single row stays in that row's status. The pointers given to the engine lead
 * into vectors owned by the caller's frame, so these must stay alive and unresized until the call
 * returns.
 */
#include "pricing.h"

#include <cmath>
#include <limits>

#include "display.h"
#include "invocation.h"
#include "output.h"
#include "svg.h"
#include "zelt.h"
#include "zelt_engine.h"

namespace zelt_serve {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Refusals of one row are joined into a single text with "; " between them, while warnings stay
// separate entries.
void note(RowOutcome& o, int32_t severity, const std::string& text) {
  if (severity == ZELT_ENGINE_REFUSAL) {
    o.refusal += (o.refusal.empty() ? "" : "; ") + text;
  } else {
    o.warnings.push_back(text);
  }
}

// Row -1 is a message about a column shared by every row; the engine says so at its end,
// which a call of one row leaves off.
void collect(void* context, int64_t row, int32_t severity, const char* text) {
  // context is the Messages whose address was put in message_context, so that object and its rows
  // vector must outlive the engine call.
  auto* out = static_cast<Messages*>(context)->rows;
  // A row past the end has no outcome to hold its message, so the message is dropped.
  if (row >= static_cast<int64_t>(out->size())) return;
  if (row >= 0) return note((*out)[static_cast<size_t>(row)], severity, text);
  std::string shared = text;
  const std::string every = ", for every row";
  // For a single row "x is large, for every row" becomes "x is large". The size test comes first
  // because the subtraction in compare would wrap around for a text shorter than the ending.
  if (out->size() == 1 && shared.size() > every.size() &&
      shared.compare(shared.size() - every.size(), every.size(), every) == 0) {
    shared.resize(shared.size() - every.size());
  }
  for (RowOutcome& o : *out) note(o, severity, shared);
}

// Rows must not be empty, and the first row decides the shape: which columns and tables exist is
// read from its given flags alone. A later row that differs would have its own argument left out,
// or a default value sent as if it were given.
EngineCall::EngineCall(const std::vector<const Row*>& rows) {
  {
    const Row& first = *rows.front();
    const Function& f = *first.function;
    const size_t n = rows.size();
    numbers.resize(f.arguments.size());
    ints.resize(f.arguments.size());
    for (size_t a = 0; a < f.arguments.size(); ++a) {
      if (!first.given[a]) continue;
      zelt_column c{f.arguments[a].name.c_str(), nullptr, nullptr, static_cast<int64_t>(n)};
      if (f.arguments[a].kind == Kind::kNumber) {
        numbers[a].reserve(n);
        for (const Row* r : rows) numbers[a].push_back(r->numbers[a]);
        // The pointer is taken after the last push_back, so no reallocation can leave it stale. A
        // copy of an EngineCall would still point into the vectors of the original.
        c.values = numbers[a].data();
      } else {
        ints[a].reserve(n);
        for (const Row* r : rows) ints[a].push_back(r->ints[a]);
        c.ints = ints[a].data();
      }
      columns.push_back(c);
    }
    xy.resize(f.tables.size());
    offsets.resize(f.tables.size());
    for (size_t t = 0; t < f.tables.size(); ++t) {
      if (!first.table_given[t]) continue;
      offsets[t].reserve(n + 1);
      // Offsets count points, not doubles, and start with 0. Rows with 2 and 3 points give offsets
      // 0, 2, 5 and ten doubles in xy, so row i owns the points from offsets[i] up to offsets[i +
      // 1].
      offsets[t].push_back(0);
      for (const Row* r : rows) {
        xy[t].insert(xy[t].end(), r->tables[t].begin(), r->tables[t].end());
        offsets[t].push_back(static_cast<int64_t>(xy[t].size() / 2));
      }
      tables.push_back(zelt_table{f.tables[t].name.c_str(), xy[t].data(),
                                  static_cast<int64_t>(xy[t].size() / 2), offsets[t].data()});
    }
    dates.reserve(n);
    for (const Row* r : rows) dates.push_back(r->today);
  }
}

zelt_options EngineCall::options(int32_t today, int32_t threads, Messages& messages) const {
  zelt_options o;
  // The defaults are filled in first, so fields not set below keep the engine's own values.
  zelt_engine_default_options(&o);
  o.today = today;
  // This points into the EngineCall, which must therefore outlive the options returned.
  o.today_per_row = dates.data();
  o.threads = threads;
  o.on_message = collect;
  o.message_context = &messages;
  return o;
}

std::vector<RowOutcome> price_rows(const std::vector<const Row*>& rows, int32_t today,
                                   int32_t threads) {
  std::vector<RowOutcome> out(rows.size());
  if (rows.empty()) return out;
  const Function& f = *rows.front()->function;
  EngineCall call(rows);
  Messages messages{&out};
  zelt_options options = call.options(today, threads, messages);
  options.checks = rows.front()->checks ? 1 : 0;
  options.exact = rows.front()->exact ? 1 : 0;

  const size_t nresults = f.results.size();
  // Starting from NaN makes a result the engine did not write show as missing and not as a price
  // of 0.
  std::vector<double> values(nresults * rows.size(), kNaN);
  std::vector<double*> results(nresults);
  // Each result has its own run of values, one per row. With 2 results and 3 rows, results[1]
  // starts at values[3], and result 1 of row 2 is values[5].
  for (size_t k = 0; k < nresults; ++k) results[k] = values.data() + k * rows.size();
  std::vector<int32_t> statuses(rows.size(), 0);
  char error[512] = "";
  const int32_t rc =
      zelt_engine_price(f.name.c_str(), static_cast<int64_t>(rows.size()), call.columns.data(),
                        static_cast<int32_t>(call.columns.size()), call.tables.data(),
                        static_cast<int32_t>(call.tables.size()), &options, results.data(),
                        static_cast<int32_t>(nresults), statuses.data(), error, sizeof error);
  // Lack of memory is kept apart from BadRequest, since the request is not at fault.
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  if (rc != ZELT_ENGINE_OK) throw BadRequest("", error);
  for (size_t i = 0; i < rows.size(); ++i) {
    out[i].status = statuses[i];
    out[i].results.resize(nresults);
    for (size_t k = 0; k < nresults; ++k) out[i].results[k] = results[k][i];
  }
  return out;
}

Picture draw_tree(const Row& row, int32_t today, int64_t max_nodes) {
  const Function& f = *row.function;
  Picture p;
  std::vector<const Row*> rows{&row};
  EngineCall call(rows);
  for (zelt_column& c : call.columns) c.count = 1;
  for (zelt_table& t : call.tables) t.row_offsets = nullptr;
  const size_t ngrids = f.grids.size();
  std::vector<int64_t> shape_rows(ngrids), shape_cols(ngrids);
  char error[512] = "";
  // The shape is asked for first, so a tree that is too large is refused before its grids are
  // allocated or priced.
  int32_t rc = zelt_engine_display_shape(
      f.name.c_str(), call.columns.data(), static_cast<int32_t>(call.columns.size()),
      shape_rows.data(), shape_cols.data(), static_cast<int32_t>(ngrids), error, sizeof error);
  if (rc != ZELT_ENGINE_OK) throw BadRequest("", error);
  // The node grid (the first) holds one row per node of the tree.
  if (shape_rows[0] > max_nodes) {
    throw BadRequest("steps", "a tree of " + std::to_string(shape_rows[0]) +
                                  " nodes is more than this service draws (" +
                                  std::to_string(max_nodes) + "); choose fewer steps");
  }
  zelt_cli::Outcome drawn;
  std::vector<zelt_grid> grids(ngrids);
  drawn.grids.resize(ngrids);
  for (size_t g = 0; g < ngrids; ++g) {
    zelt_cli::Grid& grid = drawn.grids[g];
    grid.name = f.grids[g];
    grid.rows = shape_rows[g];
    grid.columns = shape_cols[g];
    grid.cells.assign(static_cast<size_t>(grid.rows * grid.columns), kNaN);
    grids[g] = zelt_grid{f.grids[g].c_str(), grid.cells.data(), grid.rows, grid.columns};
  }
  std::vector<RowOutcome> out(1);
  Messages messages{&out};
  zelt_options options;
  zelt_engine_default_options(&options);
  // One row is drawn, so its date is settled here and no list of dates per row is passed.
  options.today = row.today != 0 ? row.today : today;
  options.threads = 1;
  options.checks = row.checks ? 1 : 0;
  options.exact = row.exact ? 1 : 0;
  options.on_message = collect;
  options.message_context = &messages;
  rc = zelt_engine_display(f.name.c_str(), call.columns.data(),
                           static_cast<int32_t>(call.columns.size()), call.tables.data(),
                           static_cast<int32_t>(call.tables.size()), &options, grids.data(),
                           static_cast<int32_t>(ngrids), &out[0].status, error, sizeof error);
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  if (rc != ZELT_ENGINE_OK) throw BadRequest("", error);
  // The outcome is moved out only after the engine call, because messages and the status pointer
  // both refer to out[0].
  p.outcome = std::move(out[0]);
  p.outcome.results = {zelt_cli::display_price(drawn)};
  if (p.outcome.status != 0) return p;

  // The title names the tree's main terms, as the command line's picture does.
  std::string title = f.name;
  double reversion = 0;
  for (size_t a = 0; a < f.arguments.size(); ++a) {
    const Argument& arg = f.arguments[a];
    // Read before the given test: a reversion that was not given counts as the 0 set by start_row.
    if (arg.name == "reversion") reversion = row.numbers[a];
    if (!row.given[a]) continue;
    if (arg.name == "spot" || arg.name == "strike" || arg.name == "volatility" ||
        arg.name == "steps" || arg.name == "option_maturity" || arg.name == "bond_maturity") {
      title += "  " + arg.name + " " +
               zelt_cli::format_number(arg.kind == Kind::kNumber ? row.numbers[a] : row.ints[a]);
    }
  }
  // Any function other than equity_tree_display is drawn as a short-rate tree, so a new kind of
  // display function needs its own case here.
  p.svg =
      f.name == "equity_tree_display"
          ? zelt_cli::equity_tree_svg(zelt_cli::read_equity_tree(drawn), title)
          : zelt_cli::short_rate_tree_svg(zelt_cli::read_short_rate_tree(drawn), reversion, title);
  return p;
}

std::string status_message(const Function& f, const RowOutcome& o) {
  if (o.status == 0) return "";
  if (o.status == ZELT_ENGINE_REFUSED) return o.refusal;
  return f.symbol + " returned status " + std::to_string(o.status) + ": " +
         zq_status_message(o.status);
}

}  // namespace zelt_serve
