/*
 * Turns an export's entry into a subcommand, the parsed text into a Request, and a Request into an
 * Outcome by calling the pricing engine. add_export_command binds the options to a ParsedCommand;
 * after parsing, resolve() converts the texts and applies defaults, and run() builds the engine's
 * inputs and result buffers. The position of an argument in entry.args is the index all three
 * stages share. Engine errors leave as UsageError, exhausted memory as std::bad_alloc, while a
 * refusal by the input checks comes back as an ordinary Outcome marked unavailable.
 */
#include "invocation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <sstream>

#include "face/cell.h"
#include "face/date.h"
#include "face/plan.h"
#include "face/result.h"
#include "usage_error.h"
#include "zelt_engine.h"

namespace zelt_cli {
namespace {

// Fills result and grid cells before a call, so a cell the engine does not write reads as NaN and
// not as a plausible 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives the text describe() puts in brackets after the help; an empty string means no brackets at
// all.
std::string format_default(const ArgSpec& a) {
  std::ostringstream out;
  switch (a.default_kind) {
    case Default::kRequired: return "required";
    case Default::kValue:
      if (a.kind == Kind::kFlag) return "";
      if (a.kind == Kind::kChoice) {
        // A choice's default is stored as a code, but the user types a word, so the word is shown.
        // A code that matches no word falls through and is printed as a number.
        for (const Choice& c : a.choices) {
          if (c.code == a.default_value) return "default " + c.word;
        }
      }
      out << "default " << a.default_value;
      return out.str();
    case Default::kFromArgument: return "";
    case Default::kEmptyTable: return "";
    case Default::kTableGiven: return "";
  }
  return "";
}

// A help text "steps" with a default of 5 becomes "steps [default 5]"; more goes between the help
// and the bracket.
std::string describe(const ArgSpec& a, const std::string& more = "") {
  const std::string d = format_default(a);
  return d.empty() ? a.help + more : a.help + more + " [" + d + "]";
}

// *index is written only on a match, so test the returned pointer before using it.
const ArgSpec* find_arg(const ExportEntry& e, const std::string& name, size_t* index) {
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (e.args[i].name == name) {
      *index = i;
      return &e.args[i];
    }
  }
  return nullptr;
}

}  // namespace

// The parser keeps references into parsed, and parsed keeps the address of entry, so neither may
// move or be destroyed while the subcommand is in use.
CLI::App* add_export_command(CLI::App& parent, const ExportEntry& entry, ParsedCommand& parsed) {
  parsed.entry = &entry;
  // Sized once, before any option is bound: growing given later would move the elements those
  // options refer to.
  parsed.given.assign(entry.args.size(), GivenValue{});
  CLI::App* app = parent.add_subcommand(entry.command, entry.summary + " (" + entry.symbol + ")");
  parsed.app = app;
  std::string results;
  for (size_t i = 0; i < entry.args.size(); ++i) {
    const ArgSpec& a = entry.args[i];
    GivenValue& g = parsed.given[i];
    switch (a.kind) {
      case Kind::kNumber:
        // The value is stored as text and converted in resolve(), which knows the valuation date
        // and so can accept a calendar date as well as a number.
        app->add_option("--" + a.option, g.text, describe(a))->type_name("NUMBER");
        break;
      case Kind::kInteger:
        app->add_option("--" + a.option, g.text, describe(a))->type_name("INTEGER");
        break;
      case Kind::kChoice:
        app->add_option("--" + a.option, g.text, describe(a))->type_name("WORD");
        break;
      case Kind::kTable:
        app->add_option("--" + a.option, g.text,
                        describe(a, ", from a CSV file of two columns or inline as \"x:y,x:y\""))
            ->type_name("FILE|x:y,...");
        break;
      case Kind::kFlag: {
        // The parser is not told that one of the two flags is required; the help says so, and
        // resolve() rejects the pair when both are given.
        if (a.default_kind == Default::kRequired) {
          app->add_flag("--" + a.option, g.on,
                        a.help + " [required: --" + a.option + " or --" + a.off_option + "]");
        } else {
          app->add_flag("--" + a.option, g.on, a.help);
        }
        app->add_flag("--" + a.off_option, g.off, a.off_help);
        break;
      }
      // Grids and results are outputs, so they get no option; results are only listed in the
      // footer.
      case Kind::kGrid: break;
      case Kind::kResult: results += "\n  " + a.result + ": " + a.help; break;
    }
  }
  if (entry.command == "bond-price") {
    app->add_flag("--dirty", parsed.dirty,
                  "the dirty (full) price instead of the clean one, priced by ZQ_BondPrice2");
  }
  if (entry.display != Display::kNone) {
    app->add_option("--svg", parsed.options.svg, "draw the tree into this SVG file")
        ->type_name("FILE");
    results += entry.display == Display::kEquityTree
                   ? "\n  one row per node: step, node, time in years, asset price, option value, "
                     "exercised (1 or 0)"
                   : "\n  one row per node: step, node, time in years, short rate, option value, "
                     "bond price, exercise (1 or -1)";
  }
  app->add_flag("--json", parsed.options.json, "print one JSON object instead of a table");
  app->add_option("--today", parsed.options.today,
                  "valuation date YYYY-MM-DD (default: today's local date)")
      ->type_name("YYYY-MM-DD");
  app->add_flag(
      "--no-checks", parsed.options.no_checks,
      "pass every value to the library untouched (by default a volatility not above 0, a NaN or "
      "infinite input or an empty curve is refused, and a curve rate above 1 is warned about)");
  app->footer("Results:" + results +
              "\nUnits: rates and yields are decimals (0.05 for 5%), times are years from today "
              "(365 days), volatilities per year; theta is per calendar day, vega and rho per "
              "percentage point.\nExit status: 0 priced, 1 the library returned a failure status, "
              "2 a usage error.");
  return app;
}

