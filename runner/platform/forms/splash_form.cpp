/*
 * Runs a splash screen on a form window one frame at a time. Open reads the video's first frame or
 * takes the picture, and sizes the window: with adapt and no fullscreen it takes the size of the
 * fitted picture. It then creates the form and the texture and starts the video's sound. Each Tick
 * advances the video by wall-clock time and handles events. It redraws the background, picture,
 * document and close button, and decides whether the timer, a key, a click or the close box ends
 * the splash. ShowSplashForm opens a session and ticks it every 10 ms until it ends.
 */
#include "platform/forms/splash_form.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio_decoders.h"
#include "platform/forms/form_window.h"
#include "platform/sound_device.h"
#include "platform/video_file.h"

namespace kv::platform {
namespace {

// An opaque ImGui colour from a 0xRRGGBB value.
ImU32 Rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// std::nearbyint rounds in the current rounding mode, which by default is to nearest with halves
// to even, so 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return int(std::nearbyint(v)); }

}  // namespace

// A positive scale is used as it stands; otherwise the picture takes the largest size that fits
// the panel with its proportions kept, and is centred. 400 x 300 in 640 x 480 gives a factor of
// 1.6 and 640 x 480 at 0, 0. With scale 2 it is 800 x 600 at -80, -60, larger than the panel and
// cut off on every side. A picture with no pixels gives an all-zero fit.
SplashFit FitSplash(int w, int h, int panel_w, int panel_h, double scale) {
  SplashFit f;
  if (w < 1 || h < 1) return f;
  const double factor = scale > 0 ? scale : std::min(double(panel_w) / w, double(panel_h) / h);
  f.width = RoundEven(w * factor);
  f.height = RoundEven(h * factor);
  f.x = (panel_w - f.width) / 2;
  f.y = (panel_h - f.height) / 2;
  return f;
}

struct SplashSession::Impl {
  SplashFormRequest r;
  std::unique_ptr<VideoFile> video;
  std::vector<uint32_t> frame, next;
  double next_time = -1;
  std::unique_ptr<FormWindow> form;
  uintptr_t picture = 0;
  int natural_w = 0, natural_h = 0, w = 0, h = 0;
  SplashFit fit;
  int32_t sound = -1;
  std::chrono::steady_clock::time_point start;
  bool offscreen = false;
  std::shared_ptr<RichFaces> faces;

