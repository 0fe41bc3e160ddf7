// Writes a bar chart whose title, labels and series names hold XML's special characters, for
// cli_svg_test.py to parse: zelt_svg_sample TITLE LABEL NAME.
#include <iostream>

#include "svg.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::cout << zelt_cli::bar_chart_svg(argv[1], {argv[2], "b"}, {{1.5, -2.0}, {0.5, 3.0}},
                                       {argv[3], "second"});
  return 0;
}
