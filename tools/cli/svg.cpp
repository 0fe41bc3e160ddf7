/*
 * Builds SVG pictures as strings, for binomial asset trees, short rate trees, bar charts and line
 * charts, and writes such text to a file. Both trees draw through Plot, whose calls must come in
 * order: the constructor fixes the scales, begin opens the document and draws the axes, line and
 * node add the content, and end adds the legend and closes it. SVG paints later elements over
 * earlier ones, so branches go in before nodes. The two charts map their own coordinates and write
 * to their own streams, sharing only the text, tick and number helpers.
 */
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "output.h"
#include "usage_error.h"

namespace zelt_cli {
namespace {

// These margins leave a drawing area 670 wide (x from 90 to 760) and 500 high (y from 56 to 556).
// Plot and line_chart_svg share them; bar_chart_svg has its own smaller canvas.
constexpr double kWidth = 960;
constexpr double kHeight = 620;
constexpr double kLeft = 90;
constexpr double kRight = 200;  // room for the legend
constexpr double kTop = 56;
constexpr double kBottom = 64;
const char* const kNodeColour = "#2b6cb0";
const char* const kExercisedColour = "#dd6b20";
const char* const kBranchColour = "#a0aec0";

}  // namespace

// Each input character is looked at once, so an ampersand written by an earlier replacement is not
// escaped again. Quotes are replaced too, which lets the result stand inside an attribute as well
// as between tags.
std::string xml_escape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&apos;"; break;
      default: r += c;
    }
  }
  return r;
}

namespace {

// A line of text that stays within width: Helvetica's advance is under 0.62 em for a bold
// digit, letter or dash, so a longer estimate gets a smaller font, and textLength fits what is
// left exactly (a renderer with wider glyphs squeezes them rather than cutting the end off).
std::string fitted_text(double x, double y, double font_size, double width, const std::string& text,
                        const std::string& attributes) {
  const double em = 0.62;
  // Measured on the text before escaping, so an ampersand counts as one character and not as the
  // five of its entity. size() counts bytes, so non-ASCII UTF-8 text is estimated wider than its
  // character count.
  const double estimate = em * font_size * static_cast<double>(text.size());
  std::ostringstream o;
  o << "<text x=\"" << x << "\" y=\"" << y << "\" " << attributes;
  if (estimate > width) {
    // With width 854 and font size 16, 100 characters are estimated at 992, so the size drops to
    // about 13.8. 200 characters would need 6.9, which the floor raises to 9; they then still
    // measure 1116, and textLength has to squeeze them.
    const double size = std::max(9.0, font_size * width / estimate);
    o << " font-size=\"" << size << "\"";
    if (em * size * static_cast<double>(text.size()) > width)
      o << " textLength=\"" << width << "\" lengthAdjust=\"spacingAndGlyphs\"";
  } else {
    o << " font-size=\"" << font_size << "\"";
  }
  o << ">" << xml_escape(text) << "</text>\n";
  return o.str();
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// Round tick values covering [lo, hi], about count of them.
std::vector<double> ticks(double lo, double hi, int count) {
  std::vector<double> t;
  // Written as !(hi > lo) so that a NaN bound is caught along with an empty or reversed range.
  // Without this the step could be zero or not a number.
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return t;
  const double raw = (hi - lo) / count;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = p;
  // Takes the smallest round step that is not below the raw one. For 0 to 47 with count 6 the raw
  // step is 7.83 and p is 1, so 1, 2, 2.5 and 5 are too small and the step becomes 10, giving
  // ticks 0, 10, 20, 30 and 40.
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  }
  // The small tolerance keeps a last tick that repeated addition has pushed just past hi. Values
  // that should be zero but carry rounding error are set to 0.0, so they are not labelled as
  // something like 1e-17.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
    t.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return t;
}

// The scale changes only the printed text, not the tick's position: a rate of 0.05 with scale 100
// is labelled 5.
std::string tick_label(double v, double scale) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v * scale);
  return b;
}

