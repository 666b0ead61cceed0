/*
 * Draws the loading window with ImGui on a borderless form. Open computes the layout from the
 * setup and builds the form, with a shape mask when the image's key colour is to be see-through.
 * It then uploads the pictures as textures and draws the first frame. Each Report stores the bar
 * position and text, draws a frame and handles the window's events, and Capture draws one frame
 * into a pixel buffer. Impl holds the form, the layout and the textures; the setup it keeps has
 * its pictures cleared once Open is done, as their pixels belong to the caller.
 */
#include "platform/forms/load_window.h"

#include <imgui.h>

#include <algorithm>

#include "platform/forms/form_window.h"
#include "platform/path_service.h"

namespace kv::platform {
namespace {

// The design size of the window when the game has no loading image, and its face colour.
constexpr int kPlainWidth = 332;
constexpr int kPlainHeight = 92;
constexpr ImU32 kFaceColour = IM_COL32(240, 240, 240, 255);
// The default bar: a white trough with a grey edge, filled with a blue gradient.
constexpr ImU32 kTroughColour = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kTroughEdge = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kFillTop = IM_COL32(96, 160, 240, 255);
constexpr ImU32 kFillBottom = IM_COL32(32, 96, 200, 255);
constexpr ImU32 kTextColour = IM_COL32(0, 0, 0, 255);

// A picture uploaded to the form; a null id means there is no picture, and Draw then uses the
// plain face or the default bar look.
struct Texture {
  ImTextureID id = nullptr;
  int width = 0, height = 0;
};

}  // namespace

struct LoadWindow::Impl {
  std::unique_ptr<FormWindow> form;
  LoadWindowSetup setup;  // its pictures are only valid during Open
  LoadWindowLayout layout;
  Texture image, back, front;
  int position = 0;
  std::string text;
  std::string text_utf8;

  // An empty picture gives a texture with a null id, which Draw reads as absent.
  Texture Upload(const FormPicture& p) {
    Texture t;
    if (p.Empty()) return t;
    // The pictures are drawn as bitmaps are on a form: opaque, whatever their alpha says.
    t.id = reinterpret_cast<ImTextureID>(form->CreateTexture(p.width, p.height, p.pixels, true));
    t.width = p.width;
    t.height = p.height;
    return t;
  }

  void Draw() {
    // The background draw list paints beneath every ImGui window, so the loading window needs no
    // ImGui window of its own; everything is placed in client pixels taken from the layout.
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const LoadWindowLayout& l = layout;
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(float(l.client_width), float(l.client_height)),
                      kFaceColour);
    if (image.id)
      dl->AddImage(image.id, ImVec2(0, 0), ImVec2(float(image.width), float(image.height)));
    const float left = float(l.bar_left), top = float(l.bar_top);
    const float bottom = top + float(l.bar_height);
    if (setup.show_bar && l.bar_width > 0) {
      const ImVec2 a(left, top), b(left + float(l.bar_width), bottom);
      if (back.id) {
        dl->AddImage(back.id, a, b);
      } else {
        dl->AddRectFilled(a, b, kTroughColour);
        dl->AddRect(a, b, kTroughEdge);
      }
      // With the default 284-pixel bar, position 50 fills 142 pixels and position 1 fills 3.
      const int full = FullBarWidth(l.bar_width, position);
      if (full > 0) {
        const ImVec2 end(left + float(full), bottom);
        if (!front.id) {
          dl->AddRectFilledMultiColor(a, end, kFillTop, kFillTop, kFillBottom, kFillBottom);
        } else if (setup.scale_front) {
          dl->AddImage(front.id, a, end);
        } else {
          // Unstretched, the picture keeps its size and the bar shows as much as fits.
          dl->PushClipRect(a, end, true);
          dl->AddImage(front.id, a, ImVec2(left + float(front.width), top + float(front.height)));
          dl->PopClipRect();
        }
      }
    }
    // The clip rectangle cuts a long step text at text_left + text_width and keeps it within the
    // bar's rows.
    if (setup.show_text && !text_utf8.empty()) {
      ImFont* font = ImGui::GetFont();
      const float size = ImGui::GetFontSize();
      const float tl = float(l.text_left);
      const ImVec4 clip(tl, top, tl + float(l.text_width), bottom);
      const float y = top + (float(l.bar_height) - size) / 2;  // centred on the bar
      dl->AddText(font, size, ImVec2(tl, y), kTextColour, text_utf8.c_str(), nullptr, 0.0f,
                  &clip);
    }
  }

  void Frame(std::vector<uint32_t>* capture) {
    form->BeginFrame();
    Draw();
    form->EndFrame(capture);
  }
};

