// The faces' one failure type short of a pricing status: bad input from the user (an unknown
// option, a missing or malformed value, an unreadable or malformed file). Its text is the
// whole message, worded once in this library for every face.
#pragma once

#include <stdexcept>
#include <string>

namespace zelt::face {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelt::face
