// The command line's one failure type short of a pricing status: bad input from the user
// (an unknown option, a missing or malformed number, an unreadable or malformed file).
#pragma once

#include <stdexcept>
#include <string>

namespace zelt_cli {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelt_cli