// A loading image sets the client size; without one the plain 332 x 92 face is used. The bar sits
// 32 pixels above the bottom and spans the width less bar_left on each side: for the plain face
// bar_top is 92 - 32 = 60 and bar_width is 332 - 48 = 284, the defaults. An image narrower than 48
// pixels gives a zero-wide bar, which Draw skips.
LoadWindowLayout ComputeLoadWindowLayout(const LoadWindowSetup& setup) {
  LoadWindowLayout l;
  if (!setup.image.Empty()) {
    l.client_width = setup.image.width;
    l.client_height = setup.image.height;
  } else {
    l.client_width = kPlainWidth;
    l.client_height = kPlainHeight;
  }
  l.bar_top = l.client_height - 32;
  l.bar_width = std::max(0, l.client_width - 2 * l.bar_left);
  return l;
}

// Rounds bar_width * position / 100 half to even in 64-bit integers: 284 at 1 is 2.84, giving 3;
// 50 at 1 is exactly 0.5 and q = 0 is even, giving 0; 150 at 1 is 1.5 and q = 1 is odd, giving 2.
int FullBarWidth(int bar_width, int position) {
  if (bar_width <= 0) return 0;
  position = std::clamp(position, 0, 100);
  const int64_t n = int64_t(bar_width) * position;
  int64_t q = n / 100;
  const int64_t r = n % 100;
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return int(q);
}

LoadWindow::LoadWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoadWindow::~LoadWindow() = default;

std::unique_ptr<LoadWindow> LoadWindow::Open(const LoadWindowSetup& setup, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->setup = setup;
  impl->layout = ComputeLoadWindowLayout(setup);
  const LoadWindowLayout& l = impl->layout;

  FormWindowConfig config;
  config.caption = "Loading";
  config.width = l.client_width;
  config.height = l.client_height;
  config.borderless = true;
  config.wait_cursor = true;
  config.alpha = std::clamp(setup.alpha, 0, 255);
  config.require_display = setup.require_display;
  // The colour key comes from the picture; the visible bar is never cut out by it.
  std::vector<uint32_t> shape;
  if (setup.transparent && !setup.image.Empty()) {
    const FormPicture& p = setup.image;
    shape.assign(p.pixels, p.pixels + size_t(p.width) * size_t(p.height));
    // The key is the first pixel of the last row, which is the bottom-left pixel because rows run
    // from the top.
    config.key_colour = p.pixels[size_t(p.height - 1) * size_t(p.width)];
    if (setup.show_bar) {
      // Flipping the lowest bit gives a colour one step off the key, so the bar's rectangle in the
      // mask never matches the key and stays visible; the loops stop at the picture's edges in
      // case the bar reaches past them.
      const uint32_t solid = config.key_colour ^ 1u;
      for (int y = std::max(l.bar_top, 0); y < std::min(l.bar_top + l.bar_height, p.height); ++y)
        for (int x = l.bar_left; x < std::min(l.bar_left + l.bar_width, p.width); ++x)
          shape[size_t(y) * size_t(p.width) + size_t(x)] = solid;
    }
    // The mask points into the local vector, which lives until after the Create call that reads
    // it.
    config.shape = shape.data();
  }
  impl->form = FormWindow::Create(config, error);
  if (!impl->form) return nullptr;

  impl->image = impl->Upload(setup.image);
  if (setup.show_bar) {
    impl->back = impl->Upload(setup.bar_back);
    impl->front = impl->Upload(setup.bar_front);
  }
  // The caller's pixel pointers are dropped once uploaded, so the kept setup holds no pointer into
  // the caller's memory.
  impl->setup.image = impl->setup.bar_back = impl->setup.bar_front = FormPicture{};
  auto window = std::unique_ptr<LoadWindow>(new LoadWindow(std::move(impl)));
  // The first frame is drawn before Open returns, so the window shows at once.
  window->Report(0, "Loading");
  return window;
}

void LoadWindow::Report(int position, const std::string& text) {
  Impl& m = *impl_;
  m.position = position;
  // The 8-bit text is converted only when it changes.
  if (text != m.text) {
    m.text = text;
    m.text_utf8 = Cp1252ToUtf8(text);
  }
  m.Frame(nullptr);
  m.form->ProcessEvents();
}

int LoadWindow::Position() const { return impl_->position; }
const std::string& LoadWindow::Text() const { return impl_->text; }
const LoadWindowLayout& LoadWindow::Layout() const { return impl_->layout; }

bool LoadWindow::Capture(std::vector<uint32_t>& pixels, int* width, int* height) {
  impl_->Frame(&pixels);
  impl_->form->DrawableSize(width, height);
  // False when nothing was read back or the pixel count differs from the drawable's width times
  // height.
  return !pixels.empty() && size_t(*width) * size_t(*height) == pixels.size();
}

}  // namespace kv::platform
