// zelt: the library's functions from the shell, priced through the engine. One subcommand per
// function of the engine's catalog, `zelt list`, `zelt book` for a CSV book of instruments and
// `zelt completion bash`.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "book.h"
#include "curve_command.h"
#include "display.h"
#include "handover.h"
#include "invocation.h"
#include "output.h"
#include "risk_commands.h"
#include "svg.h"
#include "usage_error.h"
#include "valuation_date.h"
#include "zelt_engine.h"

namespace {

using namespace zelt_cli;

// The JSON form passes the engine's catalog through unchanged and returns at once. Only the text
// form goes on to append the risk commands and the hand-written entries for book, curve, serve and
// completion, so a new command outside the catalog needs its line added below.
void print_list(bool json) {
  if (json) {
    // The engine's catalog: the one description of the functions, for programs.
    std::cout << zelt_engine_catalog_json() << "\n";
    return;
  }
  std::cout << "zelt " << zelt_engine_version() << "\n\n";
  for (const ExportEntry& e : export_table()) {
    // printf and std::cout take turns on standard output here, which keeps the lines in order only
    // while iostreams stay synchronized with stdio, their default. A command longer than 22
    // characters is not cut; it pushes the later columns right.
    std::printf("  %-22s %-22s %s\n", e.command.c_str(), e.symbol.c_str(), e.summary.c_str());
  }
  std::cout << "\n" << risk_command_list();
  std::cout
      << "\n  book FILE.csv          price a CSV book of instruments (zelt book --help)\n"
         "  book --scheduler tcp://HOST:8786 FILE.csv, scenarios --scheduler ... BOOK SCENARIOS\n"
         "                         a book, or a book under curve scenarios, on a Dask cluster\n"
         "  curve QUOTES.csv       the zero curve bootstrapped from quotes (zelt curve --help)\n"
         "  serve [--port N]       the HTTP service and calculator page (zelt-serve --help)\n"
         "  completion bash        a bash completion script (source <(zelt completion bash))\n";
}

// Bash completion for every subcommand and its options, from the catalog.
void print_bash_completion(const CLI::App& app) {
  // The script is written in pieces: this part completes the first word from the list of commands,
  // then a case statement picks the options of the command already typed. Every subcommand must
  // have been added to app before this runs, since the names are read from it.
  std::cout << "# bash completion for zelt: source <(zelt completion bash)\n"
               "_zelt() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]}\n"
               "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
               "    COMPREPLY=($(compgen -W \"";
  std::string commands = "--help --version";
  // The empty filter asks CLI11 for all subcommands; without an argument the call would return
  // just those parsed on this command line, here completion alone.
  for (const CLI::App* sub : app.get_subcommands({})) commands += " " + sub->get_name();
  std::cout << commands
            << "\" -- \"$cur\"))\n    return\n  fi\n  local options\n  case $command in\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    std::string options;
    for (const CLI::Option* o : sub->get_options()) {
      // Only long names are offered: the --output,-o option yields --output, and a positional such
      // as the book's file yields nothing.
      for (const std::string& name : o->get_lnames()) options += " --" + name;
    }
    // The risk commands take a function first (zelt risk black-scholes ...).
    for (const CLI::App* nested : sub->get_subcommands({})) options += " " + nested->get_name();
    // Each name was added with a space before it, so the first character is dropped. A subcommand
    // without options leaves the string empty, and substr(1) on it would throw std::out_of_range,
    // hence the start at 0.
    std::cout << "    " << sub->get_name() << ") options=\""
              << options.substr(options.empty() ? 0 : 1) << "\" ;;\n";
  }
  // A command not in the case offers nothing. A word starting with a dash completes to options
  // alone; other words also match file names, which tables and books need.
  std::cout
      << "    *) return ;;\n  esac\n"
         "  case $cur in\n"
         "    -*) COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")) ;;\n"
         "    *) COMPREPLY=($(compgen -W \"$options\" -- \"$cur\") $(compgen -f -- \"$cur\")) ;;\n"
         "  esac\n"
         "}\n"
         "complete -o filenames -F _zelt zelt\n";
}

// Picks the divisor for the bound on a display's size. The SVG is tested first because it takes
// the most bytes per node, so it decides even when --json is given too. With the 50 MiB limit,
// 52428800 / 400 allows 131072 nodes for an SVG, against 655360 for JSON at 80.
int64_t display_bytes_per_node(const ParsedCommand& parsed) {
  if (!parsed.options.svg.empty()) return kDisplaySvgBytesPerNode;
  return parsed.options.json ? kDisplayJsonBytesPerNode : kDisplayCsvBytesPerNode;
}

