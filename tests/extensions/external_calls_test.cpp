// External functions of a native library of ours, called from packed games run headless:
// defining, calling with reals and strings, argument checks and their messages, freeing,
// and finding a library that a Windows game names "NAME.dll".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../games/game_builder.h"
#include "platform/registry_store.h"

namespace {

using kvtest::GameBuilder;

// Runs a one-object game whose create event is `code`, in a fresh folder that holds the
// native library as `library_file` (when given) and `ini` as kvrun.ini (when given).
kvtest::RunResult RunInFolder(const std::string& code, const std::string& library_file = "", const std::string& ini = "",
                              bool secure = false) {
  GameBuilder b;
  const int o = b.Object("obj");
  b.Code(o, 0, 0, code);
  const int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  // mkdtemp fills in the six X's, so each run gets its own folder and no library copy, ini or
  // registry from one case reaches another.
  char tmpl[] = "/tmp/kvextXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // The game is saved under the name that the command below runs, game.kvgame.
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  // The copy takes whatever name the case wants the runner to find, for example mylib.so for a
  // game that asks for "mylib.dll".
  if (!library_file.empty()) std::filesystem::copy_file(KV_NATIVE_LIBRARY, dir + "/" + library_file);
  if (!ini.empty()) std::ofstream(dir + "/kvrun.ini") << ini;
  // Secure mode comes from the registry: Warning is set to 1 under the preferences key in the same
  // SQLite store that KV_REGISTRY hands the runner.
  if (secure) {
    kv::platform::RegistryStore store(dir + "/registry.sqlite3");
    store.WriteInteger(kv::platform::RegistryRoot::kCurrentUser, "\\Software\\Korvane\\Version 8\\Preferences",
                       "Warning", 1);
  }
  // DISPLAY is unset, and XDG_CONFIG_HOME and KV_REGISTRY point inside the folder, so the run
  // stays headless and reads none of the user's settings; one step is enough for the create event
  // to run.
  const std::string cmd = "cd " + dir + " && env -u DISPLAY XDG_CONFIG_HOME=" + dir + "/config KV_REGISTRY=" + dir +
                          "/registry.sqlite3 " KVRUN_PATH
                          " --headless --steps 1 game.kvgame >out 2>err";
  const int rc = std::system(cmd.c_str());
  kvtest::RunResult res;
  // A run killed by a signal has no exit code and reports -1.
  res.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  res.out = kvtest::Slurp(dir + "/out");
  res.err = kvtest::Slurp(dir + "/err");
  // The output files have already been read, so the folder can go.
  std::filesystem::remove_all(dir);
  return res;
}

// The library path in double quotes, ready to paste into game code as a string literal.
const std::string kLib = std::string("\"") + KV_NATIVE_LIBRARY + "\"";

TEST(ExternalCalls, DefineAndCallRealsAndStrings) {
  // Expected output traced: the first two defines get ids 0 and 1, 2 + 0.5 prints as 2.50 and 40 +
  // 2 as 42, kv_repeat gives "ababab", and eight ones weighted 1 to 8 give 36. The last line
  // compares kv_calls before and after the wrong call, so a difference of 0 means kv_add never
  // ran.
  auto res = RunInFolder(
      "a = external_define(" + kLib + ", \"kv_add\", dll_cdecl, ty_real, 2, ty_real, ty_real);"
      "b = external_define(" + kLib + ", \"kv_add\", dll_stdcall, ty_real, 2, ty_real, ty_real);"
      "g = external_define1(" + kLib + ", \"kv_greet\", ty_string, ty_string);"
      "n = external_define1(" + kLib + ", \"kv_length\", ty_string, ty_real);"
      "rp = external_define(" + kLib + ", \"kv_repeat\", dll_cdecl, ty_string, 2, ty_string, ty_real);"
      "w8 = external_define8(" + kLib + ", \"kv_weights8\", ty_real);"
      "c = external_define0(" + kLib + ", \"kv_calls\", ty_real);"
      "show_debug_message(string(a) + \" \" + string(b) + \" \" + string(external_call(a, 2, 0.5)) + \" \" +"
      "  string(external_call2(b, 40, 2)));"
      "first = external_call(g, \"Ada\"); second = external_call1(g, \"Bob\");"
      "show_debug_message(first + \" / \" + second + \" / \" + string(external_call(n, \"four\")));"
      "show_debug_message(external_call(rp, \"ab\", 3) + \" \" + string(external_call8(w8, 1,1,1,1,1,1,1,1)));"
      // a wrong argument count calls nothing and gives 0
      "before = external_call0(c); z = external_call(a, 1); show_debug_message(string(z) + \" \" +"
      "  string(external_call0(c) - before));");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "0 1 2.50 42\nhello, Ada / hello, Bob / 4\nababab 36\n0 0\n");
  EXPECT_EQ(res.err, "");
}

