/*
 * Opens the SDL window with its GL context and gives the renderer a backend that draws into it.
 * `Window::create` sets up video, the window and the context in that order, then enters the window
 * in a list of living ones. The backend holds only a reference and may outlive the window, so it
 * looks in that list before each use. For a frame, `begin` makes the context current and passes
 * the drawable size to `Screen`, and `present` swaps the buffers.
 */
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/platform/log.h"
#include "engine/render/backend.h"
#include "engine/render/gl_header.h"

namespace engine {

namespace {

class WindowBackend final : public RenderBackend {
 public:
  explicit WindowBackend(Window& w) : window_(w) {}
  ~WindowBackend() override {
    // A window closed first took its context and every GL object with it.
    if (!Window::isAlive(&window_)) return;
    // GL deletes objects in whichever context is current, so this one has to be current before the
    // release.
    window_.makeCurrent();
    renderer.release();
  }
  const char* name() const override { return "window"; }
  bool begin(uint32_t& fbo, int& w, int& h) override {
    if (!Window::isAlive(&window_)) return false;
    window_.makeCurrent();
    w = window_.drawableWidth();
    h = window_.drawableHeight();
    Screen::setSize(w, h);
    Screen::setPixelsPerPoint(window_.pixelsPerPoint());
    // Framebuffer 0 is the window's own.
    fbo = 0;
    // A drawable with no area gives no frame.
    return w > 0 && h > 0;
  }
  void present() override {
    if (Window::isAlive(&window_)) window_.swap();
  }
  bool makeCurrent() override {
    if (!Window::isAlive(&window_)) return false;
    window_.makeCurrent();
    return true;
  }

 private:
  Window& window_;
};

}  // namespace

// The context is left current in both cases. With `setUp` false the backend comes back with
// `ready` still false; with a failed init the result is null.
std::unique_ptr<RenderBackend> makeWindowBackend(Window& window, bool setUp) {
  auto b = std::make_unique<WindowBackend>(window);
  window.makeCurrent();
  if (!setUp) return b;
  b->ready = b->renderer.init();
  if (!b->ready) return nullptr;
  return b;
}

// ---------------------------------------------------------------------------------------------
// Window

namespace {
// The window created last, not the one whose context is current. Destroying it leaves null, even
// if an older window lives on.
Window* gCurrentWindow = nullptr;
std::vector<const Window*> gLiveWindows;
}  // namespace

// Compares addresses without reading through the pointer, so it can be asked about a window
// already destroyed.
bool Window::isAlive(const Window* w) {
  return std::find(gLiveWindows.begin(), gLiveWindows.end(), w) != gLiveWindows.end();
}

// Null on failure, with the earlier steps undone. SDL counts subsystem starts, so each successful
// start is matched by one quit, here or in the destructor.
std::unique_ptr<Window> Window::create(const WindowOptions& o) {
  ENGINE_FAIL_IF(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0, nullptr,
                 std::string("render: no window: SDL video failed to start: ") + SDL_GetError());
  // SDL falls back on drivers that show nothing; only a user who asked for one gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (!chosen || !*chosen) &&
      (!SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy"))) {
    log::error(std::string("render: no window: no display (SDL fell back on its '") + driver +
               "' video driver)");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gl::kEs ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      gl::kEs ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // Single-sampled: the renderer draws into its own multisampled target and resolves into
  // the window, exactly as it does offscreen.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  // GL ES resolves a multisampled target only into a buffer of the same format (RGBA8); without
  // an alpha channel the browser's canvas is RGB8 and every resolve fails: a black page.
  if (gl::kEs) SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
  if (!win) {
    log::error(std::string("render: no window: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    log::error(std::string("render: no OpenGL 3.3 core context for the window: ") + SDL_GetError());
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // From here the `Window` owns both handles and its destructor frees them.
  std::unique_ptr<Window> w(new Window());
  w->window_ = win;
  w->context_ = ctx;
  w->setVsync(o.vsync);
  gCurrentWindow = w.get();
  gLiveWindows.push_back(w.get());
  Screen::setSize(w->drawableWidth(), w->drawableHeight());
  Screen::setPixelsPerPoint(w->pixelsPerPoint());
  return w;
}

Window* Window::current() {
  return gCurrentWindow;
}

Window::~Window() {
  if (gCurrentWindow == this) gCurrentWindow = nullptr;
  // Leaves the list before the context goes, so `isAlive` is already false for a backend destroyed
  // later. The context is deleted before the window it draws to.
  gLiveWindows.erase(std::remove(gLiveWindows.begin(), gLiveWindows.end(), this),
                     gLiveWindows.end());
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Window::width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return w;
}
int Window::height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return h;
}
int Window::drawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}
int Window::drawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return h;
}
// 2880 pixels across 1440 points give 2; a window of no width gives 1.
float Window::pixelsPerPoint() const {
  int w = width();
  return w > 0 ? float(drawableWidth()) / float(w) : 1.f;
}
void Window::makeCurrent() {
  if (SDL_GL_GetCurrentContext() != context_)
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}
void Window::swap() {
  SDL_GL_SwapWindow(window_);
}
// The swap interval belongs to the current context, hence `makeCurrent` first. A driver that
// refuses -1 returns non-zero and falls through to the plain interval.
void Window::setVsync(bool on) {
  makeCurrent();
  // Adaptive vsync first where the driver has it, then plain vsync.
  if (on && SDL_GL_SetSwapInterval(-1) == 0) return;
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

}  // namespace engine
