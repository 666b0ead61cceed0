#include "base/outside.h"
#include "loader/startup.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>

#include <utility>

#include "base/bitmap.h"
#include "base/file_reading.h"
#include "base/random.h"
#include "base/secure_mode.h"
#include "files/file_functions.h"
#include "graphics/draw_context.h"
#include "platform/image_files.h"
#include "platform/image_formats.h"
#include "graphics/text.h"
#include "graphics/textures.h"
#include "loader/desktop_entry.h"
#include "loader/exe_icon.h"
#include "loader/game_info_listing.h"
#include "loader/game_loader.h"
#include "loader/included_files.h"
#include "loader/temp_folder.h"
#include "platform/cd_drive.h"
#include "platform/event_pump.h"
#include "platform/forms/load_window.h"
#include "platform/message_box.h"
#include "platform/joystick.h"
#include "platform/path_service.h"
#include "platform/registry_store.h"
#include "platform/signals.h"
#include "platform/sound_device.h"
#include "platform/window.h"
#include "resources/data_file.h"
#include "resources/font.h"
#include "resources/game_data.h"
#include "runtime/game_loop.h"
#include "runtime/input.h"
#include "runtime/pad_keys.h"
#include "runtime/prepare.h"
#include "runtime/room_drawing.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "runtime/window_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/settings.h"
#include "sound/mci.h"
#include "sound/sound_system.h"
#include "base/config_file.h"
#include "extensions/external_functions.h"
#include "extensions/package_setup.h"
#include "dialogs/debug.h"
#include "dialogs/dialogs.h"
#include "script/general_functions.h"