  ~Impl() { CloseMedia(sound); }
};

SplashSession::SplashSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SplashSession::~SplashSession() = default;

std::unique_ptr<SplashSession> SplashSession::Open(const SplashFormRequest& r, bool offscreen) {
  auto m = std::make_unique<Impl>();
  m->r = r;
  m->offscreen = offscreen;
  double first_time = 0;
  if (!r.video.empty()) {
    m->video = VideoFile::Open(r.video, nullptr);
    if (!m->video || !m->video->NextFrame(&m->frame, &first_time)) return nullptr;
  }
  m->natural_w = m->video ? m->video->Width() : r.picture.width;
  m->natural_h = m->video ? m->video->Height() : r.picture.height;
  FormWindowConfig config;
  config.caption = r.caption;
  config.borderless = r.fullscreen || !r.border;
  config.fullscreen = r.fullscreen;
  config.top_most = r.top_most;
  config.no_cursor = !r.cursor;
  config.require_display = !offscreen;
  m->w = std::max(1, r.width), m->h = std::max(1, r.height);
  const bool shows_picture = !r.picture.Empty() || m->video;
  // With adapt, the requested size is only the panel the picture is fitted into, and the window
  // takes the fitted size.
  if (shows_picture && r.adapt && !r.fullscreen) {
    const SplashFit f = FitSplash(m->natural_w, m->natural_h, m->w, m->h, r.scale);
    m->w = std::max(1, f.width), m->h = std::max(1, f.height);
  }
  config.width = m->w;
  config.height = m->h;
  if (r.left >= 0 || r.top >= 0) {
    config.centred = false;
    config.x = std::max(0, r.left);
    config.y = std::max(0, r.top);
  }
  if (r.document_shown) {
    config.font_family = "Arial";
    config.font_pixels = 16;
    m->faces = AddDocumentFaces(r.document, &config);
  }
  m->form = FormWindow::Create(config, nullptr);
  if (!m->form) return nullptr;
  m->form->ClientSize(&m->w, &m->h);  // a fullscreen splash learns the screen's size here
  if (shows_picture) {
    // Fitted again to the size the window really got; an adapted window already matches the
    // picture, so the picture starts at the corner.
    m->fit = FitSplash(m->natural_w, m->natural_h, m->w, m->h, r.scale);
    if (r.adapt && !r.fullscreen) m->fit.x = m->fit.y = 0;
  }
  if (!r.picture.Empty()) m->picture = m->form->CreateTexture(r.picture.width, r.picture.height, r.picture.pixels, true);
  // A video's texture starts with the first frame read in Open, and Tick replaces its pixels as
  // later frames fall due.
  if (m->video) m->picture = m->form->CreateTexture(m->natural_w, m->natural_h, m->frame.data(), true);
  // Offscreen sessions play no sound.
  if (m->video && !offscreen) {
    m->sound = OpenMediaDecoder(m->video->OpenSound());
    PlayMedia(m->sound, 0, -1, false);
  }
  m->start = std::chrono::steady_clock::now();
  return std::unique_ptr<SplashSession>(new SplashSession(std::move(m)));
}

bool SplashSession::Tick(FormCapture* capture) {
  Impl& m = *impl_;
  const SplashFormRequest& r = m.r;
  bool done = false;
  // Captured frames do not advance the video, so a capture shows the first frame.
  if (m.video && !capture) {
    // Frames are shown when their time has come.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - m.start).count();
    for (;;) {
      // A next_time below zero means no decoded frame is waiting. At the end of the video the
      // splash either ends or rewinds, and the clock and the sound restart so that frame times
      // count from zero again.
      if (m.next_time < 0 && !m.video->NextFrame(&m.next, &m.next_time)) {
        if (!r.loop || !m.video->Rewind()) {
          done = true;
          break;
        }
        m.start = std::chrono::steady_clock::now();
        StopMedia(m.sound);
        PlayMedia(m.sound, 0, -1, false);
        m.next_time = -1;
        continue;
      }
      // A frame not yet due is kept for a later tick. Frames already due are uploaded one after
      // another until one lies in the future.
      if (m.next_time > now) break;
      m.form->UpdateTexture(m.picture, m.natural_w, m.natural_h, m.next.data());
      m.next_time = -1;
    }
  }
  m.form->ProcessEvents();
  if (m.form->CloseRequested()) done = true;
  m.form->BeginFrame();
  // One undecorated ImGui window covers the whole display and carries the splash colour as its
  // background.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, Rgb(r.colour));
  ImGui::Begin("splash", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const SplashFit& fit = m.fit;
  if (m.picture)
    dl->AddImage(reinterpret_cast<ImTextureID>(m.picture), ImVec2(float(fit.x), float(fit.y)),
                 ImVec2(float(fit.x + fit.width), float(fit.y + fit.height)));
  if (r.document_shown && m.faces) {
    // The document fills the window, scrolling when it is longer.
    ImGui::SetCursorPos(ImVec2(6, 6));
    // The child keeps a 6-pixel margin on every side, and the document wraps 30 pixels short of
    // the window's width.
    ImGui::BeginChild("text", ImVec2(float(m.w - 12), float(m.h - 12)), false);
    DrawRichDocument(r.document, *m.faces, *m.form, float(m.w - 30));
    ImGui::EndChild();
  }
  if (r.close_button) {
    // A 24-pixel red square in the top-right corner with a white cross; a left click inside it
    // ends the splash.
    const ImVec2 a(float(m.w - 24), 0), b(float(m.w), 24);
    dl->AddRectFilled(a, b, IM_COL32(200, 60, 60, 255));
    dl->AddLine(ImVec2(a.x + 6, 6), ImVec2(b.x - 6, 18), IM_COL32(255, 255, 255, 255), 2);
    dl->AddLine(ImVec2(a.x + 6, 18), ImVec2(b.x - 6, 6), IM_COL32(255, 255, 255, 255), 2);
    if (ImGui::IsMouseClicked(0) && ImGui::IsMouseHoveringRect(a, b, false)) done = true;
  }
  if (r.stop_key && ImGui::IsKeyPressed(ImGuiKey_Escape)) done = true;
  if (r.stop_mouse && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))) done = true;
  // The delay counts from Open, or from the last rewind of a looping video, since both set start.
  if (r.delay_ms > 0 && std::chrono::steady_clock::now() - m.start >= std::chrono::milliseconds(r.delay_ms)) done = true;
  ImGui::End();
  // A captured frame is read back and Tick reports the splash as ended, so each Tick in capture
  // mode yields one frame.
  if (capture) {
    m.form->EndFrame(&capture->pixels);
    m.form->DrawableSize(&capture->width, &capture->height);
    return false;
  }
  m.form->EndFrame();
  return !done;
}

bool ShowSplashForm(const SplashFormRequest& r, FormCapture* capture) {
  // With a capture the session is offscreen and its first Tick returns false, so exactly one frame
  // is drawn.
  auto session = SplashSession::Open(r, capture != nullptr);
  if (!session) return r.video.empty();  // only a video that cannot be opened is a failure
  while (session->Tick(capture)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

}  // namespace kv::platform
