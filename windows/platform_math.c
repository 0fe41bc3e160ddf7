/*
 * exp, log and pow from the system's C runtime, msvcrt.dll, for zelt.dll.
 *
 * mingw-w64 links its own versions of these three from libmingwex, which evaluate on the
 * x87 unit with an extended-precision logarithm; pow of the tree's move factor to a few
 * hundred steps then lands several units in the last place from the correctly rounded
 * value, and a tree's gamma (a difference of differences) magnifies that a hundredfold.
 * msvcrt.dll's own functions are rounded to within an ulp, as glibc's are, so the DLL
 * calls them through their import entries. sqrt and floor are exact everywhere and stay.
 */
#if defined(_WIN64)
#define ZELT_IMPORT(name) __asm__("__imp_" #name)
#else
#define ZELT_IMPORT(name) __asm__("__imp__" #name)
#endif

extern double (*const msvcrt_exp)(double) ZELT_IMPORT(exp);
extern double (*const msvcrt_log)(double) ZELT_IMPORT(log);
extern double (*const msvcrt_pow)(double, double) ZELT_IMPORT(pow);

double exp(double x) { return msvcrt_exp(x); }
double log(double x) { return msvcrt_log(x); }
double pow(double x, double y) { return msvcrt_pow(x, y); }