namespace kv {
namespace {

// A whole number in decimal digits with an optional sign, within [lo, hi]; anything else,
// a number out of that range included, is refused rather than clamped.
bool ParseInt(const std::string& s, int64_t& out, int64_t lo = INT64_MIN, int64_t hi = INT64_MAX) {
  int64_t v = 0;
  const char* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  auto r = std::from_chars(begin, s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi)
    return false;
  out = v;
  return true;
}

std::string StripExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The window and the drawing device: an offscreen context for headless runs, a window
// otherwise. Without any display the game still runs, unseen, rather than not at all.
bool PrepareGraphics(GameData& game, bool headless, const std::string& caption) {
  const GameSettings& s = game.settings;
  bool offscreen = headless;
  if (!offscreen && !platform::DisplayAvailable()) {
    std::fprintf(stderr, "kvrun: no display found; running without a visible window\n");
    offscreen = true;
  }
  std::string error;
  bool ok = CreateGraphics(offscreen, 640, 480, caption, s.vsync, s.interpolation, &error);
  if (!ok && !offscreen) {
    std::fprintf(stderr, "kvrun: cannot open the game window (%s); running without a visible window\n",
                 error.c_str());
    offscreen = true;
    ok = CreateGraphics(true, 640, 480, caption, s.vsync, s.interpolation, &error);
  }
  if (!ok) {
    std::fprintf(stderr, "kvrun: %s\n", error.c_str());
    return false;
  }
  if (offscreen) platform::SetHeadless(true);
  GraphicsContext& g = Graphics();
  g.window_colour = s.window_colour;
  g.region_scale = s.scaling / 100.0;
  MakeGameTextures(game);
  for (auto& f : game.fonts.items)
    if (f) MakeFontTexture(*f);
  g.device.BeginScene();
  return true;
}

// The loading window from the game's settings; null when it cannot be shown.
std::unique_ptr<platform::LoadWindow> OpenLoadingWindow(const GameData& game) {
  const GameSettings& s = game.settings;
  auto picture = [](const std::shared_ptr<TBitmap32>& b) {
    platform::FormPicture p;
    if (b && !b->Empty()) {
      p.width = b->Width();
      p.height = b->Height();
      p.pixels = b->Pixels();
    }
    return p;
  };
  platform::LoadWindowSetup setup;
  setup.image = picture(s.loading_image);
  setup.transparent = s.transparent_loading_image;
  setup.alpha = s.loading_alpha;
  setup.show_bar = s.show_progress_bar;
  setup.bar_back = picture(s.bar_back_image);
  setup.bar_front = picture(s.bar_front_image);
  setup.scale_front = s.scale_progress_bar;
  setup.show_text = game.debug_mode && s.show_progress_bar;
  return platform::LoadWindow::Open(setup);
}

// Saves the used area of the back buffer as the frame of that step.
// Saves the used area of the back buffer as the frame of that step; false after telling
// why it could not.
bool SaveFrame(int64_t step, const std::string& file) {
  RenderDevice& d = Graphics().device;
  TBitmap32 image;
  d.Flush();
  if (d.HasDevice() && d.CaptureScreen(0, 0, d.UsedWidth(), d.UsedHeight(), &image) &&
      SavePng(image, file))
    return true;
  std::fprintf(stderr, "kvrun: cannot save the frame of step %lld to %s\n",
               static_cast<long long>(step), file.c_str());
  return false;
}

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
    } else if (a == "--desktop-entry") {
      o.desktop_entry = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--steps") {
      if (!value(v)) return false;
      if (!ParseInt(v, o.steps, 0)) {
        error = "--steps needs a whole number of steps from 0 to " + std::to_string(INT64_MAX) +
                ", not '" + v + "'";
        return false;
      }
    } else if (a == "--seed") {
      int64_t s;
      if (!value(v)) return false;
      if (!ParseInt(v, s, INT32_MIN, UINT32_MAX)) {
        error = "--seed needs a whole number from " + std::to_string(INT32_MIN) + " to " +
                std::to_string(UINT32_MAX) + ", not '" + v + "'";
        return false;
      }
      o.has_seed = true;
      o.seed = uint32_t(s);
    } else if (a == "--screenshot") {
      if (!value(v)) return false;
      size_t colon = v.find(':');
      int64_t step;
      if (colon == std::string::npos || !ParseInt(v.substr(0, colon), step, 0) ||
          colon + 1 >= v.size()) {
        error = "--screenshot needs STEP:FILE with a step of 0 or more, not '" + v + "'";
        return false;
      }
      o.screenshots.emplace_back(step, v.substr(colon + 1));
    } else if (a == "--input") {
      if (!value(o.input_file)) return false;
    } else if (a == "--record") {
      if (!value(o.record_file)) return false;
    } else if (a == "--replay") {
      if (!value(o.replay_file)) return false;
    } else if (a == "--audio-out") {
      if (!value(o.audio_out)) return false;
    } else if (a == "--transition-frames") {
      if (!value(o.transition_frames)) return false;
    } else if (a == "--scale" || a == "--filter") {
      if (!value(v)) return false;
      const bool scale = a == "--scale";
      if (std::string why = CheckSetting("display", scale ? "scale" : "filter", v); !why.empty()) {
        error = "--" + why;
        return false;
      }
      (scale ? o.scale : o.filter) = v;
    } else if (a == "--cd-image") {
      if (!value(o.cd_image)) return false;
    } else if (a == "--") {
      // Everything after "--" is the game's own command line.
      o.game_args.assign(args.begin() + long(i) + 1, args.end());
      break;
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
  if (o.desktop_entry && o.game_file.empty()) {
    error = "--desktop-entry needs a game file";
    return false;
  }
  if (!o.replay_file.empty() && (!o.record_file.empty() || !o.input_file.empty())) {
    error = "--replay plays a recording's own input; it goes with neither --record nor --input";
    return false;
  }
  if (!o.audio_out.empty() && !o.headless) {
    error = "--audio-out records the mix of a headless run; add --headless";
    return false;
  }
  return true;
}

namespace {

constexpr const char* kRecordingHeader = "# kvrun recording 1";
int64_t g_steps_done = 0;  // for the step of what is recorded or replayed

// Passes every event on to the game and writes it to the recording, as a line of the
// scripted-input format.
struct RecordingSink final : platform::InputSink {
  platform::InputSink* to = nullptr;
  void KeyDown(int32_t key) override {
    outside::WriteLine("down " + std::to_string(key));
    to->KeyDown(key);
  }
  void KeyUp(int32_t key) override {
    outside::WriteLine("up " + std::to_string(key));
    to->KeyUp(key);
  }
  void Character(uint8_t ch) override {
    outside::WriteLine("char " + std::to_string(ch));
    to->Character(ch);
  }
  void MouseDown(int32_t b) override {
    outside::WriteLine("mousedown " + std::to_string(b));
    to->MouseDown(b);
  }
  void MouseUp(int32_t b) override {
    outside::WriteLine("mouseup " + std::to_string(b));
    to->MouseUp(b);
  }
  void Wheel(bool up) override {
    outside::WriteLine(up ? "wheel up" : "wheel down");
    to->Wheel(up);
  }
  void MouseMoved(int32_t x, int32_t y) override {
    outside::WriteLine("mouse " + std::to_string(x) + " " + std::to_string(y));
    to->MouseMoved(x, y);
  }
  bool CloseButton() override {
    outside::WriteLine("close");
    return to->CloseButton();
  }
  void WindowGeometryChanged() override { to->WindowGeometryChanged(); }
  void WindowExposed() override { to->WindowExposed(); }
  void ToggleFullscreen() override { to->ToggleFullscreen(); }
};

// One run of a game, from the file to the end: each step below is one stage of start-up
// in its fixed order, and a failing stage has shown its message already.
class GameRun {
 public:
  explicit GameRun(RunOptions o) : o_(std::move(o)) {}

