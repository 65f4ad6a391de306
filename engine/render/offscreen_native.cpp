/*
 * Sets up an OpenGL 3.3 core context through EGL with no window surface and gives the renderer a
 * framebuffer object to draw into. makeOffscreenBackend runs create, which gets the display,
 * context and buffers in that order, and initialises the renderer once the context is current. For
 * each frame, begin restores the context, matches the buffers to the Screen size and hands out the
 * framebuffer; present then waits for the GL to finish. The display is shared and stays
 * initialised, while the context and buffers belong to one backend and go with it.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>

#include "engine/platform/log.h"
#include "engine/render/backend.h"
#include "engine/render/gl_header.h"

namespace engine {

namespace {

// One EGL display for the process: initialising and terminating it per test is slow on Mesa.
EGLDisplay offscreenDisplay() {
  // Runs on the first call only. A failure is kept as well, so later calls return EGL_NO_DISPLAY
  // without another try.
  static EGLDisplay display = [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Surfaceless first: it needs neither a display server nor a GPU device.
    if (getPlatformDisplay)
      d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // A display that exists but will not initialise counts as none, which lets the default display
    // below have its turn.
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
    ENGINE_FAIL_IF(display_ == EGL_NO_DISPLAY, false,
                   "render: offscreen: no EGL display (is Mesa's EGL installed?)");
    ENGINE_FAIL_IF(!eglBindAPI(EGL_OPENGL_API), false,
                   "render: offscreen: EGL has no desktop OpenGL");
    // The surface type is spelled out because EGL otherwise assumes EGL_WINDOW_BIT, which a
    // display without windows may not offer. The sizes of 8 are minimums, and depth is not
    // requested because it lives in the framebuffer's own renderbuffer.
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
      // A null config is not an error yet: drivers that support contexts without a config accept
      // it, and on others eglCreateContext fails and is reported below.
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
    ENGINE_FAIL_IF(context_ == EGL_NO_CONTEXT, false,
                   "render: offscreen: no OpenGL 3.3 core context (EGL error " +
                       std::to_string(eglGetError()) + ")");
    ENGINE_FAIL_IF(!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_), false,
                   "render: offscreen: the context cannot be made current without a surface");
    if (!makeTarget(w, h)) return false;
    return true;
  }

  // GL objects can only be deleted with their context current, so it is bound before the renderer
  // and target are released, and unbound before it is destroyed. This also cleans up after a
  // create that failed once the context existed.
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
    // Another backend's context may have been made current since the last frame, and GL calls
    // would then land in it.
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
  // Overwrites the buffer names without deleting the old ones, so freeTarget must come first when
  // a target exists. The context must be current, and the new framebuffer is left bound.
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
    // One packed buffer, 24 bits of depth and 8 of stencil, serves both attachments.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    ENGINE_FAIL_IF(glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE, false,
                   "render: offscreen: a " + std::to_string(w) + "x" + std::to_string(h) +
                       " framebuffer could not be made");
    return true;
  }
  void freeTarget() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    // Zero marks the names as gone, so a second call, or one before any target was made, deletes
    // nothing.
    fbo_ = color_ = depth_ = 0;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace

// Returns null if either stage fails; the local pointer then destroys the half-built backend.
std::unique_ptr<RenderBackend> makeOffscreenBackend(int width, int height) {
  auto b = std::make_unique<OffscreenBackend>();
  if (!b->create(width, height)) return nullptr;
  b->ready = b->renderer.init();
  if (!b->ready) return nullptr;
  return b;
}

}  // namespace engine
