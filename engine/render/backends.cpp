#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/platform/log.h"
#include "engine/render/backend.h"

namespace engine {

namespace {

// One EGL display for the process: initialising and terminating it per test is slow on Mesa.
EGLDisplay offscreenDisplay() {
  static EGLDisplay display = [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Surfaceless first: it needs neither a display server nor a GPU device.
    if (getPlatformDisplay)
      d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor)) d = EGL_NO_DISPLAY;
    if (d == EGL_NO_DISPLAY) {
      d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor)) d = EGL_NO_DISPLAY;
    }
    return d;
  }();
  return display;
}

class OffscreenBackend final : public RenderBackend {
 public:
  const char* name() const override { return "offscreen"; }

  bool create(int w, int h) {
    display_ = offscreenDisplay();
    if (display_ == EGL_NO_DISPLAY) {
      log::error("render: offscreen: no EGL display (is Mesa's EGL installed?)");
      return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
      log::error("render: offscreen: EGL has no desktop OpenGL");
      return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count == 0) {
      const EGLint anyGl[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      if (!eglChooseConfig(display_, anyGl, &config, 1, &count) || count == 0) config = nullptr;
    }
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, ctxAttribs);
    if (context_ == EGL_NO_CONTEXT) {
      log::error("render: offscreen: no OpenGL 3.3 core context (EGL error " +
                 std::to_string(eglGetError()) + ")");
      return false;
    }
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      log::error("render: offscreen: the context cannot be made current without a surface");
      return false;
    }
    if (!makeTarget(w, h)) return false;
    return true;
  }

  ~OffscreenBackend() override {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
      renderer.release();
      freeTarget();
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }

  bool begin(uint32_t& fbo, int& w, int& h) override {
    if (eglGetCurrentContext() != context_ &&
        !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
      return false;
    // The buffer follows the Screen size (tests and headless runs set it).
    if (Screen::width() != width_ || Screen::height() != height_) {
      freeTarget();
      if (!makeTarget(Screen::width(), Screen::height())) return false;
    }
    fbo = fbo_;
    w = width_;
    h = height_;
    return true;
  }
  // Nothing ever swaps this context, so without a finish the driver keeps queueing frames.
  void present() override { glFinish(); }

 private:
  bool makeTarget(int w, int h) {
    width_ = w;
    height_ = h;
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &color_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::error("render: offscreen: a " + std::to_string(w) + "x" + std::to_string(h) +
                 " framebuffer could not be made");
      return false;
    }
    return true;
  }
  void freeTarget() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    fbo_ = color_ = depth_ = 0;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

class WindowBackend final : public RenderBackend {
 public:
  explicit WindowBackend(Window& w) : window_(w) {}
  ~WindowBackend() override {
    // A window closed first took its context and every GL object with it.
    if (!Window::isAlive(&window_)) return;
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
    fbo = 0;
    return w > 0 && h > 0;
  }
  void present() override {
    if (Window::isAlive(&window_)) window_.swap();
  }

 private:
  Window& window_;
};

}  // namespace

std::unique_ptr<RenderBackend> makeOffscreenBackend(int width, int height) {
  auto b = std::make_unique<OffscreenBackend>();
  if (!b->create(width, height)) return nullptr;
  b->ready = b->renderer.init();
  if (!b->ready) return nullptr;
  return b;
}

std::unique_ptr<RenderBackend> makeWindowBackend(Window& window) {
  auto b = std::make_unique<WindowBackend>(window);
  window.makeCurrent();
  b->ready = b->renderer.init();
  if (!b->ready) return nullptr;
  return b;
}

// ---------------------------------------------------------------------------------------------
// Window

namespace {
Window* gCurrentWindow = nullptr;
std::vector<const Window*> gLiveWindows;
}  // namespace

bool Window::isAlive(const Window* w) {
  return std::find(gLiveWindows.begin(), gLiveWindows.end(), w) != gLiveWindows.end();
}

std::unique_ptr<Window> Window::create(const WindowOptions& o) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log::error(std::string("render: no window: SDL video failed to start: ") + SDL_GetError());
    return nullptr;
  }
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
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
  if (!win) {
    // Some drivers refuse multisampling: try once without it.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                           o.height, flags);
  }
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
void Window::setVsync(bool on) {
  makeCurrent();
  // Adaptive vsync first where the driver has it, then plain vsync.
  if (on && SDL_GL_SetSwapInterval(-1) == 0) return;
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

}  // namespace engine
