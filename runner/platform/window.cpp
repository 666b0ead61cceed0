/*
 * Builds the game's OpenGL 3.3 core context in one of two ways and wraps the window operations
 * around it. Create copies the configuration into an Impl and then either starts SDL video with a
 * window and GL context or makes a surfaceless EGL context; it makes the context current and
 * checks the version through libepoxy. Impl carries the handles of both kinds, with only one kind
 * filled in. Most methods forward to SDL when a window exists and otherwise just store or report
 * the geometry, caption and flags kept in Impl, so the layer above sees the same behaviour either
 * way.
 */
#include "platform/window.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace kv::platform {

// Owns every platform handle: a failed Create destroys a half-built Impl, and the destructor
// releases whatever was made.
struct Window::Impl {
  bool headless = false;
  // visible kind
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool sdl_started = false;
  // headless kind
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext egl_context = EGL_NO_CONTEXT;
  // geometry a headless window pretends to have
  int x = 100, y = 100, w = 640, h = 480;
  // Caption, visibility, full screen and stay-on-top are kept for both kinds, so the getters
  // answer without asking SDL.
  std::string caption;
  bool visible = false;
  bool fullscreen = false;
  bool stay_on_top = false;
  // The cursor last made by SetCursorShape; it is freed when replaced or on destruction.
  SDL_Cursor* cursor = nullptr;

  // Releases in the reverse order of creation: the cursor and GL context before the SDL window,
  // the window before the video subsystem, and the EGL context unbound from the thread before it
  // is destroyed and the display terminated.
  ~Impl() {
    if (cursor) SDL_FreeCursor(cursor);
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    if (sdl_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (egl_context != EGL_NO_CONTEXT) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, egl_context);
    }
    if (display != EGL_NO_DISPLAY) eglTerminate(display);
  }
};

namespace {

// Matches name only as a whole space-separated word: searching EGL_EXT_platform_base in
// "EGL_EXT_platform_base_x EGL_EXT_platform_base" skips the first hit, which is followed by '_',
// and finds the second. A null list matches nothing.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

// Mesa's surfaceless platform needs neither X nor a GPU: llvmpipe renders into our
// framebuffer objects. The default display is only a fallback for unusual EGL setups.
bool CreateHeadlessContext(Window::Impl& impl, std::string* error) {
  // With EGL_NO_DISPLAY this query lists the client extensions, which tell whether the surfaceless
  // platform can be asked for by name.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (HasExtension(client, "EGL_MESA_platform_surfaceless") &&
      HasExtension(client, "EGL_EXT_platform_base")) {
    impl.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                            nullptr);
  }
  if (impl.display == EGL_NO_DISPLAY) impl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  // The display is reset on failure so the destructor does not terminate one that never
  // initialised; after this point, any failure leaves it for the destructor to terminate.
  if (impl.display == EGL_NO_DISPLAY || !eglInitialize(impl.display, &major, &minor)) {
    impl.display = EGL_NO_DISPLAY;
    if (error) *error = "no EGL display for offscreen rendering";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = "EGL cannot bind desktop OpenGL";
    return false;
  }
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // When no configuration supports desktop GL, EGL_KHR_no_config_context still allows a context
  // without a configuration, which is enough because nothing is ever drawn to an EGL surface.
  const bool no_config =
      HasExtension(eglQueryString(impl.display, EGL_EXTENSIONS), "EGL_KHR_no_config_context");
  if (!eglChooseConfig(impl.display, config_attribs, &config, 1, &count) || count < 1) {
    if (!no_config) {
      if (error) *error = "no EGL configuration for desktop OpenGL";
      return false;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                    EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};
  impl.egl_context = eglCreateContext(impl.display, config, EGL_NO_CONTEXT, context_attribs);
  if (impl.egl_context == EGL_NO_CONTEXT) {
    if (error) *error = "cannot create an OpenGL 3.3 core context (EGL)";
    return false;
  }
  // Made current without draw or read surfaces, so rendering goes only to framebuffer objects.
  if (!eglMakeCurrent(impl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.egl_context)) {
    if (error) *error = "cannot make the offscreen OpenGL context current";
    return false;
  }
  return true;
}

