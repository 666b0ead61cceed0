// Programs, the command line and the environment.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "files/file_functions.h"
#include "files_harness.h"
#include "base/secure_mode.h"
#include "platform/process.h"

namespace kv::test {
namespace {

using V = std::vector<std::string>;

// A pure function, so no fixture is needed.
TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    V args;
  };
  // Whitespace separates words outside quotes, and an unclosed quote runs to the end. Shell
  // characters such as ; | && $( ) are ordinary text that only spaces divide.
  const Case cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\t a\tb ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b", {"a\\\\b"}},             // backslashes not before a quote are literal
      {"a\\\"b", {"a\"b"}},               // \" is a quote
      {"a\\\\\\\"b", {"a\\\"b"}},         // \\\" is a backslash and a quote
      {"\"a\\\\\" b", {"a\\", "b"}},      // \\" is a backslash, then the quote closes
      {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
      {"\"C:\\Program Files\\x\"", {"C:\\Program Files\\x"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"\"a\"\"b\"", {"a\"b"}},           // "" inside quotes is a literal quote
      {"a\"b c\"d", {"ab cd"}},
      {"\"open", {"open"}},
      {"", {}},
      {"   ", {}},
      {";rm -rf / && echo $(id) | x", {";rm", "-rf", "/", "&&", "echo", "$(id)", "|", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

class Programs : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // The helper's output file sits in the test folder, so teardown removes it. Child processes
    // get its path through KV_ARGV_OUT.
    out_ = Dir() + "/argv.out";
    ::setenv("KV_ARGV_OUT", out_.c_str(), 1);
    ::unsetenv("KV_ARGV_SLEEP_MS");
  }
  void TearDown() override {
    ::unsetenv("KV_ARGV_OUT");
    ::unsetenv("KV_ARGV_SLEEP_MS");
    // Cleared before the base teardown, so a hook from one test is never called in the next.
    SetProgramWaitHook(nullptr);
    FilesTest::TearDown();
  }
  // The arguments the helper received, once its output is there (waits up to 10 s).
  V Received(bool wait = true) {
    // With wait on, it polls every 10 ms, up to 1000 times. Without it, it checks once and reads
    // whatever is there.
    for (int i = 0; i < (wait ? 1000 : 1) && !Exists(out_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    V args;
    std::string s = ReadFile(out_);
    size_t p = 0;
    // Each record is a decimal length, a colon, that many bytes, and one more byte. For example,
    // with a newline as that byte, "3:abc\n1:x\n" gives abc (colon at 1, next p = 6), then x
    // (colon at 7, next p = 10, the end).
    while (p < s.size()) {
      size_t colon = s.find(':', p);
      size_t n = std::stoul(s.substr(p, colon - p));
      args.push_back(s.substr(colon + 1, n));
      p = colon + 1 + n + 1;
    }
    ::unlink(out_.c_str());
    return args;
  }
  std::string out_;
};

TEST_F(Programs, ExecuteProgramPassesArgumentsUntouched) {
  struct Case {
    const char* arg;
    V args;
  };
  // Arguments reach the program split by the Windows rules with no shell in between. The
  // substitution and backtick text arrive as plain words, so the pwned files are never created.
  // The non-UTF-8 bytes pass through as they are.
  const Case cases[] = {
      {"one \"two three\" four\\\"five", {"one", "two three", "four\"five"}},
      {"$(touch pwned) ; touch pwned2 `touch pwned3`", {"$(touch", "pwned)", ";", "touch", "pwned2", "`touch", "pwned3`"}},
      {"", {}},
      {"\"\"", {""}},
      {"\xe9t\xe9", {"\xe9t\xe9"}},
  };
  for (const Case& c : cases) {
    // The third argument 1 asks the call to wait for the program to end.
    Call("execute_program", {S(KV_ARGV_HELPER), S(c.arg), R(1)});
    ExpectNoErrors();
    // With wait, the program has ended when the call returns.
    EXPECT_TRUE(Exists(out_)) << c.arg;
    EXPECT_EQ(Received(false), c.args) << c.arg;
  }
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists("pwned2"));
  EXPECT_FALSE(Exists("pwned3"));
}

TEST_F(Programs, FindsProgramsInTheCurrentFolderAndInQuotes) {
  // The copy's name has a space and capitals. Lookup in the current folder must match it without
  // regard to case, with or without quotes.
  std::filesystem::copy_file(KV_ARGV_HELPER, "My Helper");
  Call("execute_program", {S("my helper"), S("x"), R(1)});
  EXPECT_EQ(Received(false), V{"x"});
  Call("execute_program", {S("\"MY HELPER\""), S("y"), R(1)});
  EXPECT_EQ(Received(false), V{"y"});
  // The program's own arguments may also come with its name.
  std::filesystem::copy_file(KV_ARGV_HELPER, "helper2");
  // Words written after the program's name come first, followed by the words of the second
  // argument.
  Call("execute_program", {S("helper2 a \"b c\""), S("d"), R(1)});
  EXPECT_EQ(Received(false), (V{"a", "b c", "d"}));
  ExpectNoErrors();
}

TEST_F(Programs, WithoutWaitTheGameGoesOn) {
  ::setenv("KV_ARGV_SLEEP_MS", "1000", 1);
  auto t0 = std::chrono::steady_clock::now();
  Call("execute_program", {S(KV_ARGV_HELPER), S("later"), R(0)});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(700));
  EXPECT_FALSE(Exists(out_));
  EXPECT_EQ(Received(), V{"later"});
  ExpectNoErrors();
}

// A global, so the free function passed as the hook can count its calls.
int g_pumps = 0;
void CountPump() { ++g_pumps; }

TEST_F(Programs, WaitingKeepsTheWindowAlive) {
  ::setenv("KV_ARGV_SLEEP_MS", "400", 1);
  g_pumps = 0;
  SetProgramWaitHook(CountPump);
  Call("execute_program", {S(KV_ARGV_HELPER), S("w"), R(0.5)});  // 0.5 counts as yes
  EXPECT_TRUE(Exists(out_));
  // At least three hook calls while the helper runs with KV_ARGV_SLEEP_MS=400 show that the hook
  // is called repeatedly during the wait.
  EXPECT_GE(g_pumps, 3);
  EXPECT_EQ(Received(false), V{"w"});
}

TEST_F(Programs, FailuresAndSecureMode) {
  // The message repeats the program text exactly as given, backslashes included. An empty name
  // still gives the bare prefix.
  Call("execute_program", {S("no_such_program_kv"), S("a"), R(1)});
  ExpectError("Cannot execute no_such_program_kv");
  Call("execute_program", {S("missing\\prog.exe"), S(""), R(0)});
  ExpectError("Cannot execute missing\\prog.exe");
  Call("execute_program", {S(""), S(""), R(0)});
  ExpectError("Cannot execute ");
  Call("execute_shell", {S("nothere.xyz"), S("")});
  ExpectError("Cannot execute nothere.xyz");

  SecureModeFlag() = true;
  Call("execute_program", {S(KV_ARGV_HELPER), S("x"), R(1)});
  // Secure mode refuses both functions with this message. The helper never runs, so no output file
  // appears.
  ExpectError(std::string("In Secure mode you cannot execute program ") + KV_ARGV_HELPER);
  Call("execute_shell", {S("http://example.invalid/"), S("")});
  ExpectError("In Secure mode you cannot execute program http://example.invalid/");
  EXPECT_FALSE(Exists(out_));
}

TEST_F(Programs, ExecuteShellRunsProgramsAndOpensTheRest) {
  // A stand-in for the desktop's opener that records what it was asked to open.
  ::mkdir("bin", 0777);
  // A copy of the helper named xdg-open, placed first on PATH, records whatever execute_shell
  // hands to the opener.
  std::filesystem::copy_file(KV_ARGV_HELPER, "bin/xdg-open");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (Dir() + "/bin:" + old_path).c_str(), 1);

  // A URL is passed as one argument with its spaces kept, and the second argument is dropped.
  Call("execute_shell", {S("http://example.invalid/a b"), S("ignored")});
  EXPECT_EQ(Received(), V{"http://example.invalid/a b"});
  WriteFile("docs/Read Me.txt", "hello");
  // A Windows-style path is matched to the real file without regard to case and handed over as an
  // absolute path.
  Call("execute_shell", {S("DOCS\\read me.TXT"), S("")});
  EXPECT_EQ(Received(), V{Dir() + "/docs/Read Me.txt"});
  Call("execute_shell", {S("docs"), S("")});
  EXPECT_EQ(Received(), V{Dir() + "/docs"});
  WriteFile("-rf", "x");  // never mistaken for an option of the opener
  Call("execute_shell", {S("-rf"), S("")});
  // Because the path is absolute and starts with Dir(), the opener receives a word beginning with
  // /, never -rf.
  EXPECT_EQ(Received(), V{Dir() + "/-rf"});
  // An executable runs directly with its arguments.
  std::filesystem::copy_file(KV_ARGV_HELPER, "tool");
  // Tool matches the file tool without regard to case, and its parameter text is split by the
  // Windows rules.
  Call("execute_shell", {S("Tool"), S("p \"q r\"")});
  EXPECT_EQ(Received(), (V{"p", "q r"}));
  ExpectNoErrors();
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Programs, Parameters) {
  // Index 0 is the program path, which parameter_count does not include.
  SetProgramParameters("/games/mygame", {"-fullscreen", "level 2", ""});
  struct Case {
    double n;
    const char* value;
  };
  // Indexes outside 0 to 3 give an empty string, and 1.5 is rounded up to index 2.
  const Case cases[] = {{0, "/games/mygame"}, {1, "-fullscreen"}, {2, "level 2"}, {3, ""},
                        {4, ""},              {-1, ""},           {1.5, "level 2"}};
  EXPECT_EQ(Call("parameter_count").Real(), 3);
  for (const Case& c : cases) EXPECT_EQ(Call("parameter_string", {R(c.n)}).String(), c.value) << c.n;
  // An empty list brings the count back to 0.
  SetProgramParameters("/games/mygame", {});
  EXPECT_EQ(Call("parameter_count").Real(), 0);
}

TEST_F(Programs, Environment) {
  ::setenv("KV_TEST_VALUE", "v=1", 1);
  ::unsetenv("USERNAME");
  ::setenv("USER", "player", 1);
  ::unsetenv("APPDATA");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/player", 1);
  struct Case {
    const char* name;
    const char* value;
  };
  // Names match without regard to case, and an empty name or one containing = gives empty text.
  // USERNAME falls back to USER, and AppData falls back to HOME/.config when APPDATA and
  // XDG_CONFIG_HOME are unset.
  const Case cases[] = {
      {"KV_TEST_VALUE", "v=1"}, {"kv_test_value", "v=1"}, {"KV_NOT_SET_AT_ALL", ""},
      {"", ""},                 {"A=B", ""},              {"USERNAME", "player"},
      {"AppData", "/home/player/.config"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call("environment_get_variable", {S(c.name)}).String(), c.value) << c.name;
  ExpectNoErrors();
}

}  // namespace
}  // namespace kv::test