  int Run() {
    StartRunner();
    if (!LoadGame()) return 1;
    if (o_.desktop_entry) return MakeDesktopEntry();
    if (o_.info) {
      PrintGameListing(stdout, file_, game_);
      return 0;
    }
    ApplyUserSettings();
    ChooseFilesFolder();
    if (!PrepareGame() || !LoadScriptedInput() || !OpenGraphics()) return 1;
    ConnectMainLoop();
    const int status = PlayGame();
    ShutDown();
    return status;
  }

 private:
  // The runner before any game: headless or not, the title of its message boxes, the
  // game's folder as the working folder, secure mode (decided once, from the registry) and
  // the temporary folder.
  void StartRunner() {
    if (o_.desktop_entry) o_.info = true;  // loaded to be named, never played
    platform::SetHeadless(o_.headless || o_.info);
    file_ = o_.game_file.empty() ? platform::ExecutablePath() : o_.game_file;
    shown_file_ = file_;
    platform::SetApplicationTitle(StripExtension(platform::BaseName(file_)));
    EnterGameFolder();
    SecureModeFlag() = platform::ReadSecureModeFromRegistry();
    if (!o_.info && !GlobalTempFolder().Create()) platform::ShowMessage(kTempFolderFailedMessage);
    platform::InstallSignalHandlers(GlobalTempFolder().Path());
    if (o_.has_seed) Random().seed = o_.seed;
    // Errors of game code go to the error window (headless: standard error), and the
    // message window has its own pictures from the start.
    if (!o_.info) {
      dialogs::InstallErrorWindow();
      dialogs::MakeDefaultPictures();
    }
  }

  // A game finds its files beside it, wherever it was started from: the game file's folder
  // becomes the working folder and the program folder. Files named on the command line
  // keep meaning what they meant where the command was given.
  void EnterGameFolder() {
    if (o_.info) return;
    file_ = platform::AbsolutePath(file_);
    if (!o_.input_file.empty()) o_.input_file = platform::AbsolutePath(o_.input_file);
    if (!o_.record_file.empty()) o_.record_file = platform::AbsolutePath(o_.record_file);
    if (!o_.replay_file.empty()) o_.replay_file = platform::AbsolutePath(o_.replay_file);
    if (!o_.audio_out.empty()) o_.audio_out = platform::AbsolutePath(o_.audio_out);
    if (!o_.transition_frames.empty()) {
      o_.transition_frames = platform::AbsolutePath(o_.transition_frames);
      platform::CreateDirectories(o_.transition_frames);  // a failure shows when a frame is saved
    }
    if (!o_.cd_image.empty()) o_.cd_image = platform::AbsolutePath(o_.cd_image);
    for (auto& shot : o_.screenshots) shot.second = platform::AbsolutePath(shot.second);
    // A folder that cannot be entered leaves the current one (a missing one is no game).
    const std::string folder = platform::DirName(file_);
    if (platform::ChangeDirectory(folder)) game_folder_ = folder;
  }