// The frame both pictures share: axes from the data ranges, a title and a legend.
class Plot {
 public:
  // A logarithmic value axis (log_scale, for positive values only) shows a binomial tree's
  // multiplicative moves as even steps.
  Plot(double t0, double t1, double y0, double y1, bool log_scale)
      : t0_(t0), t1_(t1), log_(log_scale && y0 > 0) {
    // From here on y0_ and y1_ are in axis units, which are logarithms when log_ is set. The scale
    // is logarithmic only if the lowest value is positive, whatever the caller asked for.
    const double a = scale(y0);
    const double b = scale(y1);
    // Leaves 6% free at both ends. When all values are equal the pad is a tenth of the value, or
    // 1e-6 near zero, so that y never divides by zero: a flat 0.05 gives an axis from 0.045 to
    // 0.055.
    const double pad = (b > a) ? (b - a) * 0.06 : std::max(std::abs(a) * 0.1, 1e-6);
    y0_ = a - pad;
    y1_ = b + pad;
    // A single time would make the width zero and x would divide by it.
    if (!(t1_ > t0_)) t1_ = t0_ + 1;
  }
  double x(double t) const { return kLeft + (t - t0_) / (t1_ - t0_) * (kWidth - kLeft - kRight); }
  // Takes a raw value and applies the scale itself, so callers must not pass logarithms. SVG's y
  // grows downwards, hence the subtraction: the low end of the axis lands at 556 and the high end
  // at 56.
  double y(double v) const {
    return kHeight - kBottom - (scale(v) - y0_) / (y1_ - y0_) * (kHeight - kTop - kBottom);
  }

  void begin(const std::string& title, const std::vector<double>& step_times,
             const std::string& y_label, double y_scale) {
    s_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
       << kHeight << "\" viewBox=\"0 0 " << kWidth << " " << kHeight
       << "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n"
       << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
       << fitted_text(kLeft, 28, 16, kWidth - kLeft - 16, title, "font-weight=\"bold\"");
    const double bottom = kHeight - kBottom;
    const double right = kWidth - kRight;
    // Value axis.
    for (double v : value_ticks()) {
      s_ << "<line x1=\"" << kLeft << "\" y1=\"" << num(y(v)) << "\" x2=\"" << right << "\" y2=\""
         << num(y(v)) << "\" stroke=\"#edf2f7\"/>\n"
         << "<text x=\"" << kLeft - 8 << "\" y=\"" << num(y(v) + 4) << "\" text-anchor=\"end\">"
         << tick_label(v, y_scale) << "</text>\n";
    }
    // Time axis: a tick at every step, labelled when there is room.
    const size_t every = std::max<size_t>(1, (step_times.size() + 11) / 12);
    // The label interval is the number of times divided by 12, rounded up: 50 times give 61 / 12 =
    // 5, so every fifth step is labelled.
    for (size_t i = 0; i < step_times.size(); ++i) {
      const double px = x(step_times[i]);
      s_ << "<line x1=\"" << num(px) << "\" y1=\"" << bottom << "\" x2=\"" << num(px) << "\" y2=\""
         << bottom + 5 << "\" stroke=\"#4a5568\"/>\n";
      // The last step is labelled whatever the interval, so the end of the time axis can be read.
      if (i % every == 0 || i + 1 == step_times.size()) {
        s_ << "<text x=\"" << num(px) << "\" y=\"" << bottom + 19 << "\" text-anchor=\"middle\">"
           << tick_label(step_times[i], 1) << "</text>\n";
      }
    }
    s_ << "<line x1=\"" << kLeft << "\" y1=\"" << bottom << "\" x2=\"" << right << "\" y2=\""
       << bottom << "\" stroke=\"#4a5568\"/>\n"
       << "<line x1=\"" << kLeft << "\" y1=\"" << kTop << "\" x2=\"" << kLeft << "\" y2=\""
       << bottom << "\" stroke=\"#4a5568\"/>\n"
       << "<text x=\"" << (kLeft + right) / 2 << "\" y=\"" << kHeight - 18
       << "\" text-anchor=\"middle\">time (years)</text>\n"
       << "<text transform=\"translate(22," << (kTop + bottom) / 2
       << ") rotate(-90)\" text-anchor=\"middle\">" << xml_escape(y_label) << "</text>\n";
  }
  void line(double ta, double va, double tb, double vb) {
    s_ << "<line x1=\"" << num(x(ta)) << "\" y1=\"" << num(y(va)) << "\" x2=\"" << num(x(tb))
       << "\" y2=\"" << num(y(vb)) << "\" stroke=\"" << kBranchColour
       << "\" stroke-width=\"1\"/>\n";
  }
  // The title element inside the circle is what browsers show as a tooltip, so tip stays available
  // when label is empty and no text is drawn.
  void node(double t, double v, bool exercised, double radius, const std::string& tip,
            const std::string& label) {
    s_ << "<circle cx=\"" << num(x(t)) << "\" cy=\"" << num(y(v)) << "\" r=\"" << num(radius)
       << "\" fill=\"" << (exercised ? kExercisedColour : kNodeColour) << "\"><title>"
       << xml_escape(tip) << "</title></circle>\n";
    if (!label.empty()) {
      s_ << "<text x=\"" << num(x(t)) << "\" y=\"" << num(y(v) - radius - 3)
         << "\" text-anchor=\"middle\" font-size=\"10\" fill=\"#2d3748\">" << xml_escape(label)
         << "</text>\n";
    }
  }
  // Closes the document and returns the whole text, so nothing may be drawn after it. The notes
  // are stacked 16 apart below the legend, in the margin to the right of the plot, and are not
  // shortened to fit.
  std::string end(const std::vector<std::string>& notes) {
    const double lx = kWidth - kRight + 40;
    s_ << "<circle cx=\"" << lx << "\" cy=\"" << kTop + 10 << "\" r=\"6\" fill=\"" << kNodeColour
       << "\"/>\n"
       << "<text x=\"" << lx + 12 << "\" y=\"" << kTop + 14 << "\">held</text>\n"
       << "<circle cx=\"" << lx << "\" cy=\"" << kTop + 32 << "\" r=\"6\" fill=\""
       << kExercisedColour << "\"/>\n<text x=\"" << lx + 12 << "\" y=\"" << kTop + 36
       << "\">exercised</text>\n";
    double ny = kTop + 66;
    for (const std::string& n : notes) {
      s_ << "<text x=\"" << lx - 6 << "\" y=\"" << ny << "\" font-size=\"11\" fill=\"#4a5568\">"
         << xml_escape(n) << "</text>\n";
      ny += 16;
    }
    s_ << "</svg>\n";
    return s_.str();
  }

