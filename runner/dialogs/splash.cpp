// Splash screens: the settings and the splash_ and show_ functions. Pictures and text
// documents show in a window of their own; web pages open in the desktop's browser.
// Headless runs show nothing: a splash counts as ended at once, and its file and settings
// are told on standard error.
#include <cstdio>
#include <memory>
#include <string>

#include "base/bitmap.h"
#include "base/stream.h"
#include "base/windows_path.h"
#include "dialogs/dialogs.h"
#include "dialogs/rtf.h"
#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "platform/image_files.h"
#include "graphics/text.h"
#include "platform/event_pump.h"
#include "platform/video_file.h"
#include "runtime/runtime_state.h"
#include <chrono>
#include <thread>
#include "platform/audio_decoders.h"
#include "platform/forms/splash_form.h"
#include "platform/sound_device.h"
#include "platform/path_service.h"
#include "platform/process.h"
#include "runtime/input.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

// Short names for the argument converters that the handlers below use.
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;

// Matches the signature AddFunction takes. UNUSED_ARGS silences unused-parameter warnings in
// handlers that ignore some arguments.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// The splash settings. Each splash_set_* and show_* handler writes them, and they persist across
// every later show.
struct SplashSettings {
  std::string caption;
  bool fullscreen = false;
  int32_t width = 640, height = 480, left = -1, top = -1;
  bool adapt = true, border = true, top_most = true;
  int32_t colour = 0;
  bool main = true;
  double scale = -1;
  bool cursor = true, interrupt = true, stop_key = true, stop_mouse = true, close_button = true;
};
// One static instance, created on first use and shared by all handlers and Show functions.
SplashSettings& S() {
  static SplashSettings s;
  return s;
}

// Splash flags are true when the argument, rounded, is at least 1.
bool On(const RValue& v) { return I(v) >= 1; }

// Copies the settings into a form request. The caption goes from Windows-1252 to UTF-8, and a
// delay below 1 becomes 0.
platform::SplashFormRequest Request(int32_t delay) {
  const SplashSettings& s = S();
  platform::SplashFormRequest req;
  req.caption = Cp1252ToUtf8(s.caption);
  req.fullscreen = s.fullscreen;
  req.border = s.border;
  req.adapt = s.adapt;
  req.cursor = s.cursor;
  req.stop_key = s.stop_key;
  req.stop_mouse = s.stop_mouse;
  req.close_button = s.close_button;
  req.left = s.left, req.top = s.top, req.width = s.width, req.height = s.height;
  const uint32_t c = uint32_t(s.colour);
  // Swaps the lowest and third bytes and drops the top byte; for example, 0x0000FF becomes
  // 0xFF0000.
  req.colour = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
  req.scale = s.scale;
  req.delay_ms = delay > 0 ? delay : 0;
  req.top_most = s.top_most;
  return req;
}

// A splash in its own window that lets the game go on (interrupt off), ticked between
// steps until it ends.
std::unique_ptr<platform::SplashSession>& Running() {
  // Holds at most one session. Assigning a new one destroys the previous session.
  static std::unique_ptr<platform::SplashSession> running;
  return running;
}

// Shows the splash in its own window: held (the game waits) or running beside the game.
bool ShowOwnWindow(const platform::SplashFormRequest& req) {
  // With interrupt on, the form's own result is returned. Otherwise the session is kept for
  // TickWindows to advance.
  if (S().interrupt) return platform::ShowSplashForm(req);
  Running() = platform::SplashSession::Open(req);
  // Only a video counts as failing. A null session without a video still returns true, while a
  // failed video returns false, which ShowVideo reports.
  return Running() != nullptr || req.video.empty();
}

// A splash inside the game window (the main setting): drawn by the render device over
// the game's picture, with the game's step held until it ends. The game window takes the
// splash colour meanwhile.
struct InGame {
  // Borrowed pointers; callers set one of picture, document or video. ShowInGame checks picture
  // before video.
  const TBitmap32* picture = nullptr;
  const platform::RichDocument* document = nullptr;
  platform::VideoFile* video = nullptr;
  bool loop = false;
  // Milliseconds; 0 or less means no time limit.
  int32_t delay = 0;
};

// The splash shows inside the game window only when main is on, fullscreen is off and graphics are
// ready; otherwise it gets a window of its own.
bool InGameWindow() { return S().main && !S().fullscreen && Graphics().Ready(); }

