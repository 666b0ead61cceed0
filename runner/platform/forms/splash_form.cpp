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

ImU32 Rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

int RoundEven(double v) { return int(std::nearbyint(v)); }

}  // namespace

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

bool ShowSplashForm(const SplashFormRequest& r, FormCapture* capture) {
  // A video: its first frame gives the natural size.
  std::unique_ptr<VideoFile> video;
  std::vector<uint32_t> frame;
  double frame_time = 0;
  if (!r.video.empty()) {
    video = VideoFile::Open(r.video, nullptr);
    if (!video || !video->NextFrame(&frame, &frame_time)) return false;
  }
  FormWindowConfig config;
  config.caption = r.caption;
  config.borderless = r.fullscreen || !r.border;
  config.require_display = capture == nullptr;
  int w = std::max(1, r.width), h = std::max(1, r.height);
  if (r.fullscreen) {
    w = 1024, h = 768;  // the form covers the screen where the window system allows it
  }
  SplashFit fit;
  const int natural_w = video ? video->Width() : r.picture.width, natural_h = video ? video->Height() : r.picture.height;
  if (!r.picture.Empty() || video) {
    fit = FitSplash(natural_w, natural_h, w, h, r.scale);
    if (r.adapt && !r.fullscreen) {
      w = std::max(1, fit.width), h = std::max(1, fit.height);
      fit.x = fit.y = 0;
    }
  }
  config.width = w;
  config.height = h;
  if (r.left >= 0 || r.top >= 0) {
    config.centred = false;
    config.x = std::max(0, r.left);
    config.y = std::max(0, r.top);
  }
  auto form = FormWindow::Create(config, nullptr);
  if (!form) return !video;
  uintptr_t picture = r.picture.Empty() ? 0 : form->CreateTexture(r.picture.width, r.picture.height, r.picture.pixels, true);
  if (video) picture = form->CreateTexture(natural_w, natural_h, frame.data(), true);
  // The video's sound, on the sound device when there is one.
  int32_t sound = -1;
  if (video && !capture) {
    sound = OpenMediaDecoder(video->OpenSound());
    PlayMedia(sound, 0, -1, false);
  }
  auto start = std::chrono::steady_clock::now();
  double next_time = -1;  // the time of the frame decoded but not yet shown
  std::vector<uint32_t> next;
  bool done = false;
  while (!done) {
    if (video && !capture) {
      // Frames are shown when their time has come.
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      for (;;) {
        if (next_time < 0) {
          if (!video->NextFrame(&next, &next_time)) {
            if (!r.loop || !video->Rewind()) {
              done = true;
              break;
            }
            start = std::chrono::steady_clock::now();
            StopMedia(sound);
            PlayMedia(sound, 0, -1, false);
            next_time = -1;
            continue;
          }
        }
        if (next_time > now) break;
        form->UpdateTexture(picture, natural_w, natural_h, next.data());
        next_time = -1;
      }
    }
    form->ProcessEvents();
    if (form->CloseRequested()) done = true;
    form->BeginFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, Rgb(r.colour));
    ImGui::Begin("splash", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (picture)
      dl->AddImage(reinterpret_cast<ImTextureID>(picture), ImVec2(float(fit.x), float(fit.y)),
                   ImVec2(float(fit.x + fit.width), float(fit.y + fit.height)));
    if (r.document_shown) {
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
      ImGui::PushTextWrapPos(float(w - 12));
      for (const RichParagraph& p : r.document.paragraphs) {
        std::string line;
        for (const RichRun& run : p.runs) line += run.text;
        ImGui::TextUnformatted(line.empty() ? " " : line.c_str());
      }
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    if (r.close_button) {
      const ImVec2 a(float(w - 24), 0), b(float(w), 24);
      dl->AddRectFilled(a, b, IM_COL32(200, 60, 60, 255));
      dl->AddLine(ImVec2(a.x + 6, 6), ImVec2(b.x - 6, 18), IM_COL32(255, 255, 255, 255), 2);
      dl->AddLine(ImVec2(a.x + 6, 18), ImVec2(b.x - 6, 6), IM_COL32(255, 255, 255, 255), 2);
      if (ImGui::IsMouseClicked(0) && ImGui::IsMouseHoveringRect(a, b, false)) done = true;
    }
    if (r.stop_key && ImGui::IsKeyPressed(ImGuiKey_Escape)) done = true;
    if (r.stop_mouse && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))) done = true;
    if (r.delay_ms > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(r.delay_ms))
      done = true;
    ImGui::End();
    if (capture) {
      form->EndFrame(&capture->pixels);
      form->DrawableSize(&capture->width, &capture->height);
      return true;
    }
    form->EndFrame();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CloseMedia(sound);
  return true;
}

}  // namespace kv::platform
