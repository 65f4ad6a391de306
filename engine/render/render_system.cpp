/*
 * Draws a runtime's frames through a window or offscreen backend and turns pixels into PNG files
 * and back. useWindow, useOffscreen, or startWindow followed by repeated prepareWindow calls must
 * supply the backend; without one, endFrame draws nothing. beginFrame stamps the start time, and
 * endFrame then draws, holds the frame while the GPU is behind, or leaves it pending until a
 * reader needs it. Readers such as pixel and writePng go through capture, which keeps one copy of
 * the frame until the next draw replaces it. Measured frame times feed the automatic quality,
 * which lowers what the settings and limits allow.
 */
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/platform/log.h"
#include "engine/render/backend.h"
#include "engine/render/gl_header.h"
#include "engine/render/render.h"
#include "engine/ui/font.h"

namespace engine {

RenderSystem::RenderSystem(Runtime& rt) : rt_(rt) {}

// Each limit is a ceiling on its own field: 8 samples asked with a limit of 4 gives 4. The
// automatic level is applied last, so it starts from the capped values.
RenderQuality RenderSystem::effectiveQuality() const {
  RenderQuality q = quality_;
  q.shadows = q.shadows && limit_.shadows;
  q.samples = std::min(q.samples, limit_.samples);
  q.shadowMapSize = std::min(q.shadowMapSize, limit_.shadowMapSize);
  q.renderScale = std::min(q.renderScale, limit_.renderScale);
  if (autoOn_) q = AutoQuality::qualityAt(auto_.level(), q);
  return q;
}

// Resets the level to the start level whichever way it is switched, so repeating the same value
// also drops the level reached so far.
void RenderSystem::setAutoQuality(bool on) {
  autoOn_ = on;
  auto_.reset(autoStart_);
}

void RenderSystem::setAutoQualityStart(int level) {
  autoStart_ = std::clamp(level, 0, AutoQuality::kLevels - 1);
  auto_.reset(autoStart_);
}

// Takes now in seconds but workMs in milliseconds.
void RenderSystem::addFrameWork(double now, double workMs) {
  if (autoOn_ && auto_.addFrame(now, workMs))
    log::info("render: auto quality now at level " + std::to_string(auto_.level()) + " of " +
              std::to_string(AutoQuality::kLevels - 1) + " (0: the full look)");
}

namespace {
// A steady clock does not jump when the system time is changed. Its origin is arbitrary, so only
// differences between two readings mean anything.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void RenderSystem::beginFrame() {
  frameStart_ = steadySeconds();
}

RenderSystem::~RenderSystem() {
  useNull();
}

bool RenderSystem::useWindow(Window& window) {
  // The old backend and all counters go before the new backend is made, so a failure here leaves
  // the null state, not the previous window.
  useNull();
  ui_detail::TextEngine::get().startOver();
  backend_ = makeWindowBackend(window);
  if (!backend_) log::error("render: the window cannot be drawn into; drawing nothing");
  return backend_ != nullptr;
}

// The backend waits in preparing_ while backend_ stays null, so endFrame does nothing until
// prepareWindow has run the last step.
void RenderSystem::startWindow(Window& window) {
  useNull();
  ui_detail::TextEngine::get().startOver();
  preparing_ = makeWindowBackend(window, false);
  prepareStep_ = 0;
}

// Runs one initialisation step per call, to be repeated while it returns More. With three steps
// the calls would give More, More, Ready; further calls stay Ready.
RenderSystem::Prepare RenderSystem::prepareWindow() {
  if (backend_ && !preparing_) return Prepare::Ready;
  if (!preparing_) return Prepare::Failed;
  if (!preparing_->makeCurrent() || !preparing_->renderer.initStep(prepareStep_)) {
    // With preparing_ gone, later calls return Failed at the check above without logging again.
    preparing_.reset();
    log::error("render: the window cannot be drawn into; drawing nothing");
    return Prepare::Failed;
  }
  if (++prepareStep_ < GlRenderer::kInitSteps) return Prepare::More;
  preparing_->ready = true;
  backend_ = std::move(preparing_);
  return Prepare::Ready;
}

bool RenderSystem::useOffscreen(int width, int height) {
  useNull();
  ui_detail::TextEngine::get().startOver();
  Screen::setSize(width, height);
  Screen::setPixelsPerPoint(1);
  // The size is read back from Screen, so the target matches what Screen reports.
  backend_ = makeOffscreenBackend(Screen::width(), Screen::height());
  if (!backend_) log::error("render: offscreen drawing is not available; drawing nothing");
  return backend_ != nullptr;
}

void RenderSystem::useNull() {
  // Must come before backend_.reset(), because dropFence deletes the GL object only while a
  // backend exists.
  dropFence();
  pending_ = false;
  lastSkipped_ = false;
  framesDrawn_ = framesSkipped_ = framesHeld_ = 0;
  // Negative means no frame has been presented yet, so endFrame has no wait to measure.
  lastPresent_ = -1;
  backend_.reset();
  preparing_.reset();
  pixels_.clear();
  pixelsValid_ = false;
  frameWidth_ = frameHeight_ = 0;
}

const char* RenderSystem::backendName() const {
  return backend_ ? backend_->name() : "null";
}

void RenderSystem::placeFence() {
  dropFence();
  fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // gpuBusy only polls and does not flush, so an unflushed fence could sit in the command queue
  // and never signal.
  glFlush();
}

void RenderSystem::dropFence() {
  if (fence_ && backend_) glDeleteSync(static_cast<GLsync>(fence_));
  fence_ = nullptr;
}

bool RenderSystem::gpuBusy() const {
  if (!fence_ || !backend_) return false;
  // Preset to signaled, so a query that writes nothing counts as not busy.
  GLint status = GL_SIGNALED;
  glGetSynciv(static_cast<GLsync>(fence_), GL_SYNC_STATUS, 1, nullptr, &status);
  return status != GL_SIGNALED;
}

bool RenderSystem::warmUp() {
  if (!backend_) return false;
  uint32_t targetFbo = 0;
  int w = 0, h = 0;
  // Called to make the target ready for GL calls; the framebuffer and size it returns are not used
  // here.
  if (!backend_->begin(targetFbo, w, h)) return false;
  // A target like the window's in all but its size: what is prepared is the drawing, not pixels.
  constexpr int kSide = 16;
  GLuint fbo = 0, rb[2] = {0, 0};
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(2, rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSide, kSide);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
  // Separate stats keep the warm-up out of stats_.
  RenderStats scratch;
  backend_->renderer.draw(rt_, fbo, kSide, kSide, effectiveQuality(), scratch);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(2, rb);
  glDeleteFramebuffers(1, &fbo);
  // Lets gpuBusy report the warm-up's own GPU work, so endFrame can hold frames until it is done.
  placeFence();
  return true;
}

void RenderSystem::endFrame() {
  if (!backend_) return;
  // Held at most so many frames in a row: a GL that never reports done (a lost context) still
  // gets every frame.
  constexpr int kMostHeld = 30;
  // With a fence that never signals, 30 frames are held, the 31st is drawn and the count starts
  // again from 0.
  if (holdWhileBusy_ && !drawOnDemand_ && heldInARow_ < kMostHeld && gpuBusy()) {
    ++framesHeld_;
    ++heldInARow_;
    // The GL has not finished the last frame a whole frame later: what Auto cannot see on the
    // main thread is the GPU's time, so the wait since that frame counts as its work.
    if (autoOn_ && judgeWindow_ && lastPresent_ >= 0) {
      const double now = steadySeconds();
      // A last present at 10.000 s and a reading at 10.050 s count as 50 ms of work.
      addFrameWork(now, (now - lastPresent_) * 1000.0);
    }
    frameStart_ = -1;
    return;
  }
  heldInARow_ = 0;
  // Only marks the frame, so several endFrame calls without a reader between them cost one draw.
  if (drawOnDemand_) {
    pending_ = true;
    pixelsValid_ = false;
    return;
  }
  renderNow();
  // An unchanged frame is neither timed nor presented.
  if (lastSkipped_) {
    frameStart_ = -1;
    return;
  }
  // The work ends with the draw calls: the swap may wait for the display.
  if (autoOn_ && judgeWindow_ && frameStart_ >= 0 && backend_ &&
      std::string_view(backend_->name()) == "window") {
    double now = steadySeconds();
    addFrameWork(now, (now - frameStart_) * 1000.0);
  }
  frameStart_ = -1;
  // Checked again because renderNow drops the backend when its target is gone.
  if (backend_) backend_->present();
  if (backend_ && holdWhileBusy_) {
    placeFence();
    lastPresent_ = steadySeconds();
  }
}

void RenderSystem::drawPending() const {
  // Drawing changes only what the last frame looks like, which is what a reader asks for.
  if (pending_) const_cast<RenderSystem*>(this)->renderNow();
}

void RenderSystem::renderNow() {
  pending_ = false;
  if (!backend_) return;
  uint32_t fbo = 0;
  int w = 0, h = 0;
  if (!backend_->begin(fbo, w, h)) {
    log::error(std::string("render: the ") + backend_->name() +
               " target is gone or cannot be drawn into; drawing nothing from now on");
    // Dropping the backend also keeps the error from being logged every frame.
    useNull();
    return;
  }
  stats_ = {};
  lastSkipped_ = false;
  // drawIfChanged both decides and draws. When it returns false, the frame size and any captured
  // pixels are left as they were and still describe the last frame.
  if (skipUnchanged_ &&
      !backend_->renderer.drawIfChanged(rt_, fbo, w, h, effectiveQuality(), stats_)) {
    lastSkipped_ = true;
    ++framesSkipped_;
    return;
  }
  if (!skipUnchanged_) backend_->renderer.draw(rt_, fbo, w, h, effectiveQuality(), stats_);
  ++framesDrawn_;
  frameWidth_ = w;
  frameHeight_ = h;
  drewFrame_ = true;
  pixelsValid_ = false;
}

bool RenderSystem::capture() const {
  drawPending();
  if (pixelsValid_) return true;
  if (!backend_ || !drewFrame_) return false;
  uint32_t fbo = 0;
  int w = 0, h = 0;
  if (!backend_->begin(fbo, w, h)) return false;
  // A window's back buffer is undefined after a swap: draw the frame again without showing it.
  if (std::string_view(backend_->name()) == "window") {
    RenderStats scratch;
    backend_->renderer.draw(rt_, fbo, w, h, effectiveQuality(), scratch);
  }
  // pixel and writePng index by the recorded frame size, so a target resized since that draw is
  // refused.
  if (w != frameWidth_ || h != frameHeight_) return false;
  pixels_.assign(size_t(w) * size_t(h) * 4, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  if (fbo == 0) glReadBuffer(GL_BACK);
  // Rows must be packed without gaps: 3 pixels take 12 bytes, which an alignment of 8 would pad to
  // 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  pixelsValid_ = glGetError() == GL_NO_ERROR;
  return pixelsValid_;
}

// Row 0 is the bottom row, as GL delivers it. capture runs before the bounds test because it may
// draw a pending frame and set the size. In a frame 100 wide, (3, 2) starts at byte (2 * 100 + 3)
// * 4 = 812. Failure or a point outside gives all zeros.
Color32 RenderSystem::pixel(int x, int y) const {
  if (!capture() || x < 0 || y < 0 || x >= frameWidth_ || y >= frameHeight_) return {0, 0, 0, 0};
  const uint8_t* p = &pixels_[(size_t(y) * size_t(frameWidth_) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The size is recorded by renderNow, so a pending frame has to be drawn first.
int RenderSystem::frameWidth() const {
  drawPending();
  return frameWidth_;
}
int RenderSystem::frameHeight() const {
  drawPending();
  return frameHeight_;
}

bool RenderSystem::writePng(const std::string& path) {
  ENGINE_FAIL_IF(!backend_, false,
                 "render: no screenshot written to " + path + ": nothing is drawn (null backend)");
  if (!drewFrame_ || pending_) renderNow();
  ENGINE_FAIL_IF(!capture(), false,
                 "render: no screenshot written to " + path + ": the frame could not be read");
  // GL rows are bottom first; PNG rows top first.
  std::vector<uint8_t> flipped(pixels_.size());
  size_t row = size_t(frameWidth_) * 4;
  // With a height of 3, row 0 goes to row 2 and row 1 stays in place.
  for (int y = 0; y < frameHeight_; ++y)
    std::copy_n(&pixels_[size_t(y) * row], row, &flipped[size_t(frameHeight_ - 1 - y) * row]);
  return writePngFile(path, frameWidth_, frameHeight_, flipped.data());
}

// ---------------------------------------------------------------------------------------------
// PNG files

namespace {
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
}  // namespace

// Expects width * height * 4 bytes of RGBA, top row first, with no padding between rows.
bool writePngFile(const std::string& path, int width, int height, const uint8_t* rgba) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  ENGINE_FAIL_IF(!f, false, "render: cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    log::error("render: cannot write " + path + ": out of memory");
    return false;
  }
  // libpng reports errors by jumping back here, so this must be set before the calls that can
  // fail. The file is opened earlier and is closed by its owner on return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    log::error("render: writing " + path + " failed");
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may fail to reach the disk only now, and FileCloser ignores the result of
  // fclose.
  ENGINE_FAIL_IF(std::fflush(f.get()) != 0, false, "render: writing " + path + " failed");
  return true;
}

// Gives 8-bit RGBA, top row first. width and height are set only on success, but rgba may already
// be resized when decoding fails.
bool readPngFile(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  ENGINE_FAIL_IF(!f, false, "render: cannot read " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    log::error("render: " + path + " is not a readable PNG");
    return false;
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  // These conversions bring every layout to four 8-bit channels. A 4-bit gray image is widened to
  // 8 bits, gets 0xFF as opaque alpha and has its gray repeated as red, green and blue.
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Recomputes the row size after the conversions; the check below depends on it.
  png_read_update_info(png, info);
  // A width of 100 must give 400 bytes per row, or the row pointers below would not fit. The side
  // limit caps the buffer at 16384 * 16384 * 4 bytes, which is 1 GiB.
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || png_get_rowbytes(png, info) != w * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    log::error("render: " + path + " has an unsupported size or layout");
    return false;
  }
  rgba.assign(size_t(w) * size_t(h) * 4, 0);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + size_t(y) * size_t(w) * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  width = int(w);
  height = int(h);
  return true;
}

}  // namespace engine