// The colour and stop rules, kept apart from the settings so that ShowDocumentInGameWindow can
// pass its own.
struct InGameLook {
  int32_t colour;
  bool stop_key, stop_mouse;
  double scale;
};

// Runs a blocking loop that pumps events, advances the video, checks the end conditions and
// redraws about every 10 ms. After the loop it restores the draw font, frees the texture, closes
// the sound and restores the window colour.
void ShowInGame(const InGame& what, const InGameLook& look) {
  GraphicsContext& g = Graphics();
  RenderDevice& d = g.device;
  // The window size is taken once; the whole splash draws at that size.
  const int w = d.UsedWidth(), h = d.UsedHeight();
  const int32_t saved_colour = g.window_colour;
  g.window_colour = look.colour;
  std::vector<uint32_t> frame;
  double frame_time = 0;
  int tex = -1, nat_w = 0, nat_h = 0;
  TBitmap32 frame_bitmap;
  if (what.picture) {
    tex = d.CreateImageTexture(*what.picture);
    nat_w = what.picture->Width(), nat_h = what.picture->Height();
  } else if (what.video && what.video->NextFrame(&frame, &frame_time)) {
    nat_w = what.video->Width(), nat_h = what.video->Height();
    frame_bitmap.SetSize(nat_w, nat_h);
    std::copy(frame.begin(), frame.end(), frame_bitmap.Pixels());
    tex = d.CreateImageTexture(frame_bitmap);
  }
  // The fit is computed once, from the natural size and the window size.
  const platform::SplashFit fit = platform::FitSplash(nat_w, nat_h, w, h, look.scale);
  int32_t sound = -1;
  if (what.video) {
    // The video's sound plays from the start through its own decoder; sound stays -1 without a
    // video.
    sound = platform::OpenMediaDecoder(what.video->OpenSound());
    platform::PlayMedia(sound, 0, -1, false);
  }
  const int32_t saved_font = DrawFont();
  auto start = std::chrono::steady_clock::now();
  // Starts from Escape's current state, so a key already held when the splash opens ends it only
  // once released.
  bool escape_down = KeyCheck(27), done = false;
  double next_time = -1;
  while (!done) {
    // The loop breaks here, but the cleanup after it still runs.
    if (!platform::PumpWindowEvents()) {
      Runtime().running = false;  // the game window was closed: the splash ends, and the game
      break;
    }
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (what.video) {
      for (;;) {
        // next_time of -1 means another frame is needed. When no frame can be read, the splash
        // ends unless loop is set and Rewind succeeds.
        if (next_time < 0 && !what.video->NextFrame(&frame, &next_time)) {
          if (!what.loop || !what.video->Rewind()) {
            done = true;
            break;
          }
          // The clock and the sound restart together, so frame times, counted from start, line up
          // again.
          start = std::chrono::steady_clock::now();
          platform::StopMedia(sound);
          platform::PlayMedia(sound, 0, -1, false);
          continue;
        }
        // A frame whose time has not come waits for a later pass. Late frames are uploaded in turn
        // within one pass, and only the last is drawn.
        if (next_time > now) break;
        std::copy(frame.begin(), frame.end(), frame_bitmap.Pixels());
        d.UpdateTexture(tex, frame_bitmap);
        next_time = -1;
      }
    }
    // Escape ends it when it is released; a mouse button when it is pressed.
    const bool escape = KeyCheck(27);
    if (look.stop_key && escape_down && !escape) done = true;
    escape_down = escape;
    if (look.stop_mouse && (MouseCheck(1) || MouseCheck(2) || MouseCheck(3))) done = true;
    // The delay is in milliseconds against seconds elapsed; delay 3000 ends once now reaches 3.0.
    if (what.delay > 0 && now * 1000 >= what.delay) done = true;
    d.SetViewport(0, 0, w, h);
    d.Set2DProjection(0, 0, w, h, 0);
    d.Clear(DeviceColour(look.colour, 1.0));
    // The scale maps the natural size to the fitted size; 320x240 fitted to 640x480 gives 2.0 on
    // each axis.
    if (tex >= 0) DrawTextureTransformed(tex, 0xFFFFFF, 0, 0, fit.x, fit.y, double(fit.width) / nat_w, double(fit.height) / nat_h, 0, 1);
    if (what.document) {
      SetDrawFont(-1);
      double y = 8;
      for (const auto& p : what.document->paragraphs) {
        std::string line;
        // Run formatting is dropped. Each paragraph's text goes back to Windows-1252 and is drawn
        // as one wrapped block with 8-pixel margins, and an empty paragraph is drawn as a space so
        // it still takes a line's height.
        for (const auto& run : p.runs) line += Utf8ToCp1252(run.text);
        DrawText(8, y, line.empty() ? " " : line, -1, w - 16, 0, 1);
        y += StringHeight(CurrentFont(), line.empty() ? " " : line, -1, w - 16);
      }
    }
    PresentFrame();
    // The 10 ms sleep keeps the loop near 100 passes a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetDrawFont(saved_font);
  if (tex >= 0) d.FreeTexture(tex);
  platform::CloseMedia(sound);
  g.window_colour = saved_colour;
}

InGameLook SplashLook() { return InGameLook{S().colour, S().stop_key, S().stop_mouse, S().scale}; }

// Writes the headless note to standard error and flushes it at once.
void Tell(const std::string& what, const std::string& name) {
  std::fprintf(stderr, "kvrun: splash %s: %s (shown and ended at once: no window in this run)\n", what.c_str(),
               Cp1252ToUtf8(name).c_str());
  std::fflush(stderr);
}

void ShowImage(const std::string& file, int32_t delay) {
  // A missing file is reported before the headless check, so headless runs still report it.
  if (!platform::FileExists(platform::ResolvePath(file))) return ReportRuntimeError("Image file not found.", false);
  if (!dialogs::WindowsShown()) return Tell("image", file);
  TBitmap32 picture;
  // An image that exists but fails to load shows nothing and reports nothing.
  if (!LoadImageFile(file, &picture)) return;
  if (InGameWindow()) {
    InGame what;
    what.picture = &picture;
    what.delay = delay;
    return ShowInGame(what, SplashLook());
  }
  platform::SplashFormRequest req = Request(delay);
  // The request carries the loaded bitmap's width, height and pixel pointer.
  req.picture = {picture.Width(), picture.Height(), picture.Pixels()};
  ShowOwnWindow(req);
}

void ShowText(const std::string& file, int32_t delay) {
  const std::string path = platform::ResolvePath(file);
  CStream text;
  // The file's raw bytes go to ReadDocument, which chooses RTF or plain text from how they start.
  if (!platform::FileExists(path) || !text.LoadFromFile(path)) return ReportRuntimeError("Text file not found.", false);
  if (!dialogs::WindowsShown()) return Tell("text", file);
  const platform::RichDocument document =
      dialogs::ReadDocument(std::string(reinterpret_cast<const char*>(text.Data()), text.Size()));
  if (InGameWindow()) {
    InGame what;
    what.document = &document;
    what.delay = delay;
    return ShowInGame(what, SplashLook());
  }
  platform::SplashFormRequest req = Request(delay);
  req.document_shown = true;
  req.document = document;
  ShowOwnWindow(req);
}

void ShowVideo(const std::string& file, bool loop) {
  const std::string path = platform::ResolvePath(file);
  // Names of 127 characters or more get the same error as a missing file.
  if (file.size() >= 127 || !platform::FileExists(path))
    return ReportRuntimeError("Video file not found (or name too long).", false);
  if (!dialogs::WindowsShown()) return Tell("video", file);
  if (InGameWindow()) {
    // The unique_ptr keeps the video open for all of ShowInGame and closes it on return.
    auto video = platform::VideoFile::Open(path, nullptr);
    if (!video) return ReportRuntimeError("Video file not found (or name too long).", false);
    InGame what;
    what.video = video.get();
    what.loop = loop;
    return ShowInGame(what, SplashLook());
  }
  // Videos pass delay 0, so they end at their end or by key, mouse or window close.
  platform::SplashFormRequest req = Request(0);
  req.video = path;
  req.loop = loop;
  if (!ShowOwnWindow(req)) ReportRuntimeError("Video file not found (or name too long).", false);
}

void ShowWeb(const std::string& url) {
  if (!dialogs::WindowsShown()) return Tell("web page", url);
  // The desktop's browser shows the page; the game goes on meanwhile.
  std::string error;
  // The URL is the only argument. The process is not waited for, and a failure to start goes only
  // to standard error.
  const int pid = platform::StartProcess("xdg-open", {url}, &error);
  if (pid < 0) {
    std::fprintf(stderr, "kvrun: cannot open %s: %s\n", url.c_str(), error.c_str());
    return;
  }
  platform::DetachProcess(pid);
}

}  // namespace

