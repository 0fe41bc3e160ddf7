// What every call must honour whatever its inputs, checked on an outcome: a status from the
// export's vocabulary, -9 for a null result pointer, results written on success, left alone or
// cleared on failure as the export promises, input tables left as the caller gave them, and
// display grids left alone by a call that fails before it writes.
#pragma once

#include <string>

#include "harness/host_call.h"

namespace zelt_hardening {

// Empty when the outcome honours the contract; otherwise what is wrong, in a sentence.
inline std::string contract_violation(const Call& c, const Outcome& out) {
  const Export& e = *c.target;
  if (!allowed(e.statuses, out.status)) {
    return "status " + std::to_string(out.status) + " is not one this export returns";
  }
  bool any_null = false;
  for (size_t k = 0; k < e.params.size(); ++k) {
    any_null |= e.params[k].kind == Kind::kResult && c.args[k].null_result;
  }
  if (any_null && out.status != ZQ_STATUS_DOMAIN) {
    return "a null result pointer gave status " + std::to_string(out.status) + ", not -9";
  }
  size_t r = 0;
  size_t a = 0;
  for (size_t k = 0; k < e.params.size(); ++k) {
    const Param& p = e.params[k];
    if (p.kind == Kind::kResult) {
      const double v = out.results[r++];
      if (any_null) continue;
      if (out.status == ZQ_STATUS_OK && unwritten(v)) {
        return std::string("status 0 but ") + p.name + " was not written";
      }
      if (out.status != ZQ_STATUS_OK && e.on_failure == OnFailure::kUntouched && !unwritten(v)) {
        return std::string("status ") + std::to_string(out.status) + " but " + p.name +
               " was written";
      }
      if (out.status != ZQ_STATUS_OK && e.on_failure == OnFailure::kZeroed && bits_of(v) != 0) {
        return std::string("status ") + std::to_string(out.status) + " but " + p.name +
               " is not 0.0";
      }
    }
    if (p.kind == Kind::kTable || p.kind == Kind::kGrid) {
      // An input table is only read. A display grid is written only by a call that gets as
      // far as writing: one that ends with 0, or with -8 when a cell cannot be written.
      const std::vector<double>& after = out.arrays[a];
      const std::vector<double>& before = out.arrays_before[a++];
      const bool may_write = p.kind == Kind::kGrid &&
                             (out.status == ZQ_STATUS_OK || out.status == ZQ_STATUS_GRID_WRITE);
      if (may_write) continue;
      for (size_t j = 0; j < after.size(); ++j) {
        if (bits_of(after[j]) != bits_of(before[j])) {
          return std::string(p.kind == Kind::kTable ? "the input table " : "the grid ") + p.name +
                 " was changed";
        }
      }
    }
  }
  return {};
}

}  // namespace zelt_hardening
