// The element type of a caller's host array. Tables and display grids hold doubles; the
// element calls copy as many bytes as the array's own element type has (16 for a VARIANT,
// a string for a BSTR), so an array of any other type is refused before an element is
// read into, or written from, an 8-byte double.
#pragma once

#include "safearray.h"

namespace zelt {

// True when a's element type reads as VT_R8 (an 8-byte IEEE double); false when it is
// another type or cannot be read.
bool holds_doubles(SAFEARRAY* a) noexcept;

}  // namespace zelt
