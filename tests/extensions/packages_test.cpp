// Extension packages end to end: a project with a script file, a native library and plain
// files, packed by kvpack and run headless. Constants, script and library functions,
// initialisation and finalisation, and names that try to leave the package's folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Run {
  int status = -1;
  std::string out, err;
  bool escaped = false;
};

// Packs `game_json` with the files of the package into a fresh folder and runs it.
Run PackAndRun(const std::string& game_json, const std::string& script) {
  // The folder holds the project to pack and its own tmp, which TMPDIR hands the runner as the
  // temporary folder.
  char tmpl[] = "/tmp/kvpkgXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/project");
  std::filesystem::create_directories(dir + "/tmp");
  std::ofstream(dir + "/project/game.json") << game_json;
  // Written in binary so the script's CRLF line ends reach the packer unchanged.
  std::ofstream(dir + "/project/helper.txt", std::ios::binary) << script;
  std::ofstream(dir + "/project/notes.txt") << "notes\n";
  std::filesystem::copy_file(KV_NATIVE_LIBRARY, dir + "/project/native.so");
  Run r;
  const std::string pack = std::string(KVPACK_PATH) + " " + dir + "/project -o " + dir + "/game.kvgame >" + dir +
                           "/pack.txt 2>&1";
  // When packing fails, err carries the packer's output and status stays -1.
  if (std::system(pack.c_str()) != 0) {
    r.err = Slurp(dir + "/pack.txt");
    std::filesystem::remove_all(dir);
    return r;
  }
  const std::string cmd = "cd " + dir + " && env -u DISPLAY TMPDIR=" + dir + "/tmp KV_REGISTRY=" + dir +
                          "/registry.sqlite3 " KVRUN_PATH " --headless --steps 2 game.kvgame >out 2>err";
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(dir + "/out");
  r.err = Slurp(dir + "/err");
  // A package file named with .. must land in neither the temporary folder nor the folder above
  // it.
  r.escaped = std::filesystem::exists(dir + "/tmp/escape.txt") || std::filesystem::exists(dir + "/escape.txt");
  std::filesystem::remove_all(dir);
  return r;
}

// Sections begin at "#define name". broken_inside fails only at run time, when the undefined
// variable is read.
const char* kScript =
    "lines before the first section are ignored\r\n"
    "#define helper_init\r\n"
    "show_debug_message(\"init \" + string(HELPER_MAX))\r\n"
    "#define twice\r\n"
    "return argument0 * 2\r\n"
    "#define helper_end\r\n"
    "show_debug_message(\"final\")\r\n"
    "#define broken_inside\r\n"
    "return undefined_thing + 1\r\n";

// The create code is pasted inside a JSON string, so its quotes and backslashes must already be
// escaped for JSON. helper_twice and also_twice both name the section twice, nat_missing names a
// function the library lacks, and the last plain file tries to leave its folder.
std::string Game(const std::string& create) {
  return R"({
  "extensions": [ { "name": "Helper", "folder": "helper", "files": [
    { "file": "helper.txt", "name": "helper.kvs", "kind": "script", "init": "helper_init", "final": "helper_end",
      "functions": [ { "name": "helper_init", "argument_count": 0 },
                     { "name": "helper_end", "argument_count": 0 },
                     { "name": "helper_twice", "external_name": "twice", "argument_count": 1 },
                     { "name": "also_twice", "external_name": "twice", "argument_count": 1 },
                     { "name": "helper_broken", "external_name": "broken_inside", "argument_count": 0 } ],
      "constants": { "HELPER_MAX": 10 } },
    { "file": "native.so", "name": "libs\\native.so", "kind": "library",
      "functions": [ { "name": "nat_add", "external_name": "kv_add", "calling_convention": "cdecl",
                       "argument_kinds": ["real", "real"], "result": "real" },
                     { "name": "kv_greet", "calling_convention": "cdecl",
                       "argument_kinds": ["string"], "result": "string" },
                     { "name": "nat_missing", "calling_convention": "cdecl", "argument_kinds": [], "result": "real" } ] },
    { "file": "notes.txt", "name": "docs/notes.txt", "kind": "plain" },
    { "file": "notes.txt", "name": "..\\..\\escape.txt", "kind": "plain" } ] } ],
  "objects": [ { "name": "o", "events": [ { "kind": "create", "actions": [ { "code": ")" +
         create + R"(" } ] } ] } ],
  "rooms": [ { "name": "r", "instances": [ { "object": "o", "x": 0, "y": 0 } ] } ]
})";
}

// Expected order: helper_init runs before the create event, helper_broken reports its failure
// without stopping the game, and helper_end prints "final" after game_end. nat_missing gives 0,
// and notes.txt is found under the package folder helper in the temporary folder.
TEST(ExtensionPackages, ScriptAndLibraryFunctionsConstantsInitAndFinal) {
  auto r = PackAndRun(
      Game("show_debug_message(string(helper_twice(21)) + \\\" \\\" + string(also_twice(2)) + \\\" \\\" +"
           " string(HELPER_MAX) + \\\" \\\" + string(nat_add(1, 2)) + \\\" \\\" + kv_greet(\\\"pkg\\\") + \\\" \\\" +"
           " string(nat_missing()) + \\\" \\\" +"
           " string(file_exists(temp_directory + \\\"\\\\\\\\helper\\\\\\\\docs\\\\\\\\notes.txt\\\")));"
           " helper_broken(); game_end();"),
      kScript);
  // Status 0: the runtime error of helper_broken and the refused file still let the game end
  // normally.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "init 10\n42 4 10 3 hello, pkg 0 1\nfinal\n");
  EXPECT_NE(r.err.find("In extension function helper_broken:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("names a file outside its folder"), std::string::npos) << r.err;
  EXPECT_FALSE(r.escaped) << "a file name with .. stayed inside the temporary folder";
}

TEST(ExtensionPackages, ScriptsThatDoNotCompileStopTheGame) {
  auto r = PackAndRun(Game("show_debug_message(\\\"started\\\");"),
                      std::string(kScript) + "#define helper_twice_x\r\nreturn (((\r\n");
  // Only functions that name a section get its code: this broken section is never compiled.
  EXPECT_EQ(r.status, 0) << r.err;
  // A broken section named by helper_init, the init function, is compiled, and the failure stops
  // the game before any create event runs.
  auto broken = PackAndRun(Game("show_debug_message(\\\"started\\\");"),
                           "#define helper_init\r\nreturn (((\r\n");
  EXPECT_NE(broken.err.find("COMPILATION ERROR in extension package Helper"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out.find("started"), std::string::npos);
}

}  // namespace
