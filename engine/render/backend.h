// The GL drawing code and the backends that give it a context; internal to the render module.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/render.h"

namespace engine {

class UiSystem;
class Runtime;
namespace render_detail {
struct DrawList;
}

// Draws the loaded scenes and the UI with OpenGL 3.3 core into the bound framebuffer. Every
// call needs the context it was made in to be current.
class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  bool init();  // compiles the programs and makes the buffers; false (logged) on failure
  // init in kInitSteps pieces, called with 0, 1, ... in order: each program's compile and link
  // begun a step, then all checked and the buffers made. False (logged) on failure.
  static constexpr int kInitSteps = 5;
  bool initStep(int step);
  void release();  // frees every GL object (context current)
  // One frame of `rt` into framebuffer `fbo` of width x height pixels: extract, then submit.
  void draw(Runtime& rt, uint32_t fbo, int width, int height, const RenderQuality& quality,
            RenderStats& stats);
  // As draw, but a frame that would look just as the last one drawn is not submitted (the
  // target still shows it): false then.
  bool drawIfChanged(Runtime& rt, uint32_t fbo, int width, int height, const RenderQuality& quality,
                     RenderStats& stats);
  // The two halves apart: the frame of `rt` as draw lists (no GL), and the GL passes over lists
  // made by extract (they point into the scene: submit them while it stands as it was).
  void extract(Runtime& rt, int width, int height, const RenderQuality& quality,
               render_detail::DrawList& out, RenderStats& stats);
  void submit(const render_detail::DrawList& list, uint32_t fbo, int width, int height,
              const RenderQuality& quality, RenderStats& stats);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual const char* name() const = 0;
  // Makes the context current and gives the target framebuffer and its size in pixels.
  virtual bool begin(uint32_t& fbo, int& width, int& height) = 0;
  virtual void present() {}
  // Makes the context current without a frame; false once the target is gone.
  virtual bool makeCurrent() { return true; }
  GlRenderer renderer;
  bool ready = false;
};

std::unique_ptr<RenderBackend> makeOffscreenBackend(int width, int height);
// The window's backend, its renderer set up (whole), or with none of it done yet (`setUp` false:
// the caller runs renderer.initStep and sets `ready`).
std::unique_ptr<RenderBackend> makeWindowBackend(Window& window, bool setUp = true);

}  // namespace engine
