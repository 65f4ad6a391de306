// The browser's front: the page has mounted the save folder and preloaded content and fonts;
// the game runs one frame per animation frame of the page, never in a blocking loop.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <memory>

#include "engine/audio/audio.h"
#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/registry.h"
#include "game/board/tile_references.h"
#include "game/register_components.h"

namespace {

struct WebGame {
  std::unique_ptr<engine::Window> window;
  std::unique_ptr<engine::Runtime> runtime;
  std::unique_ptr<engine::SdlInputSource> input;
  double lastMs = 0;  // 0: the next frame is the first since the start or a pause
  long long frames = 0;
  bool paused = false;
  bool unpaced = false;  // the frame-rate bench: frames back to back, not one per display frame
};
WebGame* gGame = nullptr;

// The page's safe area (CSS pixels) as drawable pixels for the layout.
void readSafeArea() {
  double ratio = emscripten_get_device_pixel_ratio();
  float in[4];
  for (int i = 0; i < 4; ++i)
    in[i] = float(EM_ASM_DOUBLE(
                      {
                        var a = Module.rollmergeSafeArea ? Module.rollmergeSafeArea() : null;
                        return a && isFinite(a[$0]) ? a[$0] : 0;
                      },
                      i) *
                  ratio);
  engine::Screen::setSafeArea({in[0], in[1], in[2], in[3]});
}

void frame() {
  WebGame& g = *gGame;
  readSafeArea();
  SDL_Event e;
  while (SDL_PollEvent(&e)) g.input->handle(e);
  double now = emscripten_get_now();
  double dt = g.lastMs > 0 ? (now - g.lastMs) / 1000.0 : 1.0 / 60.0;
  g.lastMs = now;
  g.runtime->step(engine::Runtime::frameSeconds(dt));
  if (++g.frames == 1) {
    if (g.unpaced) emscripten_set_main_loop_timing(EM_TIMING_SETIMMEDIATE, 0);
    EM_ASM({
      if (Module.rollmergeStarted) Module.rollmergeStarted();
    });
  }
}

}  // namespace

extern "C" {
// Frames run so far: the page's tests and benchmark read it.
EMSCRIPTEN_KEEPALIVE long long rollmerge_frames() {
  return gGame ? gGame->frames : 0;
}
// The page's hide handler: a board save still waiting runs now, before the page copies the save
// folder to lasting storage (the page may be gone before the save's own time).
EMSCRIPTEN_KEEPALIVE void rollmerge_save_pending() {
  if (gGame) game::TileReferences::SavePendingTiles(*gGame->runtime);
}
// Seconds of game time so far (what the game's clock shows, slow motion included).
EMSCRIPTEN_KEEPALIVE double rollmerge_game_time() {
  return gGame ? double(gGame->runtime->time()) : 0;
}
// The page hidden (1) or shown again (0): a hidden page runs no frames, and the time it spent
// hidden is no game time.
EMSCRIPTEN_KEEPALIVE void rollmerge_set_hidden(int hidden) {
  if (!gGame || gGame->paused == (hidden != 0)) return;
  gGame->paused = hidden != 0;
  if (gGame->paused) {
    emscripten_pause_main_loop();
  } else {
    gGame->lastMs = 0;
    emscripten_resume_main_loop();
  }
}
}

int main() {
  engine::registerComponents();
  game::registerComponents();
  engine::setCurrentPrefsPath("/save/prefs.db");
  engine::seedRandom(1);  // as the desktop game's default
  engine::SceneLoader::setContentRoot("/content");

  auto* g = new WebGame();  // lives as long as the page
  engine::WindowOptions wo;
  wo.width = EM_ASM_INT({ return window.innerWidth; });
  wo.height = EM_ASM_INT({ return window.innerHeight; });
  g->window = engine::Window::create(wo);
  if (!g->window) {
    EM_ASM({
      if (Module.rollmergeFailed) Module.rollmergeFailed("WebGL 2 is not available");
    });
    return 1;
  }
  g->runtime = std::make_unique<engine::Runtime>();
  if (!g->runtime->system<engine::RenderSystem>().useWindow(*g->window)) return 1;
  engine::Audio::setDevice(std::make_unique<engine::SdlAudioDevice>());
  engine::Haptics::setBackend(std::make_unique<engine::WebVibrationHaptics>());
  g->runtime->system<engine::InputSystem>();
  g->input = std::make_unique<engine::SdlInputSource>(g->window->sdlWindow());
  if (!g->runtime->loadSceneList() || !g->runtime->loadSceneNow(0)) {
    EM_ASM({
      if (Module.rollmergeFailed) Module.rollmergeFailed("the game's content did not load");
    });
    return 1;
  }
  g->unpaced = EM_ASM_INT({ return new URLSearchParams(location.search).has('unpaced') ? 1 : 0; });
  // The frame-rate bench measures the full look, as the native one does.
  if (g->unpaced) g->runtime->system<engine::RenderSystem>().setJudgeWindowFrames(false);
  gGame = g;
  readSafeArea();
  // 0: the browser's animation frame paces the loop (vsync); no return from here.
  emscripten_set_main_loop(frame, 0, true);
  return 0;
}
