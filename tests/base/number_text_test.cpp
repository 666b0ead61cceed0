// Numbers to and from text: printf's and strtod's results in the "C" locale, also while
// the process runs under a locale whose decimal separator is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/number_text.h"

namespace {

std::string Format(char conversion, int precision, double x) {
  char buf[512];
  size_t n = kv::FormatReal(buf, sizeof buf, conversion, precision, x);
  return std::string(buf, n);
}

void CheckConversions() {
  struct Parse {
    const char* text;
    double value;
  } parses[] = {
      {"0", 0},        {"12.5", 12.5},      {"-0.25", -0.25},  {"+3", 3},
      {".5", 0.5},     {"1e3", 1000},       {"2.5E-2", 0.025}, {"7x", 7},
      {"", 0},         {"abc", 0},          {"--5", 0},        {"1e", 1},
      {"0.1", 0.1},    {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Parse& p : parses) EXPECT_EQ(kv::DecimalToReal(p.text), p.value) << p.text;
  // Beyond the range of a double: infinities and zeros with their sign, as strtod gives.
  EXPECT_EQ(kv::DecimalToReal("1e400"), HUGE_VAL);
  EXPECT_EQ(kv::DecimalToReal("-1e400"), -HUGE_VAL);
  EXPECT_EQ(kv::DecimalToReal("1e-400"), 0.0);
  EXPECT_EQ(kv::DecimalToReal("0.0001e-400"), 0.0);
  EXPECT_EQ(kv::DecimalToReal("0.001e400"), HUGE_VAL);

  struct Print {
    char conversion;
    int precision;
    double x;
    const char* text;
  } prints[] = {
      {'f', 2, 0.125, "0.12"},
      {'f', 0, 2.5, "2"},
      {'f', 0, 1e20, "100000000000000000000"},
      {'f', 25, 0.1, "0.1000000000000000055511151"},
      {'E', 9, 12345678901.0, "1.234567890E+10"},
      {'E', 17, -1e300, "-1.00000000000000005E+300"},
      {'G', 15, 0.1, "0.1"},
      {'G', 15, 1e20, "1E+20"},
      {'G', 15, 1e-5, "1E-05"},
      {'G', 15, 1234.5, "1234.5"},
  };
  for (const Print& p : prints)
    EXPECT_EQ(Format(p.conversion, p.precision, p.x), p.text) << p.conversion << p.precision;
}

TEST(NumberText, MatchesTheCLocale) { CheckConversions(); }

// A locale with a decimal comma: the system's, or one compiled for the test when the
// system has the definitions but not the compiled locale.
bool UseCommaLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  const std::string dir = ::testing::TempDir() + "/kv_locales";
  const std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(NumberText, IgnoresTheProcessLocale) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  CheckConversions();
  std::setlocale(LC_ALL, "C");
}

}  // namespace
