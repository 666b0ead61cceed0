#include "builtins.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "datastructs/ds_functions.h"
#include "dialogs/dialogs.h"
#include "files/file_functions.h"
#include "graphics/draw_functions.h"
#include "graphics/surfaces.h"
#include "graphics/d3d.h"
#include "extensions/external_functions.h"
#include "multiplayer/mplay_functions.h"
#include "graphics/text.h"
#include "motionplanning/motion_planning.h"
#include "particles/effects.h"
#include "runtime/action_functions.h"
#include "runtime/transitions.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/path_service.h"
#include "runtime/builtin_variables.h"
#include "runtime/collision.h"
#include "runtime/input.h"
#include "runtime/instance_functions.h"
#include "runtime/movement_functions.h"
#include "runtime/path_following.h"
#include "runtime/resource_functions.h"
#include "runtime/room_drawing.h"
#include "runtime/saved_game.h"
#include "script/function_table.h"
#include "script/functions_general.h"
#include "script/host.h"
#include "script/value.h"
#include "script/variables.h"
#include "sound/sound_functions.h"

namespace kv {

namespace {

// Every library, in the order of the function table (a function's id is its position).
// A new library joins the game runs and `--script` alike by being listed here.
using Registration = void (*)();
constexpr Registration kLibraries[] = {
    // script language: variables first, since the built-in variable ids are fixed
    RegisterBuiltinVariables,
    RegisterScriptFunctions,
    RegisterGeneralFunctions,
    // runtime
    RegisterInstanceFunctions,
    RegisterCollisionFunctions,
    RegisterMovementFunctions,
    // graphics
    RegisterDrawFunctions,
    RegisterTextFunctions,
    RegisterSurfaceFunctions,
    RegisterTileFunctions,
    // input, window and display; messages, queries and high scores
    RegisterInputFunctions,
    RegisterDialogFunctions,
    RegisterHighscoreFunctions,
    RegisterSplashFunctions,
    // paths, saved games
    RegisterPathFunctions,
    // resources: sprites, backgrounds, scripts, time lines, objects, rooms
    RegisterImageResourceFunctions,
    RegisterGameResourceFunctions,
    RegisterSoundResourceFunctions,
    RegisterSavedGameFunctions,
    // motion planning, data structures, files and system
    RegisterMotionPlanningFunctions,
    RegisterParticleFunctions,
    RegisterDataStructureFunctions,
    // sound and CD
    RegisterSoundFunctions,
    RegisterFileFunctions,
    // drag-and-drop actions, which forward to the libraries above
    RegisterActionFunctions,
    // room transitions
    RegisterTransitionFunctions,
    // 3D drawing and models
    RegisterD3DFunctions,
    // functions of native libraries
    RegisterExternalFunctions,
    // multiplayer sessions
    RegisterMultiplayerFunctions,
};

void InstallPlatformServices() {
  ScriptHost host;
  host.resolve_path = [](const std::string& name) { return platform::ResolvePath(name); };
  host.file_exists = [](const std::string& path) { return platform::FileExists(path); };
  host.show_message = [](const std::string& text) { platform::ShowMessage(text); };
  host.set_application_title = [](const std::string& t) { platform::SetApplicationTitle(t); };
  host.clipboard_has_text = [] { return platform::ClipboardHasText(); };
  host.clipboard_get_text = [] { return platform::ClipboardText(); };
  host.clipboard_set_text = [](const std::string& text) { platform::SetClipboardText(text); };
  SetScriptHost(&host);
}

// The shortest text that reads back as the same real, whatever the process locale.
std::string ShortestReal(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Names in byte order, each once (the first entry of a name is the one code reaches).
template <class Entry>
void PrintSorted(std::vector<std::pair<std::string_view, Entry>>& rows, std::FILE* out,
                 void (*print)(std::FILE*, std::string_view, const Entry&)) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].first != rows[i - 1].first) print(out, rows[i].first, rows[i].second);
}

}  // namespace

KV_REGISTRATION void RegisterBuiltins() {
  static bool done = false;
  if (done) return;
  done = true;
  ConstantTable::AddBuiltinConstants();
  for (Registration r : kLibraries) r();
  InstallPlatformServices();
}

bool ListBuiltins(const std::string& kind, std::FILE* out) {
  RegisterBuiltins();
  if (kind == "functions") {
    std::vector<std::pair<std::string_view, int32_t>> rows;
    for (int32_t i = 0; i < FunctionTable::Count(); ++i)
      rows.emplace_back(FunctionTable::Get(i).name, FunctionTable::Get(i).argc);
    PrintSorted<int32_t>(rows, out, [](std::FILE* f, std::string_view name, const int32_t& argc) {
      if (argc < 0)
        std::fprintf(f, "%.*s any\n", int(name.size()), name.data());
      else
        std::fprintf(f, "%.*s %d\n", int(name.size()), name.data(), int(argc));
    });
    return true;
  }
  if (kind == "variables") {
    std::vector<std::pair<std::string_view, bool>> rows;
    for (int32_t i = 0; i < BuiltinVariableTable::Count(); ++i) {
      const BuiltinVariable& v = BuiltinVariableTable::Get(i);
      rows.emplace_back(v.name, v.set != nullptr);
    }
    PrintSorted<bool>(rows, out, [](std::FILE* f, std::string_view name, const bool& writable) {
      std::fprintf(f, "%.*s %s\n", int(name.size()), name.data(),
                   writable ? "read-write" : "read-only");
    });
    return true;
  }
  if (kind == "constants") {
    // The newest constant of a name is the one code sees.
    std::vector<std::pair<std::string_view, const RValue*>> rows;
    for (int32_t i = ConstantTable::Count() - 1; i >= 0; --i)
      rows.emplace_back(ConstantTable::Get(i).first, &ConstantTable::Get(i).second);
    PrintSorted<const RValue*>(rows, out,
                               [](std::FILE* f, std::string_view name, const RValue* const& v) {
                                 std::string text = v->IsReal() ? ShortestReal(v->Real())
                                                                : "\"" + v->String() + "\"";
                                 std::fprintf(f, "%.*s %s\n", int(name.size()), name.data(),
                                              text.c_str());
                               });
    return true;
  }
  return false;
}

}  // namespace kv