// The order is fixed: presence is read from the parser under the original entry, then --dirty may
// swap the entry, then texts become values, and defaults fill the rest.
Request resolve(const ParsedCommand& parsed, const std::string& base_dir, int32_t today) {
  const ExportEntry* entry = parsed.entry;
  std::vector<GivenValue> given = parsed.given;
  std::vector<bool> present(given.size(), false);
  // present records whether the user gave an option, which its text cannot tell: an empty text may
  // have been typed or never set.
  for (size_t i = 0; i < given.size(); ++i) {
    const ArgSpec& a = entry->args[i];
    if (a.kind == Kind::kFlag) {
      present[i] = given[i].on || given[i].off;
    } else if (a.kind != Kind::kGrid && a.kind != Kind::kResult) {
      present[i] = parsed.app->get_option("--" + a.option)->count() > 0;
    }
  }
  if (parsed.dirty) {
    // bond-price --dirty is ZQ_BondPrice2 with its dirty-price flag set.
    const ExportEntry* dirty = find_export("bond-price2");
    // Values move across by argument name, since the two exports need not keep an argument at the
    // same position. One that only the second export has stays absent and is left to the defaults.
    std::vector<GivenValue> mapped(dirty->args.size());
    std::vector<bool> mapped_present(dirty->args.size(), false);
    for (size_t i = 0; i < dirty->args.size(); ++i) {
      size_t j = 0;
      if (find_arg(*entry, dirty->args[i].name, &j) != nullptr) {
        mapped[i] = given[j];
        mapped_present[i] = present[j];
      }
      if (dirty->args[i].name == "dirty_price_flag") {
        mapped[i].on = true;
        mapped_present[i] = true;
      }
    }
    entry = dirty;
    given = std::move(mapped);
    present = std::move(mapped_present);
  }

  Request r;
  r.entry = entry;
  r.today = today;
  const size_t n = entry->args.size();
  // Given holds arrays of fixed length, so the count is checked before any of them is indexed.
  if (n > Given::kMaxArgs) throw UsageError(entry->command + ": too many arguments");
  // Sized in full up front because g.tables keeps pointers to these elements, which a growing
  // vector would move.
  r.tables.assign(n, Points{});
  Given g;
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = entry->args[i];
    if (!present[i]) continue;
    const std::string what = "--" + a.option;
    g.present[i] = true;
    if (a.kind == Kind::kFlag) {
      if (given[i].on && given[i].off)
        throw UsageError(option_label(a) + ": give only one of them");
      g.on[i] = given[i].on;
      g.off[i] = given[i].off;
    } else if (a.kind == Kind::kTable) {
      r.tables[i] = read_argument_table(a, given[i].text, base_dir, what);
      g.tables[i] = &r.tables[i];
    } else {
      int32_t date = 0;
      read_scalar(a, given[i].text, what, today, &g.numbers[i], &g.integers[i], &date);
      // A nonzero date means the text was a calendar date, and the note shows its conversion: 730
      // days after today reads as "730 days from ... over 365, 2 years".
      if (date != 0) {
        std::string note = what + " " + format_date(date) + ": " +
                           std::to_string(days_between(today, date)) + " days from " +
                           format_date(today) + " over 365, ";
        append_number(note, g.numbers[i]);
        r.notes.push_back(note + " years");
      }
    }
  }
  // Runs after every given value is in place, since a default can be taken from another argument
  // (Default::kFromArgument).
  apply_defaults(*entry, g, false);
  r.numbers.assign(g.numbers, g.numbers + n);
  r.integers.assign(g.integers, g.integers + n);
  return r;
}

