/*
 * Each form is an SDL window with its own OpenGL 3.3 core context and ImGui context, sharing the
 * thread's single current context with the game window. Every step that touches GL or ImGui saves
 * whatever context was current through SaveCurrent and later hands it back through RestoreCurrent,
 * so the game's rendering state is as it was between calls. BeginFrame and EndFrame bracket one
 * frame, and the in_frame flag keeps the form's contexts current between them, which lets
 * UpdateTexture skip its own switch inside a frame. Event handling is per window: only events
 * carrying this form's window id are taken, and the rest go back on the queue.
 */
#include "platform/forms/form_window.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/message_box.h"

namespace kv::platform {

// Both conditions must hold; a headless run shows no forms even when a display exists.
bool FormsAvailable() { return !IsHeadless() && DisplayAvailable(); }

namespace {

// The GL context that was current before a form drew: the game window's, made either
// through SDL or (offscreen) directly through EGL. A form must hand it back untouched.
struct SavedContext {
  // Filled from SDL when SDL reports a current context; the EGL fields are filled only when SDL
  // reports none.
  SDL_Window* sdl_window = nullptr;
  SDL_GLContext sdl_context = nullptr;
  EGLDisplay egl_display = EGL_NO_DISPLAY;
  EGLContext egl_context = EGL_NO_CONTEXT;
  EGLSurface egl_draw = EGL_NO_SURFACE, egl_read = EGL_NO_SURFACE;
  ImGuiContext* imgui = nullptr;
};

// Records the current ImGui context and the SDL context, or failing that the EGL one; an EGL
// context found this way is also released, so none is current on return.
SavedContext SaveCurrent() {
  SavedContext s;
  s.imgui = ImGui::GetCurrentContext();
  s.sdl_context = SDL_GL_GetCurrentContext();
  s.sdl_window = SDL_GL_GetCurrentWindow();
  if (!s.sdl_context) {
    s.egl_context = eglGetCurrentContext();
    if (s.egl_context != EGL_NO_CONTEXT) {
      s.egl_display = eglGetCurrentDisplay();
      s.egl_draw = eglGetCurrentSurface(EGL_DRAW);
      s.egl_read = eglGetCurrentSurface(EGL_READ);
      // One thread holds one current context across GLX and EGL: release it first.
      eglMakeCurrent(s.egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
  return s;
}

// Reverses SaveCurrent: without a saved SDL context, SDL's current context is first detached and
// the EGL one, if any, made current again; the ImGui context is put back in every case, even when
// it was null.
void RestoreCurrent(const SavedContext& s) {
  if (s.sdl_context) {
    SDL_GL_MakeCurrent(s.sdl_window, s.sdl_context);
  } else {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    if (s.egl_context != EGL_NO_CONTEXT)
      eglMakeCurrent(s.egl_display, s.egl_draw, s.egl_read, s.egl_context);
  }
  ImGui::SetCurrentContext(s.imgui);
}

// Event types without a window, such as quit, give 0, so they never match a form's id and stay
// queued for the game.
uint32_t EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return e.drop.windowID;
    default: return 0;
  }
}

// The file of the best installed match for a font family; empty when there is none.
std::string FindFontFile(const std::string& family) {
  std::string path;
  // FcInit runs on every lookup; on failure the empty path makes LoadFont fall back to ImGui's
  // default font.
  if (!FcInit()) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!pattern) return path;
  // The substitutions complete the pattern before matching, so FcFontMatch gives the nearest
  // installed face, which need not be of the asked family.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
    path = reinterpret_cast<const char*>(file);
  // file points into match, so it was copied into path before match is destroyed.
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// Loads the font through our own file read: ImGui's file loader treats a missing file as a
// programming error, and a machine without that font is not one.
// Latin-1, the general punctuation (dashes, quotes, bullets) and the euro sign: what the
// documents of Windows-1252 games hold.
const ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

// Reads the whole file into an ImGui allocation that the atlas keeps on success; on an empty file,
// a short read or a font the atlas rejects, the buffer is freed and ImGui's default font is added
// instead. Extra faces use kTextRanges and keep their pixel size in the fallback; the main font
// uses ImGui's default ranges and the default font at its own size.
ImFont* LoadFont(ImGuiIO& io, const std::string& family, float pixels, bool sized_fallback = false) {
  std::string file = FindFontFile(family);
  if (!file.empty()) {
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      long size = std::ftell(f);
      std::fseek(f, 0, SEEK_SET);
      // ftell gives -1 on failure and 0 for an empty file; both skip to the default font.
      if (size > 0) {
        void* data = IM_ALLOC(size_t(size));
        ImFont* font = nullptr;
        if (std::fread(data, 1, size_t(size), f) == size_t(size) &&
            (font = io.Fonts->AddFontFromMemoryTTF(data, int(size), pixels, nullptr,
                                                   sized_fallback ? kTextRanges : io.Fonts->GetGlyphRangesDefault()))) {
          std::fclose(f);
          return font;  // the atlas owns data
        }
        IM_FREE(data);
      }
      std::fclose(f);
    }
  }
  if (!sized_fallback) return io.Fonts->AddFontDefault();
  ImFontConfig c;
  c.SizePixels = pixels;
  return io.Fonts->AddFontDefault(&c);
}

}  // namespace

struct FormWindow::Impl {
  SDL_Window* window = nullptr;
  bool close_requested = false;
  // Entry i belongs to config.extra_fonts[i], in the order Create added them.
  std::vector<ImFont*> extra_fonts;
  SDL_GLContext context = nullptr;
  bool video_started = false;
  ImGuiContext* imgui = nullptr;
  // Each is set only when its backend's init succeeded, so the destructor shuts down only those.
  bool sdl_backend = false, gl_backend = false;
  SDL_Cursor* cursor = nullptr;
  // Every texture CreateTexture made; all are deleted together in the destructor.
  std::vector<GLuint> textures;
  uint32_t id = 0;                       // the window's id, kept past its destruction
  std::vector<SDL_Event> events, kept;  // reused by ProcessEvents
  SavedContext saved;
  // True from BeginFrame to EndFrame, while the form's contexts are current.
  bool in_frame = false;

