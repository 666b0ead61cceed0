// The --script command: compiles one code text as a program and runs it with a temporary
// instance as self and other, in a game without resources or rooms and without a window.
// Every built-in function is there, as in a game. Further files become scripts named after
// their base names, so that they can call each other. Debug messages go to standard output
// and errors to standard error; any error makes the exit status 1.
#include "loader/script_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_reading.h"
#include "base/random.h"
#include "base/secure_mode.h"
#include "builtins.h"
#include "platform/message_box.h"
#include "platform/own_stack.h"
#include "platform/registry_store.h"
#include "resources/game_data.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"
#include "script/settings.h"

namespace kv {

namespace {

const char kUsage[] =
    "Usage: kvrun --script FILE [SCRIPT_FILE ...] [--seed N]\n"
    "       [--uninitialised-as-zero] [--abort-on-all-errors] [--log-errors]\n"
    "       [--no-display-errors]\n";

struct Job {
  std::string main_file;
  std::vector<std::string> script_files;
  int status = 0;
};

bool ReadFile(const std::string& path, std::string& out) {
  std::string reason;
  if (ReadRegularFile(path, out, &reason)) return true;
  std::fprintf(stderr, "kvrun: cannot read %s: %s\n", path.c_str(), reason.c_str());
  return false;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void OnFatal() {}

int RunJob(Job& job) {
  RegisterBuiltins();
  // A game without resources or rooms: functions that need them find none.
  GameData game;
  InitRuntime(game);
  struct GameGuard {
    ~GameGuard() {
      Runtime().game = nullptr;
      CInstance::SetGame(nullptr);
    }
  } game_guard;
  Runtime().options.headless = true;
  SetFatalErrorHook(OnFatal);

  std::string main_text;
  if (!ReadFile(job.main_file, main_text)) return 1;
  for (size_t i = 0; i < job.script_files.size(); ++i) {
    std::string text;
    if (!ReadFile(job.script_files[i], text)) return 1;
    ScriptTable::Define(int32_t(i), BaseName(job.script_files[i]), text);
  }
  if (!ScriptTable::CompileAll()) {
    std::fflush(stdout);
    return 1;
  }

  CCode code(main_text, CodeKind::kProgram);
  if (!code.Compile()) {
    std::string msg = RecordedErrorText();
    ClearErrorState();
    ShowError(msg, false);
    std::fflush(stdout);
    return 1;
  }

  // The room of the command holds just the temporary instance.
  RunningRoom room(game);
  RunningRoom::LastInstanceId() = kFirstInstanceId;
  CInstance* self = room.AddInstance(-1, 0, 0);
  Runtime().room = &room;
  SetInstanceWorld(&room);
  RValue result;
  RunAndReport(self, self, &code, result);
  SetInstanceWorld(nullptr);
  Runtime().room = nullptr;
  std::fflush(stdout);
  return ShownErrorCount() > 0 || IsAborting() ? 1 : 0;
}

void RunJobAt(void* p) {
  Job* job = static_cast<Job*>(p);
  job->status = RunJob(*job);
}

bool ParseSeed(const char* s, uint32_t& seed) {
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (!end || *end || end == s) return false;
  seed = uint32_t(uint64_t(v));
  return true;
}

}  // namespace

int RunScriptCommand(const std::vector<std::string>& args) {
  Job job;
  bool has_seed = false;
  uint32_t seed = 0;
  ScriptSettings& st = GetScriptSettings();
  std::vector<std::string> files;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--seed") {
      if (i + 1 >= args.size() || !ParseSeed(args[i + 1].c_str(), seed)) {
        std::fprintf(stderr, "kvrun: --seed needs a whole number\n\n%s", kUsage);
        return 2;
      }
      has_seed = true;
      ++i;
    } else if (a == "--uninitialised-as-zero") {
      st.uninitialised_as_zero = true;
    } else if (a == "--abort-on-all-errors") {
      st.abort_on_all_errors = true;
    } else if (a == "--log-errors") {
      st.write_errors_to_log = true;
    } else if (a == "--no-display-errors") {
      st.display_errors = false;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "kvrun: unknown option %s\n\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "kvrun: --script needs a code file\n\n%s", kUsage);
    return 2;
  }
  platform::SetHeadless(true);
  // Secure mode holds for code texts exactly as for games: decided once, from the registry.
  SecureModeFlag() = platform::ReadSecureModeFromRegistry();
  job.main_file = files[0];
  job.script_files.assign(files.begin() + 1, files.end());
  if (has_seed) {
    Random().seed = seed;
  } else {
    Random().SeedFromClock();
  }

  // Deep recursion in game code needs more stack than the process has: run on a large
  // stack of its own (on this thread: starting a thread for it cost a tenth of a short
  // run), and let the interpreter use nearly all of it.
  const size_t kStack = size_t(512) << 20;
  SetExecutionStackBudget(kStack - (size_t(8) << 20));
  if (!platform::RunOnOwnStack(kStack, RunJobAt, &job)) {
    SetExecutionStackBudget(0);  // derived from this thread's own limit
    job.status = RunJob(job);
  }
  return job.status;
}

}  // namespace kv