 private:
  // With log_ set the value must be positive. The constructor makes sure of that for the range it
  // is given, not for each value drawn later.
  double scale(double v) const { return log_ ? std::log(v) : v; }
  // Round values across the axis: on a log axis the 1-2-5 series, else even steps.
  std::vector<double> value_ticks() const {
    if (!log_) return ticks(y0_, y1_, 6);
    // The padded limits are stored as logarithms, so they are turned back into values before round
    // numbers are sought. The ticks are returned as plain values because y takes the logarithm
    // again.
    const double lo = std::exp(y0_);
    const double hi = std::exp(y1_);
    std::vector<double> t;
    // Starts at the power of ten at or below lo. For 40 to 160 it tries 10, 20, 50, 100, 200 and
    // 500 and keeps only 50 and 100.
    for (double p = std::pow(10.0, std::floor(std::log10(lo))); p <= hi; p *= 10) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (m * p >= lo && m * p <= hi) t.push_back(m * p);
      }
    }
    // Fewer than three ticks say too little about a narrow range, so even steps replace them: 40
    // to 160 then gets 40, 60, 80 and so on up to 160.
    if (t.size() >= 3) return t;
    t.clear();
    for (double v : ticks(lo, hi, 6)) {
      if (v > 0) t.push_back(v);
    }
    return t;
  }
  double t0_, t1_;
  bool log_;
  double y0_ = 0, y1_ = 1;
  std::ostringstream s_;
};

// Circles shrink as the tree grows so that neighbours overlap less. The first limit, 60, is also
// the one up to which both tree pictures print a value beside each node.
double node_radius(size_t nodes) {
  return nodes <= 60 ? 6.0 : nodes <= 300 ? 4.0 : nodes <= 1500 ? 2.5 : 1.5;
}

}  // namespace

