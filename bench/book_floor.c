/* The floor for `zelt book` on a Black-Scholes book: the same rows, read into arrays first
 * (not timed), then priced by a single-threaded C loop calling ZQ_BlackScholes with an empty
 * dividend table, as the book passes one. Prints the loop's best and median time over the runs.
 *   book_floor BOOK.csv [runs]
 * The book needs the columns spot, strike, rate, maturity, volatility and call (any order,
 * others ignored); rows whose command is not black-scholes are skipped. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelt.h"

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

enum { kSpot, kStrike, kRate, kMaturity, kVolatility, kCall, kCommand, kColumns };
static const char* const kNames[kColumns] = {"spot", "strike", "rate", "maturity", "volatility", "call", "command"};

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: book_floor BOOK.csv [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  FILE* f = fopen(argv[1], "r");
  if (f == NULL) {
    perror(argv[1]);
    return 2;
  }
  static char line[4096];
  int where[kColumns];
  for (int k = 0; k < kColumns; ++k) where[k] = -1;
  if (fgets(line, sizeof line, f) == NULL) return 2;
  int column = 0;
  for (char* tok = strtok(line, ",\r\n"); tok != NULL; tok = strtok(NULL, ",\r\n"), ++column) {
    for (int k = 0; k < kColumns; ++k) {
      if (strcmp(tok, kNames[k]) == 0) where[k] = column;
    }
  }
  size_t n = 0, capacity = 1 << 20;
  double* in[kColumns];
  for (int k = 0; k < kColumns; ++k) in[k] = malloc(capacity * sizeof(double));
  while (fgets(line, sizeof line, f) != NULL) {
    if (n == capacity) {
      capacity *= 2;
      for (int k = 0; k < kColumns; ++k) in[k] = realloc(in[k], capacity * sizeof(double));
    }
    char* fields[64];
    int count = 0;
    char* p = line;
    fields[count++] = p;
    for (; *p != '\0' && count < 64; ++p) {
      if (*p == ',') {
        *p = '\0';
        fields[count++] = p + 1;
      }
    }
    if (where[kCommand] >= 0 && strncmp(fields[where[kCommand]], "black-scholes", 13) != 0) continue;
    for (int k = 0; k < kCommand; ++k) in[k][n] = where[k] >= 0 && where[k] < count ? atof(fields[where[k]]) : 0.0;
    ++n;
  }
  fclose(f);
  SAFEARRAYBOUND bounds[2] = {{0, 0}, {2, 0}};
  SAFEARRAY* dividends = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
  double* times = malloc((size_t)runs * sizeof(double));
  double sum = 0.0;
  for (int r = 0; r < runs; ++r) {
    const double start = seconds();
    for (size_t i = 0; i < n; ++i) {
      double price, delta, gamma, vega, theta, rho;
      ZQ_BlackScholes(in[kSpot][i], in[kStrike][i], in[kRate][i], in[kMaturity][i], 0.0, &dividends,
                      in[kVolatility][i], (int32_t)in[kCall][i], &price, &delta, &gamma, &vega, &theta, &rho);
      sum += price;
    }
    times[r] = seconds() - start;
  }
  qsort(times, (size_t)runs, sizeof(double), compare);
  printf("rows %zu  C loop over ZQ_BlackScholes: best %.4f s, median %.4f s, worst %.4f s (checksum %.6g)\n", n,
         times[0], times[runs / 2], times[runs - 1], sum);
  return 0;
}