namespace {

// The rows of the largest grid: one per node of the tree.
int64_t display_nodes(const ExportEntry& e, const std::vector<zelt_column>& columns, int64_t* rows,
                      int64_t* cols, size_t ngrids) {
  // Returns -1 when the engine cannot work out a shape. rows and cols are the caller's buffers of
  // ngrids entries and are overwritten by each call.
  char error[256];
  if (zelt_engine_display_shape(
          e.function.c_str(), columns.data(), static_cast<int32_t>(columns.size()), rows, cols,
          static_cast<int32_t>(ngrids), error, sizeof error) != ZELT_ENGINE_OK) {
    return -1;
  }
  int64_t nodes = 0;
  for (size_t g = 0; g < ngrids; ++g) nodes = std::max(nodes, rows[g]);
  return nodes;
}

// A display prints every node of its tree: a tree whose output would pass the request's limit
// is refused, naming the largest step count that fits.
void check_display_size(const Request& request, std::vector<zelt_column> columns,
                        const std::vector<int64_t>& rows, const std::vector<int64_t>& cols) {
  // A limit or node size of 0 or less switches the check off, which also keeps the division below
  // from dividing by zero.
  if (request.display_byte_limit <= 0 || request.display_bytes_per_node <= 0) return;
  // Rounds down to whole nodes: 1000 bytes at 30 a node allow 33.
  const int64_t most = request.display_byte_limit / request.display_bytes_per_node;
  int64_t nodes = 0;
  for (int64_t r : rows) nodes = std::max(nodes, r);
  if (nodes <= most) return;
  const ExportEntry& e = *request.entry;
  std::vector<int64_t> r(rows.size()), c(cols.size());
  int32_t* steps = nullptr;
  int32_t given = 0;
  for (zelt_column& col : columns) {
    if (std::string(col.name) == "steps" && col.ints != nullptr) {
      given = *col.ints;
      // Serves only as a mark that an integer "steps" column exists; nothing is written through
      // it.
      steps = const_cast<int32_t*>(col.ints);
    }
  }
  std::string largest;
  if (steps != nullptr) {
    // The node count grows with the steps: the largest that fits, by bisection.
    int32_t scratch = 0;
    // columns is this function's own copy, so pointing "steps" at scratch leaves the caller's
    // columns and the request as they were.
    for (zelt_column& col : columns) {
      if (std::string(col.name) == "steps") col.ints = &scratch;
    }
    // Counts above hi are taken as too large, and lo is the largest found to fit, or 0. Rounding
    // mid up makes lo advance when hi is lo + 1; rounding down would loop forever. With 10 given
    // and 4 the most that fits, mid runs 5, 2, 3, 4.
    int64_t lo = 0, hi = given;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo + 1) / 2;
      scratch = static_cast<int32_t>(mid);
      const int64_t fit = display_nodes(e, columns, r.data(), c.data(), r.size());
      // A shape the engine cannot compute counts as not fitting, so the search moves to fewer
      // steps.
      if (fit >= 0 && fit <= most)
        lo = mid;
      else
        hi = mid - 1;
    }
    largest = "; the largest display is --steps " + std::to_string(lo);
  }
  // The shift divides by 1048576 and drops the remainder: 100000 nodes at 60 bytes are 6000000
  // bytes, reported as 5 MB.
  const int64_t megabytes = (nodes * request.display_bytes_per_node) >> 20;
  throw UsageError("--steps " + std::to_string(given) + ": the display would write about " +
                   std::to_string(megabytes) + " MB (" + std::to_string(nodes) +
                   " nodes), above the limit of " +
                   std::to_string(request.display_byte_limit >> 20) + " MB" + largest);
}

// Gathers what the engine says during one call: warnings stay separate, refusals are joined into
// one text.
struct Messages {
  std::vector<std::string> warnings;
  std::string refusal;
};

void collect(void* context, int64_t, int32_t severity, const char* text) {
  Messages* m = static_cast<Messages*>(context);
  // One row: a remark "for every row" is about this one.
  std::string said(text);
  const std::string every = ", for every row";
  // The strict comparison keeps a message that is nothing but the suffix from becoming empty.
  // "rate above 1, for every row" is cut to "rate above 1".
  if (said.size() > every.size() &&
      said.compare(said.size() - every.size(), every.size(), every) == 0) {
    said.resize(said.size() - every.size());
  }
  if (severity == ZELT_ENGINE_REFUSAL) {
    m->refusal += (m->refusal.empty() ? "" : "; ") + said;
  } else {
    m->warnings.push_back(said);
  }
}

}  // namespace