std::string equity_tree_svg(const EquityTreeView& v, const std::string& title) {
  double lo = INFINITY;
  double hi = -INFINITY;
  size_t count = 0;
  for (const auto& step : v.nodes) {
    for (const EquityNode& n : step) {
      // A price that is not finite is kept out of the range, where it would spoil the whole axis,
      // but the node still counts towards the radius and the choice of labels.
      if (std::isfinite(n.stock)) {
        lo = std::min(lo, n.stock);
        hi = std::max(hi, n.stock);
      }
      ++count;
    }
  }
  // lo is still infinite when no price was finite. Setting both limits to 0 gives Plot a usable
  // range and, as 0 is not positive, a linear axis.
  if (!std::isfinite(lo)) lo = hi = 0;
  Plot p(v.times.empty() ? 0 : v.times.front(), v.times.empty() ? 1 : v.times.back(), lo, hi, true);
  // The label tests the same condition as Plot's constructor, lo > 0, so that it names the scale
  // really used. Change both together.
  p.begin(title, v.times, lo > 0 ? "asset price (log scale)" : "asset price", 1);
  // Needs one time per step, and at least one more node in each step than in the step before, as
  // the up move reads index n + 1. The last step has no branches.
  for (size_t k = 0; k + 1 < v.nodes.size(); ++k) {
    for (size_t n = 0; n < v.nodes[k].size(); ++n) {
      // Node (k, n) moves down to (k + 1, n) or up to (k + 1, n + 1).
      p.line(v.times[k], v.nodes[k][n].stock, v.times[k + 1], v.nodes[k + 1][n].stock);
      p.line(v.times[k], v.nodes[k][n].stock, v.times[k + 1], v.nodes[k + 1][n + 1].stock);
    }
  }
  const double r = node_radius(count);
  for (size_t k = 0; k < v.nodes.size(); ++k) {
    for (size_t n = 0; n < v.nodes[k].size(); ++n) {
      const EquityNode& node = v.nodes[k][n];
      const std::string tip = "step " + std::to_string(k) + ", node " + std::to_string(n) +
                              ": asset " + format_number(node.stock) + ", option " +
                              format_number(node.value) + (node.exercised ? ", exercised" : "");
      char label[32];
      std::snprintf(label, sizeof label, "%.2f", node.value);
      p.node(v.times[k], node.stock, node.exercised, r, tip, count <= 60 ? label : "");
    }
  }
  std::vector<std::string> notes = {
      count <= 60 ? "labels: option value" : "hover a node for details",
      "up " + format_number(v.up), "down " + format_number(v.down),
      "p(up) " + format_number(v.prob_up), "dt " + format_number(v.dt) + " years"};
  // The first node of step 0 is the root of the tree, so its option value is the price.
  if (!v.nodes.empty() && !v.nodes[0].empty()) {
    notes.push_back("price " + format_number(v.nodes[0][0].value));
  }
  return p.end(notes);
}

// Gives, for each step but the last and for each of its nodes, the index in the next step that the
// middle branch leads to. Targets are worked out for the upper half as offsets from the centre,
// mirrored to the lower half, then shifted to indices. Each step needs an odd number of nodes, or
// the mirrored index would fall below zero.
std::vector<std::vector<int>> short_rate_middle_targets(const ShortRateTreeView& v,
                                                        double reversion) {
  std::vector<std::vector<int>> targets;
  const size_t steps = v.steps.size();
  // Step lengths in days; the state spacing of step i + 1 is sqrt(3 L_i) sigma.
  std::vector<double> length(steps, 0.0);
  // The last step has no length and keeps 0. The loop below stops before it, so that zero is never
  // a divisor.
  for (size_t i = 0; i + 1 < steps; ++i)
    length[i] = (v.steps[i + 1].time - v.steps[i].time) * 365.0;
  for (size_t i = 0; i + 1 < steps; ++i) {
    const int n = static_cast<int>(v.steps[i].nodes.size());
    const int n_next = static_cast<int>(v.steps[i + 1].nodes.size());
    const int c = (n - 1) / 2;
    const int c_next = (n_next - 1) / 2;
    // Spacing of this step over the next one's, and the reversion over the step.
    const double ratio = i == 0 ? 0.0 : std::sqrt(length[i - 1] / length[i]);
    // The share of a state's distance from the centre that is left after the step: a reversion of
    // 0.1 over 73 days gives 0.98. In step 0 the ratio is 0, as there is no earlier length to
    // compare with.
    const double m = 1.0 - reversion / 365.0 * length[i];
    std::vector<int> k_of(n, 0);
    int previous = 0;
    for (int J = c; J < n; ++J) {
      const int level = J - c;
      const double e_units = level * ratio * m;  // expected next state, in next-step spacings
      // Rounds to the nearest next state: level 20 with ratio 1 and factor 0.98 expects 19.6, so k
      // is 20.
      int k = static_cast<int>(std::floor(e_units + 0.5));
      if (J == n - 1) {
        // The top node branches down when all three probabilities stay non-negative.
        const double e = e_units - (k - 1);
        const double up = ((e + 1) * e) / 2 + 1.0 / 6;
        const double down = (e * e - e) / 2 + 1.0 / 6;
        // Tries the top node one state lower. With 19.6 expected and 19 as the middle, e is 0.6
        // and the probabilities are about 0.647 up, 0.047 down and 0.307 middle, so 19 is taken.
        // From level 2, with 1.96 expected, e is 0.96 and the middle one would be negative, so k
        // stays 2.
        if (up >= 0 && down >= 0 && 1 - up - down >= 0) k -= 1;
        // Keeps the targets in order: the top node may not aim below the node beneath it.
        if (J > c && k < previous) k = previous;
      }
      previous = k;
      k_of[J] = k;
      // The tree is symmetric about the centre, so the node as far below it gets the opposite
      // offset. At the centre itself the offset is 0 and the sign does not matter.
      k_of[2 * c - J] = -k;
    }
    std::vector<int> absolute(n);
    for (int j = 0; j < n; ++j) {
      // Keeps the target one away from both edges so that the branches beside it also exist. With
      // 5 nodes next, an offset of 2 gives index 4, which is held to 3. With fewer than three
      // nodes every target is 0.
      absolute[j] = std::clamp(k_of[j] + c_next, n_next >= 3 ? 1 : 0, n_next >= 3 ? n_next - 2 : 0);
    }
    targets.push_back(std::move(absolute));
  }
  return targets;
}

