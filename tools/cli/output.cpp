/*
 * Turns the outcome of a pricing call into text: one JSON object for programs or an aligned table
 * for people. Both forms take their named values from the same list, which gains a price for a
 * display command that succeeded, and both unpack the raw grids of a display into a tree view
 * before writing its nodes. The failure text is built separately and is empty on success, which is
 * how a caller tells the two apart. Nothing is kept between calls.
 */
#include "output.h"

#include <cmath>
#include <cstdio>
#include <iomanip>

#include "display.h"
#include "svg.h"
#include "valuation_date.h"
#include "zelt.h"

namespace zelt_cli {
namespace {

// A result the export did not write is NaN in the outcome, so it too reaches the reader as null.
nlohmann::ordered_json number_json(double v) {
  // JSON has no NaN or infinity: they become null, and the text form is kept beside.
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// Adds the tree of a display command to j and nothing for other commands. Call it only for status
// 0, when the grids have been filled.
void add_display_json(nlohmann::ordered_json& j, const Outcome& o, double reversion) {
  if (o.entry->display == Display::kEquityTree) {
    const EquityTreeView v = read_equity_tree(o);
    j["parameters"] = {{"dt", number_json(v.dt)},         {"discount", number_json(v.discount)},
                       {"growth", number_json(v.growth)}, {"prob_up", number_json(v.prob_up)},
                       {"up", number_json(v.up)},         {"down", number_json(v.down)}};
    // Created as an array explicitly: a default JSON value is null, and a tree without steps would
    // then print null instead of [].
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (size_t k = 0; k < v.nodes.size(); ++k) {
      nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
      for (const EquityNode& n : v.nodes[k]) {
        nodes.push_back({{"stock", number_json(n.stock)},
                         {"value", number_json(n.value)},
                         {"exercised", n.exercised}});
      }
      steps.push_back({{"time", number_json(v.times[k])}, {"nodes", nodes}});
    }
    j["steps"] = steps;
  } else if (o.entry->display == Display::kShortRateTree) {
    const ShortRateTreeView v = read_short_rate_tree(o);
    // One list per step that has targets, each with an entry per node of that step. Steps past the
    // end of the list get no middle_branch key at all, as the size test in the loop shows.
    const auto targets = short_rate_middle_targets(v, reversion);
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (size_t i = 0; i < v.steps.size(); ++i) {
      const RateStep& s = v.steps[i];
      nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
      for (size_t k = 0; k < s.nodes.size(); ++k) {
        const RateNode& n = s.nodes[k];
        // The view holds the exercise mark as a number. Only exactly 1 becomes true, so NaN reads
        // as false here, whereas the table prints the number itself.
        nlohmann::ordered_json node = {{"rate", number_json(n.rate)},
                                       {"value", number_json(n.value)},
                                       {"bond_price", number_json(n.bond_price)},
                                       {"exercised", n.exercise == 1.0}};
        if (i < targets.size()) node["middle_branch"] = targets[i][k];
        nodes.push_back(node);
      }
      steps.push_back({{"time", number_json(s.time)},
                       {"accrued_interest", number_json(s.accrued)},
                       {"nodes", nodes}});
    }
    j["steps"] = steps;
    nlohmann::ordered_json branches = nlohmann::ordered_json::array();
    for (const auto& b : v.branches) {
      branches.push_back(
          {{"up", number_json(b[0])}, {"middle", number_json(b[1])}, {"down", number_json(b[2])}});
    }
    j["branches_before_expiry"] = branches;
  }
}

}  // namespace

std::string format_number(double v) {
  // Ten significant digits without trailing zeros: 0.5 stays 0.5 and 12345678901 becomes
  // 1.23456789e+10. The longest finite result, such as -1.234567891e-308, has 17 characters, well
  // within the buffer.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

// Returns a copy of the results, so the outcome is not changed. A display's price is worked out
// from its grids, which is why it is added only when the call went through with status 0, and it
// goes first.
std::vector<std::pair<std::string, double>> result_values(const Outcome& o) {
  std::vector<std::pair<std::string, double>> r = o.results;
  if (o.entry != nullptr && o.entry->display != Display::kNone && o.available && o.status == 0) {
    r.insert(r.begin(), {"price", display_price(o)});
  }
  return r;
}

// Availability is tested before the status because a refused call may still hold the default
// status 0, which would pass for success.
std::string failure_message(const Outcome& o) {
  if (!o.available) return "refused: " + o.message + " (--no-checks passes it to the library)";
  if (o.status == 0) return "";
  return o.entry->symbol + " returned status " + std::to_string(o.status) + ": " +
         zq_status_message(o.status);
}

nlohmann::ordered_json outcome_json(const std::string& command, const Outcome& o,
                                    double reversion) {
  nlohmann::ordered_json j;
  j["command"] = command;
  j["export"] = o.entry->symbol;
  if (!o.available) {
    j["today"] = format_date(o.today);
    // Null, not 0, marks a call that never reached a status. The early return leaves out results
    // and tree.
    j["status"] = nullptr;
    j["message"] = o.message;
    return j;
  }
  j["today"] = format_date(o.today);
  j["status"] = o.status;
  j["message"] = zq_status_message(o.status);
  // Results share the top level with today, status and message, so a result with one of those
  // names would overwrite it. They are written for a failure status too, unlike the tree.
  for (const auto& [name, value] : result_values(o)) j[name] = number_json(value);
  if (!o.notes.empty()) j["notes"] = o.notes;
  if (o.status == 0) add_display_json(j, o, reversion);
  return j;
}

// Expects a successful outcome: the trees are read without looking at the status.
void print_table(std::ostream& out, const Outcome& o) {
  const auto values = result_values(o);
  size_t width = 0;
  // The names set the first column: with price as the longest, 5 characters plus a gap of 2 make
  // it 7 wide. The word today counts as well, since its row is always printed.
  for (const auto& v : values) width = std::max(width, v.first.size());
  width = std::max(width, std::string("today").size());
  for (const auto& [name, value] : values) {
    // setw holds for the next item only, but left and right persist. Ending each row on right also
    // sets the alignment of the tree columns further down.
    out << std::left << std::setw(static_cast<int>(width) + 2) << name << std::right
        << std::setw(18) << format_number(value) << "\n";
  }
  out << std::left << std::setw(static_cast<int>(width) + 2) << "today" << std::right
      << std::setw(18) << format_date(o.today) << "\n";
  for (const std::string& note : o.notes) out << "note: " << note << "\n";
  if (o.entry->display == Display::kEquityTree) {
    const EquityTreeView v = read_equity_tree(o);
    out << "\n"
        << "dt " << format_number(v.dt) << "  discount " << format_number(v.discount) << "  growth "
        << format_number(v.growth) << "  prob_up " << format_number(v.prob_up) << "  up "
        << format_number(v.up) << "  down " << format_number(v.down) << "\n\n";
    // The newline is part of the padded text: exercised plus newline is 10 characters, so width 11
    // gives 10 visible columns, matching the cells below.
    out << std::setw(5) << "step" << std::setw(6) << "node" << std::setw(14) << "time"
        << std::setw(16) << "stock" << std::setw(16) << "value" << std::setw(11) << "exercised\n";
    for (size_t k = 0; k < v.nodes.size(); ++k) {
      for (size_t n = 0; n < v.nodes[k].size(); ++n) {
        const EquityNode& node = v.nodes[k][n];
        out << std::setw(5) << k << std::setw(6) << n << std::setw(14) << format_number(v.times[k])
            << std::setw(16) << format_number(node.stock) << std::setw(16)
            << format_number(node.value) << std::setw(10) << (node.exercised ? 1 : 0) << "\n";
      }
    }
  } else if (o.entry->display == Display::kShortRateTree) {
    const ShortRateTreeView v = read_short_rate_tree(o);
    out << "\n"
        << std::setw(5) << "step" << std::setw(6) << "node" << std::setw(14) << "time"
        << std::setw(16) << "rate" << std::setw(16) << "value" << std::setw(16) << "bond_price"
        << std::setw(10) << "exercise"
        << "\n";
    for (size_t i = 0; i < v.steps.size(); ++i) {
      for (size_t j = 0; j < v.steps[i].nodes.size(); ++j) {
        const RateNode& n = v.steps[i].nodes[j];
        out << std::setw(5) << i << std::setw(6) << j << std::setw(14)
            << format_number(v.steps[i].time) << std::setw(16) << format_number(n.rate)
            << std::setw(16) << format_number(n.value) << std::setw(16)
            << format_number(n.bond_price) << std::setw(10) << format_number(n.exercise) << "\n";
      }
    }
    if (!v.branches.empty()) {
      // The last step has no branches, so the label is the step before it: 5 steps, numbered 0 to
      // 4, give 3. The test keeps the unsigned subtraction from wrapping around when there are
      // fewer than two.
      out << "\nbranch probabilities of step " << (v.steps.size() >= 2 ? v.steps.size() - 2 : 0)
          << " (up, middle, down):\n";
      for (size_t j = 0; j < v.branches.size(); ++j) {
        // Width 11 spans the step and node columns above (5 + 6), so the index lines up under
        // node.
        out << std::setw(11) << j << std::setw(16) << format_number(v.branches[j][0])
            << std::setw(16) << format_number(v.branches[j][1]) << std::setw(16)
            << format_number(v.branches[j][2]) << "\n";
      }
    }
  }
}

}  // namespace zelt_cli
