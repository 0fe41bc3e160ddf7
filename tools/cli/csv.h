// The face library's CSV reader and writer under the command line's namespace, for the code
// that still names them so (zelt serve's book).
#pragma once

#include "face/csv.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)
}  // namespace zelt_cli
