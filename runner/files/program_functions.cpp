// Other programs, the command line and the environment for game code.
//
// Programs are started directly, never through a shell: the argument text of a game is
// split into arguments by the Windows command-line rules, so whatever it holds can only
// ever be arguments of the program the game named.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "files/file_functions.h"
#include "files/files_internal.h"
#include "base/secure_mode.h"
#include "platform/path_service.h"
#include "platform/process.h"

extern char** environ;

namespace kv {

namespace files {
namespace {

std::string g_program = platform::ExecutablePath();
std::vector<std::string> g_params;
ProgramWaitHook g_wait_hook = nullptr;

bool SecureRefuses(const std::string& prog) {
  if (!SecureMode()) return false;
  Fail("In Secure mode you cannot execute program " + prog);
  return true;
}

std::string Unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// A path the spawner takes as a file, never as a name to search for or an option.
std::string AsFilePath(const std::string& linux_path) {
  if (linux_path.empty() || linux_path[0] == '/' || linux_path.compare(0, 2, "./") == 0)
    return linux_path;
  return "./" + linux_path;
}

struct Command {
  std::string program;  // a path with "/", or a name to search on PATH
  std::vector<std::string> args;
};

// The program and its arguments for "prog arg". A prog that names a file is that file
// and arg holds the arguments; otherwise the whole line is split and its first part is
// the program (so "notepad readme.txt" and a quoted program name work as on Windows).
Command BuildCommand(const std::string& prog, const std::string& arg) {
  Command c;
  std::string bare = Unquote(prog);
  std::string path = Resolve(bare);
  if (!bare.empty() && platform::FileExists(path)) {
    c.program = AsFilePath(path);
    c.args = platform::SplitCommandLine(arg);
    return c;
  }
  std::vector<std::string> parts = platform::SplitCommandLine(prog + " " + arg);
  if (parts.empty()) return c;
  std::string first = parts[0];
  parts.erase(parts.begin());
  c.args = std::move(parts);
  if (HasPath(first) || (first.size() >= 2 && first[1] == ':')) {
    c.program = AsFilePath(Resolve(first));
  } else {
    std::string here = Resolve(first);
    c.program = platform::FileExists(here) ? AsFilePath(here) : first;
  }
  return c;
}

KV_FILE_FN(FnExecuteProgram) {
  std::string prog = args[0].String();
  if (SecureRefuses(prog)) return;
  Command c = BuildCommand(prog, args[1].String());
  int pid = c.program.empty() ? -1 : platform::StartProcess(c.program, c.args);
  if (pid < 0) {
    Fail("Cannot execute " + prog);
    return;
  }
  if (!args[2].Truth()) {
    platform::DetachProcess(pid);
    return;
  }
  // Wait for it, keeping the game's window alive meanwhile (no game steps run).
  while (!platform::ProcessEnded(pid)) {
    if (g_wait_hook) g_wait_hook();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// "scheme:..." with a scheme of two or more letters (a single letter is a drive).
bool IsUrl(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Hands a document, folder or address to the desktop's opener.
int OpenWithDesktop(const std::string& target) {
  return platform::StartProcess("xdg-open", {target});
}

// Files and folders go to the opener by their full path: the application that ends up
// opening them may run in another folder (an already running browser, say).
std::string FullPath(const std::string& linux_path) {
  if (!linux_path.empty() && linux_path[0] == '/') return linux_path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return AsFilePath(linux_path);
  std::string p = linux_path.compare(0, 2, "./") == 0 ? linux_path.substr(2) : linux_path;
  return std::string(cwd) + "/" + p;
}

KV_FILE_FN(FnExecuteShell) {
  std::string prog = args[0].String();
  if (SecureRefuses(prog)) return;
  std::string bare = Unquote(prog);
  int pid = -1;
  if (IsUrl(bare)) {
    pid = OpenWithDesktop(bare);
  } else {
    std::string path = Resolve(bare);
    std::vector<std::string> argv = platform::SplitCommandLine(args[1].String());
    if (!bare.empty() && platform::DirectoryExists(path)) {
      pid = OpenWithDesktop(FullPath(path));
    } else if (!bare.empty() && platform::FileExists(path)) {
      // A program runs with its arguments; a document (or a file that will not run)
      // opens in its application.
      if (platform::IsExecutableFile(path)) pid = platform::StartProcess(AsFilePath(path), argv);
      if (pid < 0) pid = OpenWithDesktop(FullPath(path));
    } else if (!bare.empty() && !HasPath(bare) && !platform::FindOnPath(bare).empty()) {
      pid = platform::StartProcess(bare, argv);
    }
  }
  if (pid < 0) {
    Fail("Cannot execute " + prog);
    return;
  }
  platform::DetachProcess(pid);
}

KV_FILE_FN(FnParameterCount) { result.SetReal(double(g_params.size())); }

KV_FILE_FN(FnParameterString) {
  int64_t n = IntArg(args[0]);
  if (n == 0) {
    result.SetString(g_program);
  } else if (n >= 1 && n <= int64_t(g_params.size())) {
    result.SetString(g_params[size_t(n - 1)]);
  } else {
    result.SetString("");
  }
}

const char* FindNoCase(const std::string& name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || size_t(eq - *e) != name.size()) continue;
    if (::strncasecmp(*e, name.c_str(), name.size()) == 0) return eq + 1;
  }
  return nullptr;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What the usual Windows variables stand for on Linux, when the environment lacks them.
std::string WindowsVariable(const std::string& name) {
  auto is = [&](const char* w) { return ::strcasecmp(name.c_str(), w) == 0; };
  std::string home = Env("HOME");
  if (is("USERNAME")) return !Env("USER").empty() ? Env("USER") : Env("LOGNAME");
  if (is("USERPROFILE") || is("HOMEPATH")) return home;
  if (is("APPDATA"))
    return Env("XDG_CONFIG_HOME").empty() ? (home.empty() ? "" : home + "/.config")
                                          : Env("XDG_CONFIG_HOME");
  if (is("LOCALAPPDATA"))
    return Env("XDG_DATA_HOME").empty() ? (home.empty() ? "" : home + "/.local/share")
                                        : Env("XDG_DATA_HOME");
  if (is("TEMP") || is("TMP")) return Env("TMPDIR").empty() ? "/tmp" : Env("TMPDIR");
  if (is("COMPUTERNAME")) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) return host;
  }
  return "";
}

KV_FILE_FN(FnEnvironmentGetVariable) {
  std::string name = args[0].String();
  if (name.empty() || name.find('=') != std::string::npos) {
    result.SetString("");
    return;
  }
  // Windows names ignore letter case; an exact match comes first.
  if (const char* v = std::getenv(name.c_str())) {
    result.SetString(v);
  } else if (const char* w = FindNoCase(name)) {
    result.SetString(w);
  } else {
    result.SetString(WindowsVariable(name));
  }
}

}  // namespace

KV_REGISTRATION void RegisterProgramFunctions() {
  AddFunction("execute_program", FnExecuteProgram, 3);
  AddFunction("execute_shell", FnExecuteShell, 2);
  AddFunction("parameter_count", FnParameterCount, 0);
  AddFunction("parameter_string", FnParameterString, 1);
  AddFunction("environment_get_variable", FnEnvironmentGetVariable, 1);
}

}  // namespace files

void SetProgramParameters(std::string program, std::vector<std::string> params) {
  files::g_program = std::move(program);
  files::g_params = std::move(params);
}

void SetProgramWaitHook(ProgramWaitHook hook) { files::g_wait_hook = hook; }

}  // namespace kv
