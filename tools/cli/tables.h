// Two-column tables (a zero curve, a dividend schedule) from a CSV file or inline text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelt_cli {

using Points = std::vector<std::pair<double, double>>;

// A table given as text: inline "x:y,x:y" (when it holds a ':' and names no existing file) or
// the name of a file of two columns, separated by a comma, a semicolon or white space, with
// an optional header line, blank lines and '#' comments. A relative file name is taken
// relative to base_dir when that is not empty. what names the table in messages
// ("--curve"). Throws UsageError naming the file, the line and the field.
Points read_table(const std::string& text, const std::string& base_dir, const std::string& what,
                  const std::string& x_name, const std::string& y_name);

// A number in full: no trailing characters; "nan" and "inf" are accepted.
bool parse_number(const std::string& text, double& value);

}  // namespace zelt_cli
