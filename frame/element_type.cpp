#include "frame/element_type.h"

#include <cstdint>

namespace zelt {

namespace {

constexpr uint16_t kVtR8 = 5;  // VT_R8, OLE Automation's 8-byte double

}  // namespace

bool holds_doubles(SAFEARRAY* a) noexcept {
  uint16_t vt = 0;
  return SafeArrayGetVartype(a, &vt) >= 0 && vt == kVtR8;
}

}  // namespace zelt
