// The host-array stand-in: a header with the bounds of every dimension, followed by the
// elements in row-major order (the last dimension varies fastest). Bounds are checked on
// every access; nothing throws across the C boundary.
#include "safearray.h"

#include <cstdint>
#include <cstddef>
#include <new>
#include <vector>

struct SAFEARRAY {
  std::vector<SAFEARRAYBOUND> bounds;  // bounds[k] describes dimension k + 1
  std::vector<double> data;
};

namespace {

// Offset of the element at indices, or -1 when an index lies outside its dimension.
int64_t element_offset(const SAFEARRAY* a, const int32_t* indices) {
  int64_t offset = 0;
  for (const SAFEARRAYBOUND& b : a->bounds) {
    const int64_t i = static_cast<int64_t>(*indices++) - b.lLbound;
    if (i < 0 || i >= static_cast<int64_t>(b.cElements)) return -1;
    offset = offset * b.cElements + i;
  }
  return offset;
}

int32_t get_bound(SAFEARRAY* a, uint32_t dim, int32_t* bound, bool upper) {
  if (a == nullptr || bound == nullptr) return SAFEARRAY_E_NULL;
  if (dim < 1 || dim > a->bounds.size()) return SAFEARRAY_E_DIMENSION;
  const SAFEARRAYBOUND& b = a->bounds[dim - 1];
  const int64_t value = upper ? static_cast<int64_t>(b.lLbound) + b.cElements - 1 : b.lLbound;
  if (value < INT32_MIN || value > INT32_MAX) return SAFEARRAY_E_DIMENSION;
  *bound = static_cast<int32_t>(value);
  return 0;
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(uint16_t vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  if (vt != SAFEARRAY_VT_DOUBLE || dims == 0 || bounds == nullptr) return nullptr;
  uint64_t elements = 1;
  for (uint32_t k = 0; k < dims; ++k) {
    elements *= bounds[k].cElements;
    if (elements > (uint64_t{1} << 32)) return nullptr;  // more than a host array can hold
  }
  try {
    SAFEARRAY* a = new SAFEARRAY;
    a->bounds.assign(bounds, bounds + dims);
    a->data.assign(static_cast<size_t>(elements), 0.0);
    return a;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t SafeArrayDestroy(SAFEARRAY* a) {
  if (a == nullptr) return SAFEARRAY_E_NULL;
  delete a;
  return 0;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* a) {
  return a == nullptr ? 0 : static_cast<uint32_t>(a->bounds.size());
}

int32_t SafeArrayGetVartype(SAFEARRAY* a, uint16_t* vt) {
  if (a == nullptr || vt == nullptr) return SAFEARRAY_E_NULL;
  *vt = SAFEARRAY_VT_DOUBLE;
  return 0;
}

int32_t SafeArrayGetLBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  return get_bound(a, dim, bound, false);
}

int32_t SafeArrayGetUBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  return get_bound(a, dim, bound, true);
}

int32_t SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* out) {
  if (a == nullptr || indices == nullptr || out == nullptr) return SAFEARRAY_E_NULL;
  const int64_t offset = element_offset(a, indices);
  if (offset < 0) return SAFEARRAY_E_INDEX;
  *static_cast<double*>(out) = a->data[static_cast<size_t>(offset)];
  return 0;
}

int32_t SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, const void* in) {
  if (a == nullptr || indices == nullptr || in == nullptr) return SAFEARRAY_E_NULL;
  const int64_t offset = element_offset(a, indices);
  if (offset < 0) return SAFEARRAY_E_INDEX;
  a->data[static_cast<size_t>(offset)] = *static_cast<const double*>(in);
  return 0;
}

}  // extern "C"
