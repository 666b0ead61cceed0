// The --script command end to end, through the kvrun executable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Outcome of one kvrun process; status stays -1 when the process did not exit normally, so a crash
// never passes as exit code 0 or 1.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode, so every byte, line endings included, reaches the
// comparison unchanged.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class ScriptCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrun_ = std::string(KV_BINARY_DIR) + "/bin/kvrun";
    // A skip here returns before dir_ is set, which keeps TearDown from running rm on an empty
    // path.
    if (!std::ifstream(kvrun_)) GTEST_SKIP() << "kvrun not built";
    // A folder of its own per test: ctest runs tests in parallel.
    std::string tmpl = ::testing::TempDir() + "kv_script_cmd_XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the directory, so each
    // test gets a path no other test uses.
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The arguments pass through the shell as they are, so several script paths and options can be
  // joined with spaces; stdout and stderr go to files in the test's folder and are read back after
  // the process ends.
  Result Run(const std::string& args) {
    Result r;
    std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
    int st = std::system((kvrun_ + " --script " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    // WEXITSTATUS only means something for a normal exit; a run ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
  std::string kvrun_, dir_;
};

// The first file is the program; each further file defines a script named after its file without
// the extension, here twice. 1/4 printing 0.25 shows that / is real division.
TEST_F(ScriptCommand, RunsWithScriptsNamedByFile) {
  std::string main = Write("main.kvs", "show_debug_message(twice(21)); show_debug_message(1/4)\n");
  std::string twice = Write("twice.kvs", "return argument0 * 2;\n");
  Result r = Run(main + " " + twice);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "42\n0.25\n");
  EXPECT_EQ(r.err, "");
}

// Endless recursion tells its chain of calls once, cut after 20 frames.
TEST_F(ScriptCommand, DeepRecursionShowsTheFirstFrames) {
  std::string main = Write("deep.kvs", "show_debug_message(rec(0));\n");
  std::string rec = Write("rec.kvs", "return rec(argument0 + 1);\n");
  Result r = Run(main + " " + rec);
  EXPECT_EQ(r.status, 1);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "In script rec:\n";
  // The 20 shown frames plus the 9980 more make the 10000 nested calls of the limit.
  expected += "... and 9980 more\nRecursion too deep: more than 10000 nested calls.\n";
  // Only the text from the first frame heading on is compared.
  EXPECT_EQ(r.err.substr(r.err.find("In script")), expected);
}

TEST_F(ScriptCommand, RuntimeErrorExitsOne) {
  // (`y` would be the instance's built-in variable, as in a game.)
  std::string main = Write("err.kvs", "show_debug_message('a');\nx = w;\nshow_debug_message('b');\n");
  Result r = Run(main);
  EXPECT_EQ(r.status, 1);
  // Running stops at the failing line, so 'b' is never printed.
  EXPECT_EQ(r.out, "a\n");
  EXPECT_EQ(r.err, "Error in code at line 2:\n   x = w;\n      ^\nat position 5: Unknown variable w\n");
}

TEST_F(ScriptCommand, CompileErrorsExitOne) {
  Result r = Run(Write("bad.kvs", "x = = 1"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Unexpected symbol in expression."), std::string::npos);
  Result s = Run(Write("ok.kvs", "x = 1") + " " + Write("broken.kvs", "return ;;"));
  EXPECT_EQ(s.status, 1);
  // rfind with start 0 can only match at the front, so this checks that stderr begins with the
  // heading of the script that failed to compile.
  EXPECT_EQ(s.err.rfind("COMPILATION ERROR in Script: broken\n", 0), 0u);
}

TEST_F(ScriptCommand, BuiltinErrorContinuesButFails) {
  // A builtin's error is reported and the program goes on to print, yet the exit status is still
  // 1.
  Result r = Run(Write("real.kvs", "x = real('abc'); show_debug_message('after')"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "after\n");
  EXPECT_EQ(r.err, "Error in function real().\n");
}

TEST_F(ScriptCommand, BadCommandLines) {
  // Usage errors, no script or a non-numeric seed, exit 2, while a missing script file exits 1.
  EXPECT_EQ(Run("").status, 2);
  EXPECT_EQ(Run(Write("a.kvs", "") + " --seed x").status, 2);
  EXPECT_EQ(Run(dir_ + "/missing.kvs").status, 1);
  // The % sequences and the two backslashes in the script's string are expected back exactly as
  // written.
  Result r = Run(Write("s.kvs", "show_debug_message('%s%n\\\\')") + " --seed 5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "%s%n\\\\\n");
}

}  // namespace
