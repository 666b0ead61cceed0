// The general functions of game code that talk to the system (program priority, the
// application title, the clipboard), and the one registration of the whole group.
#include "script/functions_general.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "script/function_table.h"
#include "script/host.h"
#include "script/functions_internal.h"

namespace kv {

namespace {

// ---- program priority ----

// Linux has one scheduling weight per thread, its nice value (-20 highest .. 19 lowest).
// The priority class applies to every thread of the runner, the thread priority to the
// calling (main) thread on top of it. Raising the priority needs the right to do so; a
// refusal leaves the priority as it was, as Windows does for a class it does not grant.
struct Priority {
  int process_nice;
  int thread_nice;
};

Priority PriorityOf(int64_t p) {
  switch (p) {
    case -3: return {19, 19};    // idle class, idle thread
    case -2: return {0, 10};     // normal class, lowest thread
    case -1: return {0, 5};      // normal class, below normal thread
    case 1: return {0, -5};      // normal class, above normal thread
    case 2: return {-10, -15};   // high class, highest thread
    case 3: return {-20, -20};   // real-time class, time-critical thread
    default: return {0, 0};      // normal class, normal thread
  }
}

void SetEveryThreadNice(int nice) {
  DIR* d = opendir("/proc/self/task");
  if (!d) {
    setpriority(PRIO_PROCESS, 0, nice);
    return;
  }
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long tid = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == 0 && tid > 0) setpriority(PRIO_PROCESS, id_t(tid), nice);
  }
  closedir(d);
}

KV_FUNCTION(FnSetProgramPriority) {
  Priority pr = PriorityOf(WholeArg(args[0]));
  SetEveryThreadNice(pr.process_nice);
  setpriority(PRIO_PROCESS, id_t(gettid()), pr.thread_nice);
}

KV_FUNCTION(FnSetApplicationTitle) {
  if (args[0].IsString()) Host().set_application_title(args[0].String());
}

// ---- clipboard ----

KV_FUNCTION(FnClipboardHasText) { result.SetReal(Host().clipboard_has_text() ? 1.0 : 0.0); }

KV_FUNCTION(FnClipboardSetText) { Host().clipboard_set_text(args[0].String()); }

KV_FUNCTION(FnClipboardGetText) { result.SetString(Host().clipboard_get_text()); }

}  // namespace

KV_REGISTRATION void RegisterSystemFunctions() {
  AddFunction("set_program_priority", FnSetProgramPriority, 1);
  AddFunction("set_application_title", FnSetApplicationTitle, 1);
}

KV_REGISTRATION void RegisterGeneralFunctions() {
  if (FunctionTable::Find("random_get_seed") >= 0) return;
  RegisterScriptFunctions();  // is_real, is_string, real, string, show_debug_message
  // In the order of the function table: the math and string group, then the general
  // group (its event functions belong to the runtime, its external calls to extensions).
  RegisterMathFunctions();
  RegisterStringFunctions();
  RegisterPointFunctions();
  RegisterExecuteFunctions();
  RegisterSystemFunctions();
  RegisterVariableFunctions();
  AddFunction("clipboard_has_text", FnClipboardHasText, 0);
  AddFunction("clipboard_set_text", FnClipboardSetText, 1);
  AddFunction("clipboard_get_text", FnClipboardGetText, 0);
  RegisterDateFunctions();
}

}  // namespace kv