  // Enter and Leave must pair: saved holds a single snapshot, so a second Enter before Leave would
  // overwrite it and the outer context could not be restored.
  void Enter() {
    saved = SaveCurrent();
    SDL_GL_MakeCurrent(window, context);
    ImGui::SetCurrentContext(imgui);
  }
  void Leave() { RestoreCurrent(saved); }

  // Drops or hands to ImGui the queued events of this window, keeping all others.
  void TakeOwnEvents(bool to_imgui) {
    // id is 0 until the window exists; with 0, every event without a window would match.
    if (id == 0) return;
    SDL_PumpEvents();
    events.resize(256);
    kept.clear();
    for (;;) {
      int n = SDL_PeepEvents(events.data(), int(events.size()), SDL_GETEVENT, SDL_FIRSTEVENT,
                             SDL_LASTEVENT);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        if (EventWindowId(events[i]) != id) {
          kept.push_back(events[i]);
          continue;
        }
        if (events[i].type == SDL_WINDOWEVENT && events[i].window.event == SDL_WINDOWEVENT_CLOSE)
          close_requested = true;
        // ImGui's SDL backend feeds the current ImGui context, so the form's is made current for
        // each event and the caller's put back after.
        if (to_imgui && imgui) {
          ImGuiContext* previous = ImGui::GetCurrentContext();
          ImGui::SetCurrentContext(imgui);
          ImGui_ImplSDL2_ProcessEvent(&events[i]);
          ImGui::SetCurrentContext(previous);
        }
      }
      // A full batch of 256 may leave more queued, so only a short batch ends the drain.
      if (n < int(events.size())) break;
    }
    // Other windows' events are re-added in the order they were read.
    if (!kept.empty()) SDL_PeepEvents(kept.data(), int(kept.size()), SDL_ADDEVENT, 0, 0);
  }

