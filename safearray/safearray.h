/*
 * A small stand-in for a host platform's two-dimensional array facility: arrays of
 * doubles with declared bounds per dimension, read and written one element at a time.
 * Hosts create and destroy arrays; zelt only reads bounds and elements and writes
 * elements. Every int32_t result is 0 on success and negative on failure.
 */
#ifndef ZELT_SAFEARRAY_H
#define ZELT_SAFEARRAY_H

#include <stdint.h>

#if defined(_WIN32)
#define SAFEARRAY_API __declspec(dllexport)
#elif defined(__GNUC__)
#define SAFEARRAY_API __attribute__((visibility("default")))
#else
#define SAFEARRAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SAFEARRAY SAFEARRAY; /* opaque to hosts */

typedef struct {
  uint32_t cElements; /* number of elements in the dimension */
  int32_t lLbound;    /* index of its first element */
} SAFEARRAYBOUND;

enum {
  SAFEARRAY_VT_DOUBLE = 5,           /* the only element type accepted */
  SAFEARRAY_E_NULL = -1,             /* a null array or pointer argument */
  SAFEARRAY_E_DIMENSION = -2,        /* a dimension number out of range */
  SAFEARRAY_E_INDEX = -3             /* an index outside its dimension's bounds */
};

/* A new array of dims dimensions, bounds[k] describing dimension k + 1, every element
 * 0.0. NULL when vt is not 5, dims is 0, bounds is null, or memory is short. */
SAFEARRAY_API SAFEARRAY* SafeArrayCreate(uint16_t vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY_API int32_t SafeArrayDestroy(SAFEARRAY* a);
/* Number of dimensions; 0 for a null array. */
SAFEARRAY_API uint32_t SafeArrayGetDim(const SAFEARRAY* a);
/* The element type: SAFEARRAY_VT_DOUBLE (VT_R8), the only one this stand-in creates. */
SAFEARRAY_API int32_t SafeArrayGetVartype(SAFEARRAY* a, uint16_t* vt);
/* Lower and upper (inclusive) bound of dimension dim, counted from 1. */
SAFEARRAY_API int32_t SafeArrayGetLBound(SAFEARRAY* a, uint32_t dim, int32_t* bound);
SAFEARRAY_API int32_t SafeArrayGetUBound(SAFEARRAY* a, uint32_t dim, int32_t* bound);
/* indices[k] indexes dimension k + 1 (for a table: {row, column}); one double each. */
SAFEARRAY_API int32_t SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* out);
SAFEARRAY_API int32_t SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, const void* in);

#ifdef __cplusplus
}
#endif

#endif /* ZELT_SAFEARRAY_H */
