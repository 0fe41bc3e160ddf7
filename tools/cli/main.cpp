// zelt: the library's exports from the shell. One subcommand per export, `zelt list`, and
// `zelt book` for a CSV book of instruments.
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "book.h"
#include "display.h"
#include "export_table.h"
#include "invocation.h"
#include "library.h"
#include "output.h"
#include "risk_commands.h"
#include "svg.h"
#include "usage_error.h"

namespace {

using namespace zelt_cli;

const char* ctype_word(CType t) {
  switch (t) {
    case CType::kDouble: return "double";
    case CType::kInt32: return "int32_t";
    case CType::kArray: return "SAFEARRAY**";
    case CType::kDoubleOut: return "double*";
  }
  return "?";
}

const char* default_word(Default d) {
  switch (d) {
    case Default::kRequired: return "required";
    case Default::kValue: return "value";
    case Default::kFromArgument: return "argument";
    case Default::kEmptyTable: return "empty";
    case Default::kTableGiven: return "table_given";
  }
  return "?";
}

// The whole table, for the Python package and the tests.
nlohmann::ordered_json table_json() {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const ExportEntry& e : export_table()) {
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (size_t i = 0; i < e.args.size(); ++i) {
      const ArgSpec& a = e.args[i];
      nlohmann::ordered_json j = {{"name", a.name}, {"kind", kind_word(a.kind)},
                          {"ctype", ctype_word(e.ctypes[i])}, {"help", a.help},
                          {"default", default_word(a.default_kind)}};
      if (!a.option.empty()) j["option"] = a.option;
      if (!a.off_option.empty()) j["off_option"] = a.off_option;
      if (!a.off_help.empty()) j["off_help"] = a.off_help;
      if (a.default_kind == Default::kValue) j["default_value"] = a.default_value;
      if (!a.default_argument.empty()) j["default_argument"] = a.default_argument;
      if (!a.result.empty()) j["result"] = a.result;
      if (a.kind == Kind::kChoice) {
        nlohmann::ordered_json choices = nlohmann::ordered_json::object();
        for (const Choice& c : a.choices) choices[c.word] = c.code;
        j["choices"] = choices;
      }
      args.push_back(j);
    }
    all.push_back({{"command", e.command}, {"export", e.symbol}, {"python", e.python},
                   {"summary", e.summary}, {"arguments", args},
                   {"display", e.display == Display::kNone ? "" : e.display == Display::kEquityTree ? "equity" : "short_rate"}});
  }
  return all;
}

void print_list(bool json) {
  if (json) {
    std::cout << table_json().dump(1) << "\n";
    return;
  }
  std::cout << "libzelt: " << library_description() << "\n\n";
  for (const ExportEntry& e : export_table()) {
    std::string error;
    const bool here = find_symbol(e.symbol, &error) != nullptr;
    std::printf("  %-22s %-22s %s%s\n", e.command.c_str(), e.symbol.c_str(), e.summary.c_str(),
                here ? "" : "  [not in this build]");
  }
  std::cout << "\n  book FILE.csv          price a CSV book of instruments (zelt book --help)\n";
}

std::string svg_title(const Outcome& o, const Request& r) {
  std::string t = o.entry->command;
  for (size_t i = 0; i < r.entry->args.size(); ++i) {
    const ArgSpec& a = r.entry->args[i];
    if (a.name == "spot" || a.name == "strike" || a.name == "volatility" || a.name == "steps" ||
        a.name == "option_maturity" || a.name == "bond_maturity") {
      t += "  " + a.option + " " + format_number(a.kind == Kind::kInteger ? r.integers[i] : r.numbers[i]);
    }
  }
  return t;
}

int run_export(const ParsedCommand& parsed) {
  const Request request = resolve(parsed, "");
  const Outcome outcome = run(request);
  const std::string failure = failure_message(outcome);
  double reversion = 0;
  for (size_t i = 0; i < request.entry->args.size(); ++i) {
    if (request.entry->args[i].name == "reversion") reversion = request.numbers[i];
  }
  if (parsed.options.json) {
    std::cout << outcome_json(parsed.entry->command, outcome, reversion).dump() << "\n";
  } else if (failure.empty()) {
    print_table(std::cout, outcome);
  }
  if (!failure.empty()) {
    std::cerr << "zelt " << parsed.entry->command << ": " << failure << "\n";
    return 1;
  }
  if (!parsed.options.svg.empty()) {
    const std::string title = svg_title(outcome, request);
    write_file(parsed.options.svg,
               outcome.entry->display == Display::kEquityTree
                   ? equity_tree_svg(read_equity_tree(outcome), title)
                   : short_rate_tree_svg(read_short_rate_tree(outcome), reversion, title));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && zelt_risk_cli::is_risk_command(argv[1])) return zelt_risk_cli::run(argc, argv);
  const std::vector<std::string> problems = check_export_table();
  if (!problems.empty()) {
    for (const std::string& p : problems) std::cerr << "zelt: internal table error: " << p << "\n";
    return 70;
  }
  CLI::App app{"zelt: derivatives pricing from the shell. Every export of libzelt is a "
               "subcommand; `zelt COMMAND --help` lists its options and units."};
  app.require_subcommand(1);

  std::deque<ParsedCommand> parsed;  // stable addresses for the options' storage
  for (const ExportEntry& e : export_table()) {
    parsed.emplace_back();
    add_export_command(app, e, parsed.back());
  }
  bool list_json = false;
  CLI::App* list = app.add_subcommand("list", "list the subcommands and the exports behind them");
  list->add_flag("--json", list_json, "the table of exports and their arguments as JSON (the Python package's exports.json)");

  BookOptions book;
  CLI::App* book_app = app.add_subcommand(
      "book",
      "price a CSV book: one instrument per row, a `command` column and one column per option "
      "(spot, strike, curve, call, ...); table files are relative to the book");
  book_app->add_option("file", book.path, "the book, a CSV file with a header row")->required();
  book_app->add_flag("--json", book.json, "JSON lines instead of CSV");
  book_app->add_option("--jobs", book.jobs, "threads (default: one per core)");
  book_app->add_option("--output,-o", book.output, "write the results to this file");
  book_app->footer(
      "Output: one row per input row, in input order: line, command, status, message and the "
      "results (price, value, delta, gamma, vega, theta, rho).\nBad rows are reported on "
      "standard error by line number; the others are priced.\nExit status: 0 every row priced, "
      "1 some row got a failure status from the library, 2 some row or the book was unreadable.");

  app.set_help_all_flag("--help-all", "every subcommand's options");
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      std::cerr << "zelt: unknown command '" << argv[1] << "' (`zelt list` shows the commands)\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "zelt: " << e.what() << "\n(run `zelt --help` or `zelt COMMAND --help`)\n";
    return 2;
  }

  try {
    if (list->parsed()) {
      print_list(list_json);
      return 0;
    }
    if (book_app->parsed()) return run_book(book);
    for (ParsedCommand& p : parsed) {
      if (!p.app->parsed()) continue;
      try {
        return run_export(p);
      } catch (const UsageError& e) {
        std::cerr << "zelt " << p.entry->command << ": " << e.what() << "\n";
        return 2;
      }
    }
  } catch (const UsageError& e) {
    std::cerr << "zelt: " << e.what() << "\n";
    return 2;
  }
  return 2;
}