// Builds the drawing's caption from the inputs that shape the tree, in the order of the export's
// arguments; those not named below are left out.
std::string svg_title(const Outcome& o, const Request& r) {
  std::string t = o.entry->command;
  for (size_t i = 0; i < r.entry->args.size(); ++i) {
    const ArgSpec& a = r.entry->args[i];
    if (a.name == "spot" || a.name == "strike" || a.name == "volatility" || a.name == "steps" ||
        a.name == "option_maturity" || a.name == "bond_maturity") {
      // numbers and integers are both parallel to args, so the same index fits either, but the
      // argument's kind decides which one holds the value.
      t += "  " + a.option + " " +
           format_number(a.kind == Kind::kInteger ? r.integers[i] : r.numbers[i]);
    }
  }
  return t + "  today " + format_date(o.today);
}

// Resolves the options, prices the request and writes the outcome: results to standard output,
// warnings and failures to standard error. Returns 0 when priced and 1 when the call was refused,
// got a failure status or could not be written. A UsageError from a step inside passes through to
// main, which turns it into 2.
int run_export(const ParsedCommand& parsed) {
  Request request = resolve(parsed, "", valuation_date(parsed.options.today));
  request.checks = !parsed.options.no_checks;
  request.exact = parsed.options.exact;
  // Other commands keep the limit at 0, which means no bound.
  if (parsed.entry->display != Display::kNone) {
    request.display_byte_limit = kDisplayByteLimit;
    request.display_bytes_per_node = display_bytes_per_node(parsed);
  }
  const Outcome outcome = run(request);
  for (const std::string& w : outcome.warnings)
    std::cerr << "zelt " << parsed.entry->command << ": warning: " << w << "\n";
  const std::string failure = failure_message(outcome);
  // The reversion is not part of the outcome, so it is taken from the request for the JSON and the
  // drawing of a short-rate tree. It stays 0 for an export without such an argument.
  double reversion = 0;
  for (size_t i = 0; i < request.entry->args.size(); ++i) {
    if (request.entry->args[i].name == "reversion") reversion = request.numbers[i];
  }
  // JSON is written for a failure as well, so a program reading it gets the status and message;
  // the table appears only on success.
  if (parsed.options.json) {
    std::cout << outcome_json(parsed.entry->command, outcome, reversion).dump() << "\n";
  } else if (failure.empty()) {
    print_table(std::cout, outcome);
  }
  // Flushing before the test brings out a write error, such as a full disk, that would otherwise
  // stay hidden in the buffer until after the exit status was chosen.
  std::cout << std::flush;
  if (!std::cout) {
    std::cerr << "zelt " << parsed.entry->command << ": cannot write the results\n";
    return 1;
  }
  if (!failure.empty()) {
    std::cerr << "zelt " << parsed.entry->command << ": " << failure << "\n";
    return 1;
  }
  // A failed call has already returned, so it writes no drawing. Only display commands have --svg,
  // which is why anything other than an equity tree can be read as a short-rate tree.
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
  // scenarios is parsed as a subcommand of its own (its --help, its options checked) before it
  // is handed over.
  const bool scenarios = argc > 1 && std::string(argv[1]) == "scenarios";
  // A null program means the command is handled here. Otherwise the other program's result is the
  // exit status, and this happens before the parser exists, so the arguments are not checked
  // against the options below.
  if (const char* program = scenarios ? nullptr : handover_program(argc, argv))
    return hand_over(program, argc, argv);
  CLI::App app{
      "zelt: derivatives pricing from the shell. Every export of libzelt is a "
      "subcommand; `zelt COMMAND --help` lists its options and units."};
  // Exactly one subcommand is required: a bare `zelt` is a parse error and exits with 2.
  app.require_subcommand(1);

  std::deque<ParsedCommand> parsed;  // stable addresses for the options' storage
  for (const ExportEntry& e : export_table()) {
    // CLI11 writes the parsed values through references into this element. Adding to the end of a
    // deque leaves earlier elements in place, where a growing vector would move them and leave
    // those references dangling.
    parsed.emplace_back();
    add_export_command(app, e, parsed.back());
  }
  bool list_json = false;
  CLI::App* list = app.add_subcommand("list", "list the subcommands and the exports behind them");
  list->add_flag("--json", list_json, "the catalog of the functions and their arguments as JSON");
  app.set_version_flag("--version", std::string("zelt ") + zelt_engine_version());
  std::string shell;
  CLI::App* completion = app.add_subcommand(
      "completion", "print a shell completion script: source <(zelt completion bash)");
  // Any word but bash is refused while parsing, so the dispatch below can print the script without
  // looking at shell.
  completion->add_option("shell", shell, "the shell (bash)")
      ->required()
      ->check(CLI::IsMember({"bash"}));

  BookOptions book;
  CLI::App* book_app = app.add_subcommand(
      "book",
      "price a CSV book: one instrument per row, a `command` column and one column per option "
      "(spot, strike, curve, call, ...); table files are relative to the book");
  book_app
      ->add_option("file", book.path,
                   "the book, a CSV file with a header row; - reads standard input")
      ->required();
  book_app->add_flag("--json", book.json, "JSON lines instead of CSV");
  book_app->add_option("--jobs", book.jobs, "threads (default: one per core)");
  book_app->add_option("--output,-o", book.output,
                       "write the results to this file (- or none: standard output)");
  book_app->add_flag("--strict", book.strict,
                     "a column the book does not know is an error, not a warning, and a quote "
                     "inside an unquoted field an error for its row");
  book_app
      ->add_option("--today", book.today,
                   "valuation date YYYY-MM-DD for every row without a today cell (default: today's "
                   "local date)")
      ->type_name("YYYY-MM-DD");
  bool book_no_checks = false;
  book_app->add_flag(
      "--no-checks", book_no_checks,
      "pass every value to the library untouched (by default a volatility not above 0, a NaN or "
      "infinite input or an empty curve refuses its row, and a curve rate above 1 is warned "
      "about)");
  book_app->add_flag("--exact", book.exact,
                     "the exact mode for every row (zelt COMMAND --help says what it changes); "
                     "standard error says the book was priced so");
  // The range refuses 0, with which no batch could hold a row, and anything above 16777216.
  book_app
      ->add_option("--batch-rows", book.batch_rows,
                   "rows read, priced and written together [65536]")
      ->check(CLI::Range(size_t{1}, size_t{1} << 24));
  book_app->footer(
      "Output: one row per input row, in input order: line, id (when the book has one), command, "
      "today (the valuation date used), status, message and the results (price, value, delta, "
      "gamma, vega, theta, rho).\nA today column gives a row its own valuation date. Columns the "
      "book does not know are ignored with one warning (--strict: an error). Text fields that a "
      "spreadsheet would take as a formula (starting with =, +, -, @, a tab or a carriage return) "
      "are written with a leading apostrophe.\nEvery record gives one result row or one error, "
      "in order: a record that cannot be read (a field over 1 MiB, a quote left open) is "
      "reported by its line and reading goes on at the next line. A time in years may be a "
      "date YYYY-MM-DD (days from the row's valuation date over 365).\nBad rows are reported on "
      "standard error by line "
      "and column; the others are priced.\nExit status: 0 every row priced, "
      "1 some row got a failure status from the library, 2 some row or the book was unreadable.");

  RiskCommands risk;
  add_risk_commands(app, risk);
  CurveOptions curve;
  add_curve_command(app, curve);

  app.set_help_all_flag("--help-all", "every subcommand's options");
  // Tested before parsing so that the message can name the unknown word. Subcommands must all be
  // registered by this point, or they would be refused here. A first word starting with a dash is
  // left to the parser.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      std::cerr << "zelt: unknown command '" << argv[1] << "' (`zelt list` shows the commands)\n";
      return 2;
    }
  }
  // CLI11 reports help and version requests as exceptions derived from ParseError, so their
  // handlers must come before it. app.exit prints the text and returns 0 for them.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The message is printed here instead of through app.exit, so every malformed command line
    // exits with 2 and not with one of CLI11's own codes.
    std::cerr << "zelt: " << e.what() << "\n(run `zelt --help` or `zelt COMMAND --help`)\n";
    return 2;
  }

  // Parsing let through a single subcommand, so at most one branch below applies. std::bad_alloc
  // derives from std::exception, so its handler has to stay ahead of the general one.
  try {
    if (list->parsed()) {
      print_list(list_json);
      return 0;
    }
    if (completion->parsed()) {
      print_bash_completion(app);
      return 0;
    }
    if (book_app->parsed()) {
      // The flag is stored in the negative and inverted here, once its parsed value is known.
      book.checks = !book_no_checks;
      return run_book(book);
    }
    if (curve.app->parsed()) return run_curve_command(curve);
    // This must precede the risk commands. The original arguments are passed on whole, now that
    // the parser has accepted them.
    if (risk.scenarios->parsed()) return hand_over("zelt-dask", argc, argv);
    // A negative value means that no risk command was given and the search goes on; 0 and above is
    // an exit status.
    if (const int rc = run_risk_commands(risk); rc >= 0) return rc;
    for (ParsedCommand& p : parsed) {
      if (!p.app->parsed()) continue;
      // Caught inside the loop, where the subcommand is known, so that the message can name it;
      // the outer handler can only say zelt.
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
  } catch (const std::bad_alloc&) {
    std::cerr << "zelt: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "zelt: " << e.what() << "\n";
    return 1;
  }
  return 2;
}
