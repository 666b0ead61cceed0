// The functions through `kvrun --script`: a fixed seed repeats a run, and dates follow the
// local time zone and the user's formats.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class GeneralCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrun_ = std::string(KV_BINARY_DIR) + "/bin/kvrun";
    if (!std::ifstream(kvrun_)) GTEST_SKIP() << "kvrun not built";
    // A folder of its own per test: ctest runs tests in parallel.
    std::string tmpl = ::testing::TempDir() + "kv_general_cmd_XXXXXX";
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Runs a code text with the given environment settings and options; standard output.
  std::string Run(const std::string& code, const std::string& env, const std::string& options,
                  int* status = nullptr) {
    std::string file = dir_ + "/main.kvs", out = dir_ + "/out.txt";
    std::ofstream(file, std::ios::binary) << code;
    int st = std::system((env + " '" + kvrun_ + "' --script '" + file + "' " + options + " >'" + out +
                          "' 2>/dev/null")
                             .c_str());
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string kvrun_, dir_;
};

TEST_F(GeneralCommand, SeedRepeatsEveryDraw) {
  const std::string code =
      "show_debug_message(random_get_seed());"
      "show_debug_message(irandom(100));"
      "show_debug_message(string_format(random(1), 0, 10));"
      "show_debug_message(choose('a', 'b', 'c', 'd'));"
      "show_debug_message(irandom_range(-5, 5));";
  int status = -1;
  std::string first = Run(code, "", "--seed 5", &status);
  EXPECT_EQ(status, 0);
  // By the generator's rule worked by hand from seed 5.
  EXPECT_EQ(first, "5\n15\n0.1797225780\nc\n1\n");
  EXPECT_EQ(Run(code, "", "--seed 5"), first);
  EXPECT_NE(Run(code, "", "--seed 6"), first);
}

TEST_F(GeneralCommand, DateStringsUseTheUsersFormats) {
  const std::string code =
      "show_debug_message(date_datetime_string(date_create_datetime(2024, 1, 31, 13, 5, 9)));"
      "show_debug_message(date_datetime_string(date_create_date(2024, 1, 31)));"
      "show_debug_message(date_date_string(0));"
      "show_debug_message(date_time_string(0.5));"
      "show_debug_message(date_time_string(date_create_time(0, 0, 0)));"
      "show_debug_message(date_datetime_string(-1.25));"
      "show_debug_message('[' + date_date_string(5000000) + ']');";
  // The C locale writes the year with two digits; the runner writes all four.
  EXPECT_EQ(Run(code, "LC_ALL=C", ""),
            "01/31/2024 13:05:09\n01/31/2024\n12/30/1899\n12:00:00\n00:00:00\n12/29/1899 06:00:00\n[]\n");
}

TEST_F(GeneralCommand, NowFollowsTheTimeZone) {
  const std::string code =
      "show_debug_message(string_format(date_current_datetime(), 0, 6));"
      "show_debug_message(string_format(date_current_time(), 0, 6));";
  std::string utc = Run(code, "TZ=UTC", "");
  std::string east = Run(code, "TZ='<+14>-14'", "");
  double u = std::atof(utc.c_str()), e = std::atof(east.c_str());
  // Fourteen hours ahead, give or take the time between the two runs.
  EXPECT_NEAR(e - u, 14.0 / 24.0, 0.001) << utc << east;
  double ut = std::atof(utc.substr(utc.find('\n') + 1).c_str());
  EXPECT_NEAR(ut, u - std::floor(u), 0.001);
}

}  // namespace