  // The desktop menu entry: a self-contained game starts itself, any other game file
  // starts with this runner; a Windows executable lends its icon.
  int MakeDesktopEntry() {
    DesktopEntryRequest r;
    r.game_file = platform::AbsolutePath(file_);
    r.game_id = game_.game_id;
    r.name = StripExtension(platform::BaseName(file_));
    std::vector<uint8_t> head(kFirstBlockOffset);
    size_t got = 0;
    if (FILE* f = std::fopen(r.game_file.c_str(), "rb")) {
      got = std::fread(head.data(), 1, head.size(), f);
      std::fclose(f);
    }
    head.resize(got);
    const bool self_contained = got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' &&
                                HasAppendedGame(r.game_file);
    if (!self_contained) r.runner = platform::ExecutablePath();
    TBitmap32 icon;
    const std::vector<uint8_t> ico = IconFromWindowsExecutable(head);
    if (!ico.empty() && DecodeIco(ico.data(), ico.size(), &icon) && !icon.Empty()) r.icon = &icon;
    std::string path, error;
    if (!WriteDesktopEntry(r, &path, &error)) {
      std::fprintf(stderr, "kvrun: cannot write the desktop entry: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
  }

  // The user's configuration for this game: its own sections win over those for all
  // games. Problems of the file are told once and leave their settings at the defaults.
  void ApplyUserSettings() {
    SetUserSettingsGame(game_.game_id);
    ReportUserConfigProblems();
    if (o_.cd_image.empty()) {
      o_.cd_image = ReadUserSetting("sound", "cd_image");
      if (!o_.cd_image.empty()) o_.cd_image = platform::AbsolutePath(o_.cd_image);
    }
    if (const std::string v = ReadUserSetting("sound", "volume"); !v.empty())
      player_volume_ = std::strtol(v.c_str(), nullptr, 10) / 100.0;
    // Pads: more mappings for the pad layer, and keys held by pad controls.
    for (const ConfigEntry& e : UserSettings().Section("pad")) {
      if (strcasecmp(e.key.c_str(), "mappings") != 0) {
        pad_keys_.Bind(e.key, e.value);
        continue;
      }
      const std::string file = platform::AbsolutePath(e.value);
      if (platform::AddPadMappings(file) < 0)
        std::fprintf(stderr, "kvrun: %s:%d: cannot read the pad mappings '%s'\n", UserSettings().file.c_str(),
                     e.line, file.c_str());
    }
    // A replay's pads are those of its recording; a real pad must not add to them.
    if (!o_.replay_file.empty()) platform::ReadRealPads(false);
  }

  // Once a step, after the window's and the script's events: the pads are read, a
  // recording notes what the game's joysticks show, and the key mapper turns held pad
  // controls into keys.
  void ReadPads() {
    platform::UpdatePads();
    if (record_) {
      for (int slot = 0; slot < 2; ++slot) {
        platform::JoystickCaps caps;
        platform::JoystickPosition pos;
        const bool present = platform::QueryJoystickCaps(slot, &caps) && platform::QueryJoystickPosition(slot, &pos);
        RecordedPad& last = recorded_pads_[slot];
        if (present == last.present && (!present || (caps == last.caps && pos == last.pos))) continue;
        last = {present, caps, pos};
        std::string line = "pad " + std::to_string(slot + 1);
        if (!present) {
          outside::WriteLine(line + " none");
          continue;
        }
        line += " state";
        for (uint32_t a : pos.axis) line += " " + std::to_string(a);
        line += " " + std::to_string(pos.buttons) + " " + std::to_string(pos.pov) + " " + std::to_string(caps.axes) +
                " " + std::to_string(caps.buttons) + " " + (caps.has_pov ? "1" : "0");
        if (!caps.name.empty()) line += " " + caps.name;
        outside::WriteLine(line);
      }
    }
    pad_keys_.Update(InputSinkOfRun());
  }

  // How the region fills the window and how it is smoothed: the command line, else the
  // user's configuration, else the game's own scaling; and full screen from the start
  // when the configuration asks for it.
  void ApplyDisplaySettings() {
    GraphicsContext& g = Graphics();
    const std::string scale = !o_.scale.empty() ? o_.scale : ReadUserSetting("display", "scale");
    const std::string filter = !o_.filter.empty() ? o_.filter : ReadUserSetting("display", "filter");
    auto is = [](const std::string& v, const char* name) { return strcasecmp(v.c_str(), name) == 0; };
    g.player_scale = is(scale, "integer")   ? GraphicsContext::kScaleInteger
                     : is(scale, "aspect")  ? GraphicsContext::kScaleAspect
                     : is(scale, "stretch") ? GraphicsContext::kScaleStretch
                                            : GraphicsContext::kScaleGame;
    g.device.SetPresentFilter(is(filter, "nearest") ? 1 : is(filter, "sharp") ? 2 : 0);
    bool full = false;
    if (!o_.headless && ParseYesNo(ReadUserSetting("display", "fullscreen"), &full) && full)
      SetWindowFullscreen(true);
    if (!o_.headless) RememberPlayerWindowSizes(game_.game_id);
  }

  // Saves, F9 screenshots, the error log and exported included files go to the working
  // folder. A game whose own folder cannot be written (a system-wide install, a read-only
  // medium) plays in a folder of its own under the user's data folder instead, and still
  // reads the files it ships beside it from its own folder; program_directory stays the
  // game file's folder.
  void ChooseFilesFolder() {
    if (game_folder_.empty() || platform::FolderWritable(game_folder_)) return;
    const std::string data = platform::UserDataFolder();
    if (data.empty()) return;
    std::string name = StripExtension(platform::BaseName(file_));
    for (char& c : name)
      if (c == '/' || static_cast<unsigned char>(c) < 32) c = '_';
    const std::string folder = data + "/korvane/" + name + "-" + std::to_string(game_.game_id);
    if (!platform::CreateDirectories(folder) || !platform::ChangeDirectory(folder)) {
      std::fprintf(stderr, "kvrun: %s cannot be written, nor %s made; files the game writes will fail\n",
                   game_folder_.c_str(), folder.c_str());
      return;
    }
    platform::SetReadFolder(game_folder_);
    std::fprintf(stderr, "kvrun: %s cannot be written; the game's files go to %s\n", game_folder_.c_str(),
                 folder.c_str());
  }

  void Report(int position, const std::string& text) {
    if (loading_) loading_->Report(position, text);
  }

  // Reads the game file. The loading window shows each step from the settings until
  // preparation ends; headless runs and listings never show it, and without a display it
  // is simply left out.
  bool LoadGame() {
    std::vector<std::string> messages;
    LoadOptions load;
    load.temp_folder = GlobalTempFolder().Path();
    load.progress = [this](int position, const std::string& text) { Report(position, text); };
    if (!o_.info && !o_.headless)
      load.settings_read = [this](const GameData& g) { loading_ = OpenLoadingWindow(g); };
    std::string detail;
    if (!LoadGameFile(file_, game_, messages, load, &detail)) {
      // The last message also names the file and what is wrong with it, on a line of its own.
      for (size_t i = 0; i < messages.size(); ++i)
        platform::ShowMessage(i + 1 == messages.size() && !detail.empty()
                                  ? messages[i] + "\n" + shown_file_ + ": " + detail
                                  : messages[i]);
      return false;
    }
    return true;
  }

  // Preparation, in its fixed order: error settings, the runtime, included files, extension
  // packages, constants, triggers, scripts, time lines and objects.
  bool PrepareGame() {
    ScriptSettings& ss = GetScriptSettings();
    ss.display_errors = game_.settings.display_errors;
    ss.write_errors_to_log = game_.settings.write_errors_to_log;
    ss.abort_on_all_errors = game_.settings.abort_on_all_errors;
    ss.uninitialised_as_zero = game_.settings.uninitialised_as_zero;
    InitRuntime(game_);
    RuntimeState& rt = Runtime();
    rt.options = o_;
    rt.temp_directory = GlobalTempFolder().Path();
    rt.program_directory = game_folder_;

    PrepareIncludedFiles();
    Report(55, "Preparing extension pacakges");
    extensions::ExtractFiles(game_.extensions, GlobalTempFolder().Path());
    if (!extensions::Prepare(game_.extensions, GlobalTempFolder().Path())) return false;
    struct Step {
      int position;
      const char* text;
      bool (*run)(GameData&);
      const char* failure;
    };
    const Step steps[] = {
        {60, "Preparing constants", PrepareConstants, "Failed to define the constants."},
        {61, "Preparing triggers", PrepareTriggers, "Failed to prepare triggers."},
        {62, "Compiling scripts", PrepareScripts, "Failed to compile the scripts."},
        {70, "Compiling time line actions", PrepareTimeLines,
         "Failed to compile the actions in the time lines."},
        {72, "Compiling object actions", PrepareObjects,
         "Failed to compile the actions in the objects."},
    };
    for (const Step& step : steps) {
      Report(step.position, step.text);
      if (!step.run(game_)) {
        platform::ShowMessage(step.failure);
        return false;
      }
    }
    return true;
  }

  // The file functions learn the game's id, command line and included files; the files
  // are exported as their settings say.
  void PrepareIncludedFiles() {
    ctx_.secure_mode = SecureMode();
    ctx_.temp_folder = GlobalTempFolder().Path();
    ctx_.report_error = [](const std::string& m) { ReportRuntimeError(m, false); };
    SetRegistryGameId(game_.game_id);
    SetProgramParameters(file_, o_.game_args);
    IncludedFileOps ops;
    ops.export_by_settings = [ctx = ctx_](CDataFile& f) { return ExportIncludedFile(f, ctx); };
    ops.export_to = [](CDataFile& f, const std::string& path) { return ExportIncludedFileTo(f, path); };
    ops.discard = [](CDataFile& f) { DiscardIncludedFile(f); };
    SetIncludedFiles(&game_.included_files, ops);
    Report(50, "Extracting included files");
    for (auto& f : game_.included_files) ExportIncludedFile(*f, ctx_);
  }

  bool LoadScriptedInput() {
    outside::SetStepSource([] { return g_steps_done + 1; });
    if (!o_.replay_file.empty()) return LoadReplay();
    if (!o_.record_file.empty() && !StartRecording()) return false;
    if (o_.input_file.empty()) return true;
    std::string error;
    if (scripted_.Load(o_.input_file, error)) return true;
    platform::ShowMessage(error);
    return false;
  }

  // The game as a recording names it: its id, and the size and checksum of its file.
  std::string GameIdentity() const {
    uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
    if (FILE* f = std::fopen(file_.c_str(), "rb")) {
      std::vector<unsigned char> buf(1 << 20);
      while (size_t n = std::fread(buf.data(), 1, buf.size(), f)) {
        crc = crc32(crc, buf.data(), uInt(n));
        size += n;
      }
      std::fclose(f);
    }
    char text[96];
    std::snprintf(text, sizeof text, "game %d %llu %08lx", int(game_.game_id), static_cast<unsigned long long>(size),
                  static_cast<unsigned long>(crc));
    return text;
  }

  // A recording starts with what it was made of; every input event, window answer and
  // reading from outside follows with its step (the format of --input, plus readings).
  bool StartRecording() {
    record_ = std::fopen(o_.record_file.c_str(), "w");
    if (!record_) {
      platform::ShowMessage("kvrun: cannot write the recording " + o_.record_file + ": " + std::strerror(errno));
      return false;
    }
    std::fprintf(record_, "%s\n%s\n", kRecordingHeader, GameIdentity().c_str());
    if (o_.has_seed) std::fprintf(record_, "seed %u\n", o_.seed);
    outside::StartRecording(record_);
    return true;
  }

  void StopRecording() {
    if (!record_) return;
    outside::StartRecording(nullptr);
    std::fprintf(record_, "# ended after %lld steps\n", static_cast<long long>(steps_done_));
    if (std::fclose(record_) != 0)
      std::fprintf(stderr, "kvrun: the recording %s could not be completed\n", o_.record_file.c_str());
    record_ = nullptr;
  }

  // A replay refuses to start on another game or a damaged file; its input lines go to
  // the scripted input, its readings wait for the game to ask for them.
  bool LoadReplay() {
    const std::string& name = o_.replay_file;
    std::string text, error;
    if (!ReadRegularFile(name, text, &error, uint64_t(1) << 30)) {
      platform::ShowMessage("kvrun: cannot read the recording " + name + ": " + error);
      return false;
    }
    std::istringstream in(text);
    std::string line, input;
    std::map<char, std::deque<outside::RecordedValue>> readings;
    int number = 0;
    auto fail = [&](const std::string& why) {
      platform::ShowMessage("kvrun: " + name + ":" + std::to_string(number) + ": " + why);
      return false;
    };
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (number == 1) {
        if (line != kRecordingHeader) return fail("not a recording of kvrun");
        input += "\n";
        continue;
      }
      if (number == 2) {
        const std::string identity = GameIdentity();
        if (line != identity) return fail("recorded with another game (" + line + "; this is " + identity + ")");
        input += "\n";
        continue;
      }
      std::istringstream words(line);
      std::string first, second;
      words >> first >> second;
      if (first == "seed") {
        int64_t seed;
        if (!ParseInt(second, seed, 0, UINT32_MAX)) return fail("a seed is a whole number, not '" + second + "'");
        o_.has_seed = true;
        o_.seed = uint32_t(seed);
        Runtime().options.has_seed = true;
        Runtime().options.seed = uint32_t(seed);
        input += "\n";
        continue;
      }
      if (second == "reading") {
        std::string kind, value;
        words >> kind >> value;
        int64_t step;
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (!ParseInt(first, step, 1) || kind.size() != 1 || value.empty() || *end != '\0')
          return fail("a reading is STEP reading KIND VALUE");
        readings[kind[0]].push_back({step, v});
        input += "\n";
        continue;
      }
      input += line + "\n";
    }
    if (number < 2) return fail("not a recording of kvrun");
    if (!scripted_.Parse(input, error)) {
      platform::ShowMessage("kvrun: " + name + ": " + error);
      return false;
    }
    outside::StartReplay(std::move(readings));
    return true;
  }

  // The sound system on the main window (headless: mixed in step time), the global volume
  // at 1 and the preloaded sounds, with their progress on the loading bar.
  void PrepareSounds() {
    Report(80, "Preparing sounds");
    platform::SetCdImage(o_.cd_image);
    sound::SoundSetup setup;
    setup.headless = o_.headless;
    setup.record_file = o_.audio_out;
    setup.temp_folder = GlobalTempFolder().Path();
    sound::SetSoundTable(&game_.sounds);
    sound::Initialise(setup);
    sound_open_ = true;
    sound::SetGlobalVolume(1.0);
    platform::SetPlayerVolume(player_volume_);
    sound::PrepareAll([this](size_t done, size_t total) {
      Report(80 + int(9 * done / std::max<size_t>(total, 1)), "Preparing sounds");
    });
  }

  void CloseSounds() {
    if (!sound_open_) return;
    sound::MciCloseAll();
    sound::ShutDown();
    sound::SetSoundTable(nullptr);
    sound_open_ = false;
  }

  // Sounds, then the window and the render device; the loading window closes after them.
  bool OpenGraphics() {
    PrepareSounds();
    Report(90, "Preparing graphics");
    graphics_open_ = true;
    if (!PrepareGraphics(game_, o_.headless, platform::ApplicationTitle())) {
      CloseSounds();
      platform::ShowMessage(
          "Failed to initialize drawing surfaces. Please check that your graphics card meets the "
          "minimum requirements and that your drivers are up-to-date. If your graphics card has "
          "little memory, try switching your computer to a lower resolution.");
      return false;
    }
    ApplyDisplaySettings();
    Report(100, "Ready");
    // Debug mode: the debug window beside the game, with the messages of
    // show_debug_message (which also keep going to standard output).
    if (game_.debug_mode && !o_.headless) {
      dialogs::OpenDebugWindow();
      SetDebugMessageHook([](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        dialogs::DebugMessage(line);
      });
    }
    if (loading_) {
      // Closing the window frees its pictures; the settings' copies are not needed again.
      loading_.reset();
      game_.settings.loading_image.reset();
      game_.settings.bar_back_image.reset();
      game_.settings.bar_front_image.reset();
      if (Graphics().window) Graphics().window->MakeCurrent();
    }
    return true;
  }

  // Screenshots are taken once the frame of their step is finished; step 0 is the frame
  // the first room's start drew.
  void Shoot(int64_t step) {
    for (const auto& [n, file] : o_.screenshots)
      if (n == step && !SaveFrame(n, file)) failed_requests_ = true;
  }

  // The main loop reaches the window through these hooks, and window events reach the
  // game's input handlers.
  void ConnectMainLoop() {
    InstallDrawHooks();
    LoopHooks& hooks = GameLoopHooks();
    hooks.present = [] { PresentFrame(); };
    if (!o_.transition_frames.empty()) {
      // Frames are numbered across the run: transition-0001.png, transition-0002.png, ...
      hooks.transition_frame = [this] {
        char name[32];
        std::snprintf(name, sizeof name, "/transition-%04d.png", ++transition_frames_saved_);
        if (!SaveFrame(steps_done_, o_.transition_frames + name)) failed_requests_ = true;
      };
    }
    hooks.set_caption = [](const std::string& c) { SetWindowCaption(c); };
    hooks.process_messages = [this] {
      g_steps_done = ++steps_done_;
      AdvanceSoundTime();
      Shoot(steps_done_);
      if (!platform::PumpWindowEvents()) Runtime().running = false;
      scripted_.DeliverBefore(steps_done_ + 1, &InputSinkOfRun());
      ReadPads();
      if (dialogs::DebugWindowOpen()) dialogs::DebugUpdate();
      dialogs::TickWindows();
    };
    ResetInput();
    platform::SetInputSink(&InputSinkOfRun());
  }

  // Where window and scripted events go: the game, through the recorder when recording.
  platform::InputSink& InputSinkOfRun() {
    if (!record_) return GameInputSink();
    recorder_.to = &GameInputSink();
    return recorder_;
  }

  // Sound time follows the steps: a headless run mixes one step of room time per step, so a
  // recording is the same on every run; a visible one follows the clock.
  void AdvanceSoundTime() {
    const auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - last_step_).count();
    last_step_ = now;
    if (o_.headless) {
      const RuntimeState& rt = Runtime();
      seconds = 1.0 / double(rt.room && rt.room->room.speed > 0 ? rt.room->room.speed : 30);
    }
    sound::Advance(std::min(outside::Read('s', seconds), 1.0));
  }