bool CreateSdlWindow(const WindowConfig& config, Window::Impl& impl, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("cannot start the video system: ") + SDL_GetError();
    return false;
  }
  // Set right after the subsystem starts, so that a failure further down still shuts it down in
  // the destructor.
  impl.sdl_started = true;
  // These attributes must be set before the window and context are made; they ask for a 3.3 core,
  // double-buffered context whose default framebuffer has no depth buffer.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  flags |= config.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  impl.window = SDL_CreateWindow(config.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                 SDL_WINDOWPOS_CENTERED, config.width, config.height, flags);
  if (!impl.window) {
    if (error) *error = std::string("cannot create the window: ") + SDL_GetError();
    return false;
  }
  impl.context = SDL_GL_CreateContext(impl.window);
  if (!impl.context) {
    if (error) *error = std::string("cannot create an OpenGL 3.3 context: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(impl.window, impl.context);
  // 1 waits for the display refresh on each swap; 0 presents at once.
  SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
  return true;
}

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// Either path leaves its context current, which epoxy_gl_version needs; it reports the version
// times ten, so 3.3 is 33. On any failure the Impl is destroyed along with whatever it held.
std::unique_ptr<Window> Window::Create(const WindowConfig& config, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->headless = config.headless;
  impl->w = config.width;
  impl->h = config.height;
  impl->caption = config.caption;
  impl->visible = config.visible;
  const bool ok = config.headless ? CreateHeadlessContext(*impl, error)
                                  : CreateSdlWindow(config, *impl, error);
  if (!ok) return nullptr;
  if (epoxy_gl_version() < 33) {
    if (error) *error = "OpenGL 3.3 is not available";
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

bool Window::Headless() const { return impl_->headless; }

bool Window::MakeCurrent() {
  if (impl_->headless)
    return eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->egl_context);
  return SDL_GL_MakeCurrent(impl_->window, impl_->context) == 0;
}

void Window::SwapBuffers() {
  // A headless context has no surface to present; the frame stays in the offscreen framebuffers.
  if (!impl_->headless) SDL_GL_SwapWindow(impl_->window);
}

void Window::SetSwapInterval(bool vsync) {
  if (!impl_->headless) SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

// This and the two size getters test for an SDL window rather than the headless flag; without one
// they return the geometry last stored.
void Window::ClientOrigin(int* x, int* y) const {
  if (impl_->window) {
    SDL_GetWindowPosition(impl_->window, x, y);
    return;
  }
  *x = impl_->x;
  *y = impl_->y;
}

void Window::ClientSize(int* w, int* h) const {
  if (impl_->window) {
    SDL_GetWindowSize(impl_->window, w, h);
    return;
  }
  *w = impl_->w;
  *h = impl_->h;
}

void Window::DrawableSize(int* w, int* h) const {
  if (impl_->window) {
    SDL_GL_GetDrawableSize(impl_->window, w, h);
    return;
  }
  *w = impl_->w;
  *h = impl_->h;
}

// Sizes below 1 are raised to 1. The bounds are stored for both kinds, and a visible window is
// also moved and resized to them.
void Window::SetClientBounds(int x, int y, int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  impl_->x = x;
  impl_->y = y;
  impl_->w = w;
  impl_->h = h;
  if (impl_->window) {
    SDL_SetWindowPosition(impl_->window, x, y);
    SDL_SetWindowSize(impl_->window, w, h);
  }
}

// Reports the desktop mode of display 0, or 1920 x 1080 when there is no window or SDL cannot read
// the mode.
void Window::ScreenSize(int* w, int* h) const {
  SDL_DisplayMode mode;
  if (impl_->window && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *w = mode.w;
    *h = mode.h;
    return;
  }
  // A headless run has no desktop; a common desktop size keeps the window logic sensible.
  *w = 1920;
  *h = 1080;
}

void Window::SetCaption(const std::string& utf8) {
  impl_->caption = utf8;
  if (impl_->window) SDL_SetWindowTitle(impl_->window, utf8.c_str());
}

std::string Window::Caption() const { return impl_->caption; }

void Window::SetVisible(bool visible) {
  impl_->visible = visible;
  if (!impl_->window) return;
  if (visible)
    SDL_ShowWindow(impl_->window);
  else
    SDL_HideWindow(impl_->window);
}

bool Window::Visible() const { return impl_->visible; }

// With no SDL window there is no focus to lose, so the window counts as active.
bool Window::Active() const {
  if (impl_->headless || !impl_->window) return true;
  return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Window::SetBorderStyle(BorderStyle style) {
  if (!impl_->window) return;
  // None removes the border, and only Sizeable leaves the window resizable, so Single keeps a
  // border with a fixed size.
  SDL_SetWindowBordered(impl_->window, style == BorderStyle::None ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(impl_->window, style == BorderStyle::Sizeable ? SDL_TRUE : SDL_FALSE);
}

void Window::SetFullscreenDesktop(bool on) {
  // Returns early when nothing changes, so a repeated call neither switches SDL again nor resets
  // headless bounds.
  if (on == impl_->fullscreen) return;
  impl_->fullscreen = on;
  if (impl_->window) {
    SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  // A headless window covers its pretend screen; leaving full screen is followed by the
  // caller's own bounds.
  if (on) {
    int sw, sh;
    // With no SDL window ScreenSize gives 1920 x 1080, so the window becomes 0, 0, 1920, 1080.
    ScreenSize(&sw, &sh);
    impl_->x = 0;
    impl_->y = 0;
    impl_->w = sw;
    impl_->h = sh;
  }
}

bool Window::FullscreenDesktop() const { return impl_->fullscreen; }

void Window::SetStayOnTop(bool on) {
  impl_->stay_on_top = on;
  if (impl_->window) SDL_SetWindowAlwaysOnTop(impl_->window, on ? SDL_TRUE : SDL_FALSE);
}

bool Window::StayOnTop() const { return impl_->stay_on_top; }

// Sizes below 1 are raised to 1; with no SDL window nothing is stored.
void Window::SetMinimumClientSize(int w, int h) {
  if (impl_->window) SDL_SetWindowMinimumSize(impl_->window, w < 1 ? 1 : w, h < 1 ? 1 : h);
}

namespace {

// The system shape closest to each of the game's cursor numbers (0 and -1 are handled
// before); the index is -number - 2.
constexpr SDL_SystemCursor kCursorShapes[] = {
    SDL_SYSTEM_CURSOR_ARROW,      // -2 arrow
    SDL_SYSTEM_CURSOR_CROSSHAIR,  // -3 cross
    SDL_SYSTEM_CURSOR_IBEAM,      // -4 beam
    SDL_SYSTEM_CURSOR_ARROW,      // -5 (no constant)
    SDL_SYSTEM_CURSOR_SIZENESW,   // -6
    SDL_SYSTEM_CURSOR_SIZENS,     // -7
    SDL_SYSTEM_CURSOR_SIZENWSE,   // -8
    SDL_SYSTEM_CURSOR_SIZEWE,     // -9
    SDL_SYSTEM_CURSOR_ARROW,      // -10 up arrow
    SDL_SYSTEM_CURSOR_WAIT,       // -11 hourglass
    SDL_SYSTEM_CURSOR_HAND,       // -12 drag
    SDL_SYSTEM_CURSOR_NO,         // -13 no drop
    SDL_SYSTEM_CURSOR_SIZEWE,     // -14 horizontal split
    SDL_SYSTEM_CURSOR_SIZENS,     // -15 vertical split
    SDL_SYSTEM_CURSOR_HAND,       // -16 multiple drag
    SDL_SYSTEM_CURSOR_WAITARROW,  // -17 database wait
    SDL_SYSTEM_CURSOR_NO,         // -18 no
    SDL_SYSTEM_CURSOR_WAITARROW,  // -19 application start
    SDL_SYSTEM_CURSOR_ARROW,      // -20 help
    SDL_SYSTEM_CURSOR_HAND,       // -21 hand point
    SDL_SYSTEM_CURSOR_SIZEALL,    // -22 size all
};

}  // namespace

// -1 hides the pointer. -2 to -22 index kCursorShapes by -n - 2, so -7 gives index 5, SIZENS; 0
// and any other number get the arrow. The new cursor is made active before the previous one is
// freed, and if creation fails the previous one stays. The pointer is shown again at the end,
// which undoes an earlier -1.
void Window::SetCursorShape(int n) {
  if (!impl_->window) return;
  if (n == -1) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_SystemCursor shape = SDL_SYSTEM_CURSOR_ARROW;
  if (n <= -2 && n >= -22) shape = kCursorShapes[-n - 2];
  SDL_Cursor* c = SDL_CreateSystemCursor(shape);
  if (c) {
    SDL_SetCursor(c);
    if (impl_->cursor) SDL_FreeCursor(impl_->cursor);
    impl_->cursor = c;
  }
  SDL_ShowCursor(SDL_ENABLE);
}

void Window::WarpCursor(int client_x, int client_y) {
  if (impl_->window) SDL_WarpMouseInWindow(impl_->window, client_x, client_y);
}

// Starts from the values reported without a window and overwrites them with the desktop mode of
// the display the window is on, or display 0 when SDL cannot tell which; if SDL fails, the
// defaults are returned.
DisplayMode Window::DesktopMode() const {
  DisplayMode m{1920, 1080, 32, 60};
  SDL_DisplayMode mode;
  if (!impl_->window) return m;
  const int index = SDL_GetWindowDisplayIndex(impl_->window);
  if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) return m;
  m.width = mode.w;
  m.height = mode.h;
  // Packed 24-bit colour takes four bytes a pixel, which games know as 32-bit colour.
  m.bits = int(SDL_BYTESPERPIXEL(mode.format)) * 8;
  m.frequency = mode.refresh_rate;
  return m;
}

void Window::WaitVerticalBlank() {
  if (!impl_->window) return;
  // The window system gives no vertical-blank wait of its own; waiting for the next
  // multiple of the refresh period keeps a loop that calls this paced like one.
  const int refresh = DesktopMode().frequency;
  const int hz = refresh > 0 ? refresh : 60;
  using namespace std::chrono;
  // Sleeps to the next multiple of the period on the steady clock, not to the display's real
  // refresh: at 60 Hz the period is 16666 microseconds, so with now % period at 4000 the wait is
  // 12666. The refresh rate is read again on every call.
  const int64_t period = 1000000 / hz;
  const int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  std::this_thread::sleep_for(microseconds(period - now % period));
}

// The raw SDL_Window*, or null for a headless window; the Window keeps ownership.
void* Window::SdlWindow() const { return impl_->window; }

}  // namespace kv::platform
