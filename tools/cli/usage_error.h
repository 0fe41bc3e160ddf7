// The command line works in the face library's terms: its catalog view, cell grammar, dates,
// tables and its one failure type, UsageError.
#pragma once

#include "face/catalog.h"
#include "face/error.h"
#include "face/table.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)
}  // namespace zelt_cli
