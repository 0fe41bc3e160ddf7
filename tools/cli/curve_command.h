// zelt curve QUOTES.csv: the zero curve bootstrapped from a quotes file (face/quotes.h) by
// libzelt_curves, with each quote's knot and repricing error, as CSV or JSON, a picture of
// the zero and forward curves, and the curve as the two-column file every --curve reads.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace zelt_cli {

struct CurveOptions {
  CLI::App* app = nullptr;
  std::string path, today, svg, curve_out;
  bool json = false;
};

// Adds `curve` to app; options must outlive it.
void add_curve_command(CLI::App& app, CurveOptions& options);
// Its exit status: 0 the curve was built, 1 the bootstrap failed, 2 a usage error.
int run_curve_command(const CurveOptions& options);

}  // namespace zelt_cli
