#include "platform/forms/splash_form.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/forms/form_window.h"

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

void ShowSplashForm(const SplashFormRequest& r, FormCapture* capture) {
  FormWindowConfig config;
  config.caption = r.caption;
  config.borderless = r.fullscreen || !r.border;
  config.require_display = capture == nullptr;
  int w = std::max(1, r.width), h = std::max(1, r.height);
  if (r.fullscreen) {
    w = 1024, h = 768;  // the form covers the screen where the window system allows it
  }
  SplashFit fit;
  if (!r.picture.Empty()) {
    fit = FitSplash(r.picture.width, r.picture.height, w, h, r.scale);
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
  if (!form) return;
  const uintptr_t picture = r.picture.Empty() ? 0 : form->CreateTexture(r.picture.width, r.picture.height, r.picture.pixels, true);
  const auto start = std::chrono::steady_clock::now();
  bool done = false;
  while (!done) {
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
      return;
    }
    form->EndFrame();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

}  // namespace kv::platform