std::string short_rate_tree_svg(const ShortRateTreeView& v, double reversion,
                                const std::string& title) {
  double lo = INFINITY;
  double hi = -INFINITY;
  size_t count = 0;
  std::vector<double> times;
  for (const RateStep& s : v.steps) {
    times.push_back(s.time);
    for (const RateNode& n : s.nodes) {
      if (std::isfinite(n.rate)) {
        lo = std::min(lo, n.rate);
        hi = std::max(hi, n.rate);
      }
      ++count;
    }
  }
  if (!std::isfinite(lo)) lo = hi = 0;
  // Linear, unlike the asset tree, because short rates may be zero or negative.
  Plot p(times.empty() ? 0 : times.front(), times.empty() ? 1 : times.back(), lo, hi, false);
  p.begin(title, times, "short rate (% per year)", 100);
  const auto targets = short_rate_middle_targets(v, reversion);
  // targets has one entry fewer than there are steps, so step i + 1 exists here.
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto& next = v.steps[i + 1].nodes;
    for (size_t j = 0; j < targets[i].size(); ++j) {
      const int k = targets[i][j];
      for (int d = -1; d <= 1; ++d) {
        const int to = k + d;
        // Needed when the next step has fewer than three nodes and a neighbour of the middle
        // target is missing.
        if (to < 0 || to >= static_cast<int>(next.size())) continue;
        p.line(v.steps[i].time, v.steps[i].nodes[j].rate, v.steps[i + 1].time, next[to].rate);
      }
    }
  }
  const double r = node_radius(count);
  for (size_t i = 0; i < v.steps.size(); ++i) {
    for (size_t j = 0; j < v.steps[i].nodes.size(); ++j) {
      const RateNode& n = v.steps[i].nodes[j];
      // The flag is held as a double; anything but exactly 1, NaN included, is drawn as held.
      const bool exercised = n.exercise == 1.0;
      const std::string tip = "step " + std::to_string(i) + ", node " + std::to_string(j) +
                              ": rate " + format_number(n.rate) + ", option " +
                              format_number(n.value) + ", bond " + format_number(n.bond_price) +
                              (exercised ? ", exercised" : "");
      char label[32];
      std::snprintf(label, sizeof label, "%.3f", n.value);
      p.node(v.steps[i].time, n.rate, exercised, r, tip, count <= 60 ? label : "");
    }
  }
  std::vector<std::string> notes = {count <= 60 ? "labels: option value"
                                                : "hover a node for details"};
  if (!v.steps.empty() && !v.steps[0].nodes.empty()) {
    notes.push_back("price " + format_number(v.steps[0].nodes[0].value));
  }
  return p.end(notes);
}

