// The host's arrays on Windows: the platform's own OLE Automation arrays (oleaut32), for
// the library's own sources. The Windows build puts this directory where the Linux build
// puts the stand-in's header, so the array reader and the display writers compile unchanged.
//
// They index with int32_t; the platform declares its bounds and index vectors as LONG, the
// same 32 bits under another type name. The overloads below copy between the two, so no
// pointer of one type is written through as the other. Every index vector zelt passes holds
// two indices (row, column): tables and grids are two-dimensional, and the reader and the
// writers check the dimension count before they address an element.
#pragma once

// windows.h first: oleauto.h relies on the types and macros it declares.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstdint>

static_assert(sizeof(LONG) == sizeof(int32_t), "LONG is 32 bits on Windows");

inline HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, int32_t* bound) noexcept {
  LONG b = 0;
  const HRESULT hr = SafeArrayGetLBound(a, dim, &b);
  if (SUCCEEDED(hr)) *bound = b;
  return hr;
}

inline HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, int32_t* bound) noexcept {
  LONG b = 0;
  const HRESULT hr = SafeArrayGetUBound(a, dim, &b);
  if (SUCCEEDED(hr)) *bound = b;
  return hr;
}

inline HRESULT SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* out) noexcept {
  LONG at[2] = {indices[0], indices[1]};
  return SafeArrayGetElement(a, at, out);
}

inline HRESULT SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, void* in) noexcept {
  LONG at[2] = {indices[0], indices[1]};
  return SafeArrayPutElement(a, at, in);
}
