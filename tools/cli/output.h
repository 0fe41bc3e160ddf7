// Printing an outcome: an aligned table for people, one JSON object for programs.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "invocation.h"

namespace zelt_cli {

// The outcome's named results; a display's price (row 0 of its node grid) included.
std::vector<std::pair<std::string, double>> result_values(const Outcome& outcome);

// "ZQ_Swap returned status -2: an input array element cannot be read, ..." or why the
// export could not be called. Empty on success.
std::string failure_message(const Outcome& outcome);

// reversion (per year) lays out a short-rate tree's branches: each node of a display gets
// "middle_branch", the node of the next step its middle branch goes to.
nlohmann::ordered_json outcome_json(const std::string& command, const Outcome& outcome,
                                    double reversion = 0.0);
void print_table(std::ostream& out, const Outcome& outcome);

// A number as the human table shows it (10 significant digits).
std::string format_number(double value);

}  // namespace zelt_cli