namespace dialogs {

// Called between steps; drops the session once Tick returns false.
void TickWindows() {
  if (Running() && !Running()->Tick()) Running().reset();
}

void CloseWindows() { Running().reset(); }

// Returns false without drawing when graphics are not ready or windows are not shown.
bool ShowDocumentInGameWindow(const platform::RichDocument& document, int32_t colour) {
  if (!Graphics().Ready() || !WindowsShown()) return false;
  InGame what;
  what.document = &document;
  // The game information ends with Escape only; its colour is the record's.
  ShowInGame(what, InGameLook{colour, true, false, -1});
  return true;
}

}  // namespace dialogs

// The last number passed to AddFunction is each function's argument count; -1 where the count
// varies.
KV_REGISTRATION void RegisterSplashFunctions() {
  AddFunction("splash_set_caption", HANDLER { UNUSED_ARGS; S().caption = a[0].String(); }, 1);
  AddFunction("splash_set_fullscreen", HANDLER { UNUSED_ARGS; S().fullscreen = On(a[0]); }, 1);
  AddFunction("splash_set_size", HANDLER { UNUSED_ARGS; S().width = I32(a[0]); S().height = I32(a[1]); }, 2);
  AddFunction("splash_set_position", HANDLER { UNUSED_ARGS; S().left = I32(a[0]); S().top = I32(a[1]); }, 2);
  AddFunction("splash_set_adapt", HANDLER { UNUSED_ARGS; S().adapt = On(a[0]); }, 1);
  AddFunction("splash_set_border", HANDLER { UNUSED_ARGS; S().border = On(a[0]); }, 1);
  AddFunction("splash_set_top", HANDLER { UNUSED_ARGS; S().top_most = On(a[0]); }, 1);
  AddFunction("splash_set_color", HANDLER { UNUSED_ARGS; S().colour = I32(a[0]); }, 1);
  AddFunction("splash_set_main", HANDLER { UNUSED_ARGS; S().main = On(a[0]); }, 1);
  AddFunction("splash_set_scale", HANDLER { UNUSED_ARGS; S().scale = a[0].Real(); }, 1);
  AddFunction("splash_set_cursor", HANDLER { UNUSED_ARGS; S().cursor = On(a[0]); }, 1);
  AddFunction("splash_set_interrupt", HANDLER { UNUSED_ARGS; S().interrupt = On(a[0]); }, 1);
  AddFunction("splash_set_stop_key", HANDLER { UNUSED_ARGS; S().stop_key = On(a[0]); }, 1);
  AddFunction("splash_set_stop_mouse", HANDLER { UNUSED_ARGS; S().stop_mouse = On(a[0]); }, 1);
  AddFunction("splash_set_close_button", HANDLER { UNUSED_ARGS; S().close_button = On(a[0]); }, 1);
  // Input is cleared after every show, whether or not anything was shown.
  AddFunction("splash_show_video", HANDLER { UNUSED_ARGS; ShowVideo(a[0].String(), On(a[1])); ClearAllInput(); }, 2);
  AddFunction("splash_show_image", HANDLER { UNUSED_ARGS; ShowImage(a[0].String(), I32(a[1])); ClearAllInput(); }, 2);
  AddFunction("splash_show_text", HANDLER { UNUSED_ARGS; ShowText(a[0].String(), I32(a[1])); ClearAllInput(); }, 2);
  // Takes two arguments but uses only the first.
  AddFunction("splash_show_web", HANDLER { UNUSED_ARGS; ShowWeb(a[0].String()); ClearAllInput(); }, 2);
  // Sets fullscreen from the second argument and main to its opposite. Both settings persist for
  // later splash_show_* calls.
  AddFunction("show_image", HANDLER {
    UNUSED_ARGS;
    S().fullscreen = On(a[1]);
    S().main = !S().fullscreen;
    ShowImage(a[0].String(), I32(a[2]));
    ClearAllInput();
  }, 3);
  AddFunction("show_video", HANDLER {
    UNUSED_ARGS;
    S().fullscreen = On(a[1]);
    S().main = !S().fullscreen;
    ShowVideo(a[0].String(), On(a[2]));
    ClearAllInput();
  }, 3);
  // Also sets the colour from the third argument, which persists as well.
  AddFunction("show_text", HANDLER {
    UNUSED_ARGS;
    S().fullscreen = On(a[1]);
    S().main = !S().fullscreen;
    S().colour = I32(a[2]);
    ShowText(a[0].String(), I32(a[3]));
    ClearAllInput();
  }, 4);
}

}  // namespace kv