std::string bar_chart_svg(const std::string& title, const std::vector<std::string>& labels,
                          const std::vector<std::vector<double>>& series,
                          const std::vector<std::string>& names) {
  const double w = 720, h = 360, left = 90, right = 20, top = 40, bottom = 60;
  // Both limits start at 0, so the base line that the bars stand on is always inside the chart.
  double lo = 0, hi = 0;
  for (const auto& s : series)
    for (double v : s)
      if (std::isfinite(v)) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  // Happens only when there is nothing but zeros or no finite value, and avoids a division by zero
  // in y.
  if (hi == lo) hi = lo + 1;
  const double plot_h = h - top - bottom, plot_w = w - left - right;
  auto y = [&](double v) { return top + (hi - v) / (hi - lo) * plot_h; };
  const char* colours[] = {"#3b6ea5", "#d08a2e"};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
    << "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" "
       "fill=\"white\"/>\n"
    << fitted_text(w / 2, 20, 14, w - 20, title, "text-anchor=\"middle\"");
  const size_t n = labels.size(), k = std::max<size_t>(series.size(), 1);
  const double slot = plot_w / static_cast<double>(std::max<size_t>(n, 1));
  // Each label gets an equal slot, of which the bars fill 80% with a tenth free on either side.
  // Ten labels share 610 as slots of 61, and two series then make bars 24.4 wide.
  const double bar = slot * 0.8 / static_cast<double>(k);
  for (size_t i = 0; i < n; ++i) {
    for (size_t s = 0; s < series.size(); ++s) {
      // Every series needs a value for each label, and names needs an entry for each series; the
      // lengths are not compared.
      const double v = series[s][i];
      if (!std::isfinite(v)) continue;
      const double x =
          left + slot * static_cast<double>(i) + slot * 0.1 + bar * static_cast<double>(s);
      // A rectangle's height may not be negative, so a bar below zero starts at the base line and
      // one above it starts at its value, both with the absolute height.
      o << "<rect x=\"" << x << "\" y=\"" << std::fmin(y(v), y(0)) << "\" width=\"" << bar
        << "\" height=\"" << std::fabs(y(v) - y(0)) << "\" fill=\"" << colours[s % 2]
        << "\"><title>" << xml_escape(labels[i] + " " + names[s] + ": " + tick_label(v, 1))
        << "</title></rect>\n";
    }
    o << "<text x=\"" << left + slot * (static_cast<double>(i) + 0.5) << "\" y=\""
      << h - bottom + 16 << "\" text-anchor=\"middle\">" << xml_escape(labels[i]) << "</text>\n";
  }
  o << "<line x1=\"" << left << "\" x2=\"" << w - right << "\" y1=\"" << y(0) << "\" y2=\"" << y(0)
    << "\" stroke=\"black\"/>\n";
  // The value axis has no round ticks, only its two limits.
  for (double v : {lo, hi})
    o << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">"
      << tick_label(v, 1) << "</text>\n";
  for (size_t s = 0; s < series.size(); ++s)
    o << "<rect x=\"" << left + 10 + 130 * static_cast<double>(s) << "\" y=\"" << h - 22
      << "\" width=\"10\" height=\"10\" fill=\"" << colours[s % 2] << "\"/><text x=\""
      << left + 24 + 130 * static_cast<double>(s) << "\" y=\"" << h - 13 << "\">"
      << xml_escape(names[s]) << "</text>\n";
  o << "</svg>\n";
  return o.str();
}