  // One pass of the main loop for the debug window's Step: a step, its frame, a pending
  // room change, and the window's own events.
  static void SingleStep() {
    RunStep();
    if (!Runtime().RoomChangePending() && Runtime().automatic_draw && GameLoopHooks().present)
      GameLoopHooks().present();
    HandlePendingRoomChange();
    if (GameLoopHooks().process_messages) GameLoopHooks().process_messages();
  }

  int PlayGame() {
    extensions::CallInitialisation(game_.extensions);
    if (StartGame()) {
      Shoot(0);
      scripted_.DeliverBefore(1, &InputSinkOfRun());
      ReadPads();
      RunMainLoop();
      // Paused from the debug window: the window runs until the game goes on or ends.
      while (Runtime().running && Runtime().paused && dialogs::DebugWindowOpen()) {
        if (!dialogs::DebugWhilePaused(&SingleStep)) break;
        if (!Runtime().paused) RunMainLoop();
      }
    }
    for (const auto& [n, file] : o_.screenshots)
      if (n > steps_done_) {
        std::fprintf(stderr, "kvrun: no frame for step %lld: the game ended after %lld steps\n",
                     static_cast<long long>(n), static_cast<long long>(steps_done_));
        failed_requests_ = true;
      }
    // A screenshot asked for and not saved fails the run, so scripts notice; so does a
    // replay that stopped following its recording.
    if (outside::Replaying() && outside::Diverged()) failed_requests_ = true;
    return IsAborting() || failed_requests_ ? 1 : 0;
  }

