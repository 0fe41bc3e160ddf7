// The face library's dates and clock under the command line's namespace, for the code that
// still names them so (zelt serve).
#pragma once

#include "face/date.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)
}  // namespace zelt_cli
