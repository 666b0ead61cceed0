/* A small native library that the external-function tests call. */
#include <stdio.h>
#include <string.h>

/* Only kv_add, kv_length and kv_greet add to the count. kv_calls reads it without adding, so a
   test can take the difference around a call to see whether that call ran. */
static int calls = 0;

double kv_add(double a, double b) { ++calls; return a + b; }
double kv_calls(void) { return calls; }
double kv_length(const char* s) { ++calls; return (double)strlen(s); }
/* The result lives in one buffer that the next call overwrites. */
const char* kv_greet(const char* name) {
  static char buf[128];
  ++calls;
  snprintf(buf, sizeof buf, "hello, %s", name);
  return buf;
}
const char* kv_repeat(const char* s, double n) {
  static char buf[256];
  buf[0] = 0;
  /* Copies are appended only while they fit with the terminator: "ab" asked 200 times stops at 127
     copies, 254 characters. n is cut to an int, so 2.9 gives 2. */
  for (int i = 0; i < (int)n && strlen(buf) + strlen(s) < sizeof buf; ++i) strcat(buf, s);
  return buf;
}
/* Each position has its own weight, so a swapped argument changes the sum; all ones give 36. */
double kv_weights8(double a, double b, double c, double d, double e, double f, double g, double h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
double kv_weights16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                    double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16) {
  return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 + 11 * a11 +
         12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}
