#include "loader/startup.h"

#include <cstdio>
#include <cstdlib>

#include "loader/game_info_listing.h"
#include "loader/game_loader.h"
#include "loader/included_files.h"
#include "loader/random.h"
#include "loader/temp_folder.h"
#include "platform/message_box.h"
#include "platform/path_service.h"
#include "resources/data_file.h"
#include "resources/game_data.h"
#include "runtime/game_loop.h"
#include "runtime/prepare.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/settings.h"

namespace kv {
namespace {

bool ParseInt(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  out = v;
  return true;
}

std::string StripExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Removes the temporary folder however the run ends.
struct TempFolderGuard {
  ~TempFolderGuard() { GlobalTempFolder().Remove(); }
};

}  // namespace

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--info") {
      o.info = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--steps") {
      if (!value(v)) return false;
      if (!ParseInt(v, o.steps) || o.steps < 0) {
        error = "--steps needs a whole number of steps, not '" + v + "'";
        return false;
      }
    } else if (a == "--seed") {
      int64_t s;
      if (!value(v)) return false;
      if (!ParseInt(v, s)) {
        error = "--seed needs a whole number, not '" + v + "'";
        return false;
      }
      o.has_seed = true;
      o.seed = uint32_t(s);
    } else if (a == "--screenshot") {
      if (!value(v)) return false;
      size_t colon = v.find(':');
      int64_t step;
      if (colon == std::string::npos || !ParseInt(v.substr(0, colon), step) ||
          colon + 1 >= v.size()) {
        error = "--screenshot needs STEP:FILE, not '" + v + "'";
        return false;
      }
      o.screenshots.emplace_back(step, v.substr(colon + 1));
    } else if (a == "--input") {
      if (!value(o.input_file)) return false;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      error = "unknown option " + a;
      return false;
    } else if (o.game_file.empty()) {
      o.game_file = a;
    } else {
      error = "more than one game file given";
      return false;
    }
  }
  if (o.info && o.game_file.empty()) {
    error = "--info needs a game file";
    return false;
  }
  return true;
}

int RunGameCommand(const RunOptions& o) {
  platform::SetHeadless(o.headless || o.info);
  std::string file = o.game_file.empty() ? platform::ExecutablePath() : o.game_file;
  platform::SetApplicationTitle(StripExtension(platform::BaseName(file)));

  TempFolderGuard temp_guard;
  if (!o.info && !GlobalTempFolder().Create()) platform::ShowMessage(kTempFolderFailedMessage);
  if (o.has_seed) Random().seed = o.seed;

  GameData game;
  std::vector<std::string> messages;
  LoadOptions load;
  load.temp_folder = GlobalTempFolder().Path();
  if (!LoadGameFile(file, game, messages, load)) {
    for (const auto& m : messages) platform::ShowMessage(m);
    return 1;
  }
  if (o.info) {
    PrintGameListing(stdout, file, game);
    return 0;
  }

  // Preparation, in its fixed order; a failing step shows its message and ends the run.
  ScriptSettings& ss = GetScriptSettings();
  ss.display_errors = game.settings.display_errors;
  ss.write_errors_to_log = game.settings.write_errors_to_log;
  ss.abort_on_all_errors = game.settings.abort_on_all_errors;
  ss.uninitialised_as_zero = game.settings.uninitialised_as_zero;
  SetMessageBoxHook([](const std::string& text) { platform::ShowMessage(text); });
  RegisterRuntimeTables();
  InitRuntime(game);
  RuntimeState& rt = Runtime();
  rt.headless = o.headless;
  rt.temp_directory = GlobalTempFolder().Path();
  rt.max_steps = o.steps;
  SetFixedSeed(o.has_seed, o.seed);

  IncludedFileContext ctx;
  ctx.temp_folder = GlobalTempFolder().Path();
  ctx.report_error = [](const std::string& m) { ReportRuntimeError(m, false); };
  for (auto& f : game.included_files) ExportIncludedFile(*f, ctx);
  struct Step {
    bool (*run)(GameData&);
    const char* failure;
  };
  const Step steps[] = {
      {PrepareConstants, "Failed to define the constants."},
      {PrepareTriggers, "Failed to prepare triggers."},
      {PrepareScripts, "Failed to compile the scripts."},
      {PrepareTimeLines, "Failed to compile the actions in the time lines."},
      {PrepareObjects, "Failed to compile the actions in the objects."},
  };
  for (const Step& step : steps) {
    if (!step.run(game)) {
      platform::ShowMessage(step.failure);
      return 1;
    }
  }

  int status = 0;
  if (StartGame()) RunMainLoop();
  if (IsAborting()) status = 1;
  EndGame();
  for (auto& f : game.included_files) RemoveIncludedFile(*f, ctx);
  std::fflush(stdout);
  return IsAborting() ? 1 : status;
}

}  // namespace kv