  void ShutDown() {
    platform::SetInputSink(nullptr);
    StopRecording();
    outside::Stop();
    GameLoopHooks() = LoopHooks{};
    EndGame();
    extensions::CallFinalisation(game_.extensions);
    extensions::Reset();
    dialogs::CloseDebugWindow();
    dialogs::CloseWindows();
    SetDebugMessageHook(nullptr);
    CloseSounds();
    ResetFileFunctions();
    for (auto& f : game_.included_files) RemoveIncludedFile(*f, ctx_);
    external::FreeAll();  // native libraries the game loaded
    std::fflush(stdout);
  }

 public:
  // However the run ends: the input sink, the window and the device, the temporary folder.
  ~GameRun() {
    platform::SetInputSink(nullptr);
    StopRecording();
    outside::Stop();
    CloseSounds();
    if (graphics_open_) ReleaseGraphics();
    GlobalTempFolder().Remove();
  }

 private:
  RunOptions o_;
  std::string file_;        // the game file, absolute once the game's folder is entered
  std::string shown_file_;  // as the command line named it
  std::string game_folder_;
  double player_volume_ = 1.0;
  GameData game_;
  std::unique_ptr<platform::LoadWindow> loading_;
  IncludedFileContext ctx_;
  ScriptedInput scripted_;
  std::FILE* record_ = nullptr;
  RecordingSink recorder_;
  PadKeyMapper pad_keys_;
  struct RecordedPad {
    bool present = false;
    platform::JoystickCaps caps;
    platform::JoystickPosition pos;
  };
  RecordedPad recorded_pads_[2];
  bool graphics_open_ = false;
  bool sound_open_ = false;
  std::chrono::steady_clock::time_point last_step_ = std::chrono::steady_clock::now();
  bool failed_requests_ = false;
  int64_t steps_done_ = 0;
  int transition_frames_saved_ = 0;
};

}  // namespace

int RunGameCommand(const RunOptions& o) {
  GameRun run(o);
  const int status = run.Run();
  return IsAborting() ? 1 : status;
}

}  // namespace kv