std::string line_chart_svg(const std::string& title, const std::string& x_label,
                           const std::string& y_label, double y_scale,
                           const std::vector<LineSeries>& series) {
  // The x range starts out holding 0, so the origin is always shown, while the y range is taken
  // from the data alone.
  double x0 = 0, x1 = 0, y0 = INFINITY, y1 = -INFINITY;
  for (const LineSeries& s : series) {
    for (const auto& [px, py] : s.points) {
      if (!std::isfinite(px) || !std::isfinite(py)) continue;
      x0 = std::fmin(x0, px), x1 = std::fmax(x1, px);
      y0 = std::fmin(y0, py), y1 = std::fmax(y1, py);
    }
  }
  // Still reversed when no point was finite; the chart is then drawn with an empty 0 to 1 axis.
  if (!(y1 >= y0)) y0 = 0, y1 = 1;
  // The same padding rule as in Plot: 6% at both ends, or a margin around a flat line so that y
  // does not divide by zero.
  const double pad = y1 > y0 ? (y1 - y0) * 0.06 : std::fmax(std::fabs(y0) * 0.1, 1e-6);
  y0 -= pad, y1 += pad;
  if (!(x1 > x0)) x1 = x0 + 1;
  const double bottom = kHeight - kBottom, right = kWidth - kRight;
  auto x = [&](double v) { return kLeft + (v - x0) / (x1 - x0) * (right - kLeft); };
  auto y = [&](double v) { return bottom - (v - y0) / (y1 - y0) * (bottom - kTop); };
  const char* colours[] = {"#2b6cb0", "#dd6b20", "#2f855a", "#805ad5"};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
    << "\" viewBox=\"0 0 " << kWidth << " " << kHeight
    << "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << fitted_text(kLeft, 28, 16, kWidth - kLeft - 16, title, "font-weight=\"bold\"");
  for (double v : ticks(y0, y1, 6)) {
    o << "<line x1=\"" << kLeft << "\" y1=\"" << num(y(v)) << "\" x2=\"" << right << "\" y2=\""
      << num(y(v)) << "\" stroke=\"#edf2f7\"/>\n<text x=\"" << kLeft - 8 << "\" y=\""
      << num(y(v) + 4) << "\" text-anchor=\"end\">" << tick_label(v, y_scale) << "</text>\n";
  }
  for (double v : ticks(x0, x1, 10)) {
    o << "<line x1=\"" << num(x(v)) << "\" y1=\"" << bottom << "\" x2=\"" << num(x(v)) << "\" y2=\""
      << bottom + 5 << "\" stroke=\"#4a5568\"/>\n<text x=\"" << num(x(v)) << "\" y=\""
      << bottom + 19 << "\" text-anchor=\"middle\">" << tick_label(v, 1) << "</text>\n";
  }
  o << "<line x1=\"" << kLeft << "\" y1=\"" << bottom << "\" x2=\"" << right << "\" y2=\"" << bottom
    << "\" stroke=\"#4a5568\"/>\n<line x1=\"" << kLeft << "\" y1=\"" << kTop << "\" x2=\"" << kLeft
    << "\" y2=\"" << bottom << "\" stroke=\"#4a5568\"/>\n<text x=\"" << (kLeft + right) / 2
    << "\" y=\"" << kHeight - 18 << "\" text-anchor=\"middle\">" << xml_escape(x_label)
    << "</text>\n<text transform=\"translate(22," << (kTop + bottom) / 2
    << ") rotate(-90)\" text-anchor=\"middle\">" << xml_escape(y_label) << "</text>\n";
  for (size_t k = 0; k < series.size(); ++k) {
    const LineSeries& s = series[k];
    const char* colour = colours[k % 4];
    if (!s.dots) {
      o << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
      // Points that are not finite are left out, so the line runs straight from the last good
      // point to the next one rather than breaking.
      for (const auto& [px, py] : s.points)
        if (std::isfinite(px) && std::isfinite(py)) o << num(x(px)) << "," << num(y(py)) << " ";
      o << "\"><title>" << xml_escape(s.name) << "</title></polyline>\n";
    } else {
      for (size_t i = 0; i < s.points.size(); ++i) {
        const auto& [px, py] = s.points[i];
        if (!std::isfinite(px) || !std::isfinite(py)) continue;
        // tips may be shorter than points or empty; a dot without its own tip shows the series
        // name.
        o << "<circle cx=\"" << num(x(px)) << "\" cy=\"" << num(y(py)) << "\" r=\"4\" fill=\""
          << colour << "\"><title>" << xml_escape(i < s.tips.size() ? s.tips[i] : s.name)
          << "</title></circle>\n";
      }
    }
    // The legend row moves with the series number, 22 apart. Its mark is a 12 by 12 square for
    // dots and a bar 3 high for a line, in the colour picked above, which repeats after four
    // series.
    const double ly = kTop + 10 + 22 * static_cast<double>(k), lx = right + 24;
    o << "<rect x=\"" << lx << "\" y=\"" << ly - 6 << "\" width=\"12\" height=\""
      << (s.dots ? 12 : 3) << "\" fill=\"" << colour << "\"/>\n<text x=\"" << lx + 18 << "\" y=\""
      << ly + 4 << "\">" << xml_escape(s.name) << "</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

// Replaces any existing file. Binary mode keeps line ends as they are on Windows, and the stream
// is tested again after the write, so a failed open and a failed write end in the same error.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (out) out << text;
  if (!out) throw UsageError("--svg: cannot write file " + path);
}

}  // namespace zelt_cli