// Passes the engine a batch of one row: each scalar goes in as a pointer to its element in
// request, so request must stay unchanged until the call returns.
Outcome run(const Request& request) {
  const ExportEntry& e = *request.entry;
  Outcome out;
  out.entry = &e;
  out.today = request.today;
  out.notes = request.notes;
  const size_t n = e.args.size();
  std::vector<zelt_column> columns;
  std::vector<zelt_table> tables;
  std::vector<std::vector<double>> xy(n);
  size_t nresults = 0;
  size_t ngrids = 0;
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    switch (a.kind) {
      case Kind::kNumber:
        columns.push_back({a.name.c_str(), &request.numbers[i], nullptr, 1});
        break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice:
        columns.push_back({a.name.c_str(), nullptr, &request.integers[i], 1});
        break;
      case Kind::kTable:
        // Flattens the points into pairs: (1, 0.03), (2, 0.04) become 1, 0.03, 2, 0.04 with a
        // count of 2. data() is taken after the loop, because push_back may move the buffer.
        for (const auto& [x, y] : request.tables[i]) {
          xy[i].push_back(x);
          xy[i].push_back(y);
        }
        tables.push_back({a.name.c_str(), xy[i].data(),
                          static_cast<int64_t>(request.tables[i].size()), nullptr});
        break;
      case Kind::kGrid: ++ngrids; break;
      case Kind::kResult: ++nresults; break;
    }
  }
  Messages messages;
  zelt_options options;
  zelt_engine_default_options(&options);
  options.today = request.today;
  // collect() appends to messages without a lock, so a higher thread count would need a fresh look
  // at it.
  options.threads = 1;
  options.checks = request.checks ? 1 : 0;
  options.on_message = collect;
  options.message_context = &messages;
  char error[512] = "";
  int32_t rc = 0;
  if (e.display == Display::kNone) {
    std::vector<double> values(nresults, kNaN);
    std::vector<double*> results(nresults);
    for (size_t k = 0; k < nresults; ++k) results[k] = &values[k];
    rc = zelt_engine_price(e.function.c_str(), 1, columns.data(),
                           static_cast<int32_t>(columns.size()), tables.data(),
                           static_cast<int32_t>(tables.size()), &options, results.data(),
                           static_cast<int32_t>(nresults), &out.status, error, sizeof error);
    size_t k = 0;
    // values holds results only, in argument order, so k advances at a kResult argument and not at
    // the others.
    for (const ArgSpec& a : e.args) {
      if (a.kind == Kind::kResult) out.results.emplace_back(a.result, values[k++]);
    }
  } else {
    std::vector<int64_t> rows(ngrids), cols(ngrids);
    rc = zelt_engine_display_shape(e.function.c_str(), columns.data(),
                                   static_cast<int32_t>(columns.size()), rows.data(), cols.data(),
                                   static_cast<int32_t>(ngrids), error, sizeof error);
    if (rc == ZELT_ENGINE_OK) {
      // Comes before the grids are allocated, so a tree over the limit is refused without claiming
      // memory for its cells.
      check_display_size(request, columns, rows, cols);
      std::vector<zelt_grid> grids;
      out.grids.reserve(ngrids);
      size_t g = 0;
      for (const ArgSpec& a : e.args) {
        if (a.kind != Kind::kGrid) continue;
        Grid grid;
        grid.name = a.name;
        grid.rows = rows[g];
        grid.columns = cols[g];
        grid.cells.assign(static_cast<size_t>(rows[g] * cols[g]), kNaN);
        out.grids.push_back(std::move(grid));
        // The cell pointer is taken from the grid in its final place, and the engine writes
        // straight into the Outcome.
        Grid& placed = out.grids.back();
        grids.push_back({a.name.c_str(), placed.cells.data(), placed.rows, placed.columns});
        ++g;
      }
      rc = zelt_engine_display(e.function.c_str(), columns.data(),
                               static_cast<int32_t>(columns.size()), tables.data(),
                               static_cast<int32_t>(tables.size()), &options, grids.data(),
                               static_cast<int32_t>(ngrids), &out.status, error, sizeof error);
    }
  }
  // Tested first because it is also a code other than OK: the other way round, exhausted memory
  // would be reported as a usage error.
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  if (rc != ZELT_ENGINE_OK) throw UsageError(error);
  out.warnings = std::move(messages.warnings);
  // A refusal is the row's status and not a failed call: rc is OK here, and the caller learns of
  // it through available and message.
  if (out.status == ZELT_ENGINE_REFUSED) {
    out.available = false;
    out.message = messages.refusal.empty() ? "refused by the input checks" : messages.refusal;
  }
  return out;
}

}  // namespace zelt_cli
