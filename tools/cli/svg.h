// The command line's one SVG writer: pictures of the display exports' trees (nodes placed by
// time across and asset price or short rate up, branches as lines, exercised nodes in their
// own colour) and bar charts of risk figures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "display.h"

namespace zelt_cli {

std::string equity_tree_svg(const EquityTreeView& tree, const std::string& title);

// reversion per year is needed to lay out the branches, which the grids do not hold.
std::string short_rate_tree_svg(const ShortRateTreeView& tree, double reversion,
                                const std::string& title);

// The node of step i + 1 that node j of step i branches to in the middle (its neighbours
// above and below take the other two branches), for every step but the last: the trinomial
// geometry of Hull and White (1994), rebuilt from the steps' times, node counts and the
// reversion, for a constant volatility.
std::vector<std::vector<int>> short_rate_middle_targets(const ShortRateTreeView& tree,
                                                        double reversion);

// Bars about a zero line: one group per label, one bar per series (names, at most a few),
// each bar's value in its tooltip; non-finite values are left out. Every text is escaped.
std::string bar_chart_svg(const std::string& title, const std::vector<std::string>& labels,
                          const std::vector<std::vector<double>>& series,
                          const std::vector<std::string>& names);

// Lines through (x, y) points on shared axes, one series each (at most a few), and marks
// (points drawn as dots, each with its tooltip), under a title and axis labels; y values are
// shown times y_scale (100: decimals as percent). Non-finite points are left out.
struct LineSeries {
  std::string name;
  std::vector<std::pair<double, double>> points;
  bool dots = false;              // marks only, no line between them
  std::vector<std::string> tips;  // dots: one tooltip a point (or none)
};
std::string line_chart_svg(const std::string& title, const std::string& x_label,
                           const std::string& y_label, double y_scale,
                           const std::vector<LineSeries>& series);

// Text as XML character data or an attribute value: & < > " ' escaped.
std::string xml_escape(const std::string& text);

// Writes text to path; throws UsageError naming the file when it cannot.
void write_file(const std::string& path, const std::string& text);

}  // namespace zelt_cli