TEST(ExternalCalls, ArgumentChecksAndMissingThings) {
  // The second call promises 2 argument types but gives only one; the third has 5 arguments with
  // one type of 1, which the expected message shows is the string kind.
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"external_define(\"x\", \"y\", 0, 0)", "Wrong number of arguments to external_define()"},
      {"external_define(\"x\", \"y\", 0, 0, 2, 0)", "Wrong number of arguments to external_define()"},
      {"external_define(\"x\", \"y\", 0, 0, 5, 0, 0, 1, 0, 0)",
       "DLL functions with more than 4 arguments cannot have string arguments"},
      {"external_define(\"no_such_library.dll\", \"y\", 0, 0, 0)", "Error defining an external function."},
      {"external_define0(\"@LIB@\", \"no_such_function\", 0)", "Error defining an external function."},
  };
  for (const Case& c : cases) {
    std::string code = c.code;
    // The marker "@LIB@", 5 characters long, is replaced by the library path from the build macro.
    const size_t at = code.find("@LIB@");
    if (at != std::string::npos) code.replace(at, 5, KV_NATIVE_LIBRARY);
    // Printing r shows what the define returned.
    auto res = RunInFolder("r = " + code + "; show_debug_message(string(r));");
    // A failed define reports an error but does not stop the game, so the run still exits with 0.
    EXPECT_EQ(res.status, 0) << code << res.err;
    EXPECT_NE(res.err.find(c.message), std::string::npos) << code << "\n" << res.err;
    // Only a define that reached the library gives -1; checks before it give nothing (0).
    EXPECT_TRUE(res.out == "-1\n" || res.out == "0\n") << code << ": " << res.out;
  }
  // Calls through ids never defined do nothing.
  auto res = RunInFolder("show_debug_message(string(external_call(7, 1)) + string(external_call0(-1)));");
  EXPECT_EQ(res.out, "00\n");
  EXPECT_EQ(res.err, "");
}

TEST(ExternalCalls, FreeingByNameInAnyCaseAndDefiningAgain) {
  // mylib.so in the folder serves "mylib.dll". Freeing by the upper-case name still drops it, so
  // the old id then gives 0. The new define gets id 1, not the freed 0, and works again.
  auto res = RunInFolder(
      "a = external_define(\"mylib.dll\", \"kv_add\", 0, 0, 2, 0, 0);"
      "show_debug_message(string(external_call(a, 1, 2)));"
      "external_free(\"MYLIB.DLL\");"
      "show_debug_message(string(external_call(a, 1, 2)));"
      "b = external_define(\"mylib.dll\", \"kv_add\", 0, 0, 2, 0, 0);"
      "show_debug_message(string(b) + \" \" + string(external_call(b, 1, 2)));",
      "mylib.so");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "3\n0\n1 3\n");
}

// The library is found by swapping .dll for .so, by ignoring case and adding a lib prefix, and
// through a kvrun.ini section that maps the name to a path. That section works whether it is
// spelled [libraries] or [Libraries], and with a backslash in the key. Each case must print 20 +
// 22.
TEST(ExternalCalls, WindowsNamesFindLinuxLibraries) {
  struct Case {
    const char* name;
    const char* file;  // the library's name in the game's folder ("" when not copied)
    const char* ini;
  } cases[] = {
      {"sound.dll", "sound.so", ""},
      {"Sound.DLL", "libSound.so", ""},
      {"sound.dll", "", "[libraries]\nsound.dll = " KV_NATIVE_LIBRARY "\n"},
      {"sub\\engine.dll", "", "[Libraries]\nsub\\engine.dll=" KV_NATIVE_LIBRARY "\n"},
  };
  for (const Case& c : cases) {
    auto res = RunInFolder(std::string("a = external_define2(\"") + c.name +
                       "\", \"kv_add\", ty_real, ty_real, ty_real); show_debug_message(string(external_call2(a, 20, 22)));",
                   c.file, c.ini);
    EXPECT_EQ(res.out, "42\n") << c.name << " " << c.file << "\n" << res.err;
  }
}

// Both defines, both calls and the free are each refused with the message, five in all; the calls
// through id 0 give 0.
TEST(ExternalCalls, SecureModeRefusesEveryCall) {
  auto res = RunInFolder(
      "a = external_define(" + kLib + ", \"kv_add\", 0, 0, 2, 0, 0); b = external_define2(" + kLib +
          ", \"kv_add\", 0, 0, 0);"
      "show_debug_message(string(external_call(0, 1, 2)) + string(external_call2(0, 1, 2))); external_free(" + kLib + ");",
      "", "", true);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "00\n");
  size_t n = 0;
  // Each search starts one past the last hit, so every occurrence is counted once.
  for (size_t at = res.err.find("In secure mode you cannot use DLLs"); at != std::string::npos;
       at = res.err.find("In secure mode you cannot use DLLs", at + 1))
    ++n;
  EXPECT_EQ(n, 5u) << res.err;
}

}  // namespace