  // The backends and textures need the form's GL context current, so they are torn down inside
  // Enter and Leave first; the GL context, the cursor, the window and the video subsystem follow.
  ~Impl() {
    if (context) {
      Enter();
      if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
      if (sdl_backend) ImGui_ImplSDL2_Shutdown();
      if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
      Leave();
      // The form's ImGui context must not stay current once destroyed.
      if (saved.imgui == imgui) ImGui::SetCurrentContext(nullptr);
      if (imgui) ImGui::DestroyContext(imgui);
      SDL_GL_DeleteContext(context);
    } else if (imgui) {
      ImGui::DestroyContext(imgui);
    }
    if (cursor) {
      // The default cursor is set before freeing, so SDL is not left on a freed cursor.
      SDL_SetCursor(SDL_GetDefaultCursor());
      SDL_FreeCursor(cursor);
    }
    if (window) {
      SDL_DestroyWindow(window);
      window = nullptr;
      // Events that still name this window would reach the game window's handlers.
      TakeOwnEvents(false);
    }
    // Pairs with Create's SDL_InitSubSystem; SDL counts these, so video stays up for other users.
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

FormWindow::FormWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FormWindow::~FormWindow() = default;

std::unique_ptr<FormWindow> FormWindow::Create(const FormWindowConfig& config,
                                               std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  if (IsHeadless()) return fail("no forms in a headless run");
  if (config.require_display && !DisplayAvailable()) return fail("no display");
  if (config.width < 1 || config.height < 1) return fail("empty form");

  auto impl = std::make_unique<Impl>();
  // From here on every early return leaves the destructor of impl to undo what was started.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(std::string("cannot start the video system: ") + SDL_GetError());
  impl->video_started = true;

  int x = config.x, y = config.y;
  SDL_DisplayMode mode;
  // Centring is computed from display 0's desktop size: a 1920x1080 desktop and a 320x200 form
  // give 800, 440. SDL's own centred position is kept only when that query fails.
  if (config.centred) {
    x = y = int(SDL_WINDOWPOS_CENTERED);
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      x = (mode.w - config.width) / 2;
      y = (mode.h - config.height) / 2;
    }
  }

  // Creating the GL context below makes it current, so the caller's context is saved first and
  // restored on every path.
  SavedContext saved = SaveCurrent();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (config.top_most) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  bool shaped = false;
  if (config.shape) {
    // A shaped window shows itself once its shape is set; where the window system has no
    // shapes this fails and the plain window below is used.
    impl->window = SDL_CreateShapedWindow(config.caption.c_str(), unsigned(x), unsigned(y),
                                          unsigned(config.width), unsigned(config.height),
                                          flags | SDL_WINDOW_HIDDEN);
    shaped = impl->window != nullptr;
  }
  if (!impl->window) {
    impl->window = SDL_CreateWindow(config.caption.c_str(), x, y, config.width, config.height,
                                    flags | SDL_WINDOW_HIDDEN);
  }
  if (!impl->window) {
    RestoreCurrent(saved);
    return fail(std::string("cannot create the window: ") + SDL_GetError());
  }
  // Taken at once, so the destructor can drain this window's events even when a later step fails.
  impl->id = SDL_GetWindowID(impl->window);
  impl->context = SDL_GL_CreateContext(impl->window);
  if (!impl->context) {
    RestoreCurrent(saved);
    return fail(std::string("cannot create an OpenGL 3.3 context: ") + SDL_GetError());
  }
  SDL_GL_MakeCurrent(impl->window, impl->context);
  // Interval 0: swapping does not wait for vertical sync.
  SDL_GL_SetSwapInterval(0);

  impl->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(impl->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a form has no layout worth keeping, and no file to write
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // keep the form's own cursor
  // ImGui's first added font is its default, so the main font is loaded before the extras.
  LoadFont(io, config.font_family, config.font_pixels);
  for (const auto& [pattern, pixels] : config.extra_fonts)
    impl->extra_fonts.push_back(LoadFont(io, pattern, pixels, true));
  impl->sdl_backend = ImGui_ImplSDL2_InitForOpenGL(impl->window, impl->context);
  // The GL backend is tried only after the SDL backend started, so gl_backend true means both are
  // up.
  impl->gl_backend = impl->sdl_backend && ImGui_ImplOpenGL3_Init("#version 330 core");
  RestoreCurrent(saved);
  // On failure the destructor shuts down what did start, in the form's own contexts.
  if (!impl->gl_backend) return fail("cannot start the form's drawing");

  if (shaped) {
    // The surface wraps config.shape without copying, rows width*4 bytes, and is freed right after
    // the shape is set.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(config.shape), config.width, config.height, 32,
        config.width * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_WindowShapeMode shape_mode;
    shape_mode.mode = ShapeModeColorKey;
    // The key uses the 0xRRGGBB bits: 0xFF00FF gives red 255, green 0, blue 255.
    shape_mode.parameters.colorKey = {Uint8(config.key_colour >> 16), Uint8(config.key_colour >> 8),
                                      Uint8(config.key_colour), 255};
    if (surface) {
      SDL_SetWindowShape(impl->window, surface, &shape_mode);
      SDL_FreeSurface(surface);
    }
  }
  // Alpha is clamped below at 0 and scaled to 0..1, so 128 gives about 0.50; 255 and above leave
  // the window opaque.
  if (config.alpha < 255) SDL_SetWindowOpacity(impl->window, float(std::max(config.alpha, 0)) / 255.0f);
  if (config.wait_cursor) {
    impl->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    if (impl->cursor) SDL_SetCursor(impl->cursor);
  }
  if (config.no_cursor) {
    // A cursor of one transparent pixel: the form shows none, and the cursor comes back
    // when the form closes.
    static const Uint8 kBlank[1] = {0};
    impl->cursor = SDL_CreateCursor(kBlank, kBlank, 1, 1, 0, 0);
    if (impl->cursor) SDL_SetCursor(impl->cursor);
  }
  // Both creation paths made the window hidden; it appears only now, with shape, opacity and
  // cursor applied.
  SDL_ShowWindow(impl->window);
  return std::unique_ptr<FormWindow>(new FormWindow(std::move(impl)));
}

// Always does its own Enter and Leave, unlike UpdateTexture, which checks in_frame.
uintptr_t FormWindow::CreateTexture(int w, int h, const uint32_t* pixels, bool opaque) {
  if (w < 1 || h < 1 || !pixels) return 0;
  Impl& m = *impl_;
  m.Enter();
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  GLuint tex = 0;
  // Pictures beyond the device limit give 0 without creating a texture.
  if (w <= max_size && h <= max_size) {
    std::vector<uint32_t> copy;
    const uint32_t* data = pixels;
    // The alpha is forced to 0xFF on a copy, leaving the caller's pixels unchanged.
    if (opaque) {
      copy.assign(pixels, pixels + size_t(w) * size_t(h));
      for (uint32_t& p : copy) p |= 0xFF000000u;
      data = copy.data();
    }
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // On a little-endian host an 0xAARRGGBB word is stored as the bytes B, G, R, A, which GL_BGRA
    // reads.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &tex);
      tex = 0;
    } else {
      m.textures.push_back(tex);
    }
  }
  m.Leave();
  return tex;
}

// Inside a frame the form's contexts are already current, so Enter is skipped; calling it would
// replace the snapshot EndFrame restores from.
bool FormWindow::UpdateTexture(uintptr_t texture, int w, int h, const uint32_t* pixels) {
  if (!texture || w < 1 || h < 1 || !pixels) return false;
  Impl& m = *impl_;
  const bool was_in_frame = m.in_frame;
  if (!was_in_frame) m.Enter();
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Writes at the origin; w and h must fit within the texture's size.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  const bool ok = glGetError() == GL_NO_ERROR;
  if (!was_in_frame) m.Leave();
  return ok;
}

void FormWindow::BeginFrame() {
  Impl& m = *impl_;
  // A repeated BeginFrame before EndFrame does nothing, keeping one Enter per Leave.
  if (m.in_frame) return;
  m.in_frame = true;
  m.Enter();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Two frames inside one clock tick would give ImGui a zero time step, which it refuses.
  ImGuiIO& io = ImGui::GetIO();
  if (io.DeltaTime <= 0.0f) io.DeltaTime = 1.0f / 1000.0f;
  ImGui::NewFrame();
}

void FormWindow::EndFrame(std::vector<uint32_t>* capture) {
  Impl& m = *impl_;
  if (!m.in_frame) return;
  m.in_frame = false;
  // The drawable size sets the viewport, since with high DPI it can differ from the window size.
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(m.window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (capture) {
    // The read fills a scratch buffer that is then flipped: with h 200, GL row 0 becomes capture
    // row 199.
    capture->assign(size_t(w) * size_t(h), 0);
    std::vector<uint32_t> rows(capture->size());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Read before SwapWindow, while the back buffer still holds this frame.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < h; ++y)  // GL rows run from the bottom
      std::memcpy(capture->data() + size_t(y) * w, rows.data() + size_t(h - 1 - y) * w,
                  size_t(w) * 4);
  }
  SDL_GL_SwapWindow(m.window);
  // Puts back the contexts saved by BeginFrame's Enter.
  m.Leave();
}

void FormWindow::ProcessEvents() { impl_->TakeOwnEvents(true); }
// Once set by an event it stays true; nothing clears it.
bool FormWindow::CloseRequested() const { return impl_->close_requested; }
// An index past the extras gives null, which the callers shown treat as the base font.
void* FormWindow::Font(size_t index) const {
  return index < impl_->extra_fonts.size() ? impl_->extra_fonts[index] : nullptr;
}

void FormWindow::ClientSize(int* w, int* h) const { SDL_GetWindowSize(impl_->window, w, h); }

void FormWindow::DrawableSize(int* w, int* h) const {
  SDL_GL_GetDrawableSize(impl_->window, w, h);
}

// Asks SDL each time, unlike Impl::id, which outlives the window.
uint32_t FormWindow::WindowId() const { return SDL_GetWindowID(impl_->window); }

}  // namespace kv::platform
