// The browser has no context without a canvas: offscreen drawing is for native headless runs.
#include "engine/platform/log.h"
#include "engine/render/backend.h"

namespace engine {

std::unique_ptr<RenderBackend> makeOffscreenBackend(int, int) {
  log::error("render: offscreen: no offscreen context in the browser (use the canvas window)");
  return nullptr;
}

}  // namespace engine
