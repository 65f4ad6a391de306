// The browser's front: the page has mounted the save folder and preloaded content and fonts;
// the game runs one frame per animation frame of the page, never in a blocking loop.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/audio/audio.h"
#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/registry.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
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
  std::vector<std::string> warm;       // templates still to read ahead of the scene
  std::vector<std::string> warmClips;  // and sound clips
  std::vector<std::unique_ptr<engine::SceneObject>> roots;  // the scene, read but not yet loaded
  size_t gameParts = 0;                                     // the game's registration parts done
  size_t startStep = 0;  // the next piece of the start (see kStart); past the end: playing
  bool failed = false;
  double warmedAt = 0;  // when the first frame's warm-up was handed to the GL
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

void fail(const char* why) {
  gGame->failed = true;
  emscripten_cancel_main_loop();
  EM_ASM(
      {
        if (Module.rollmergeFailed) Module.rollmergeFailed(UTF8ToString($0));
      },
      why);
}

// The start in pieces, one an animation frame, so the page stays responsive between them (a slow
// phone's start is otherwise one long stretch in which the page takes no touch and paints
// nothing).
enum class Piece { Done, Again, Failed };  // Again: more of it in the next animation frame
using StartStep = Piece (*)(WebGame&);

// Templates and sound clips read ahead of the scene, a few each frame while a frame's budget
// lasts: the scene's own read and its first starts then find them read.
constexpr double kWarmBudgetMs = 6;

constexpr StartStep kStart[] = {
    // The registration lists a module at a time: their first calls are mostly the browser
    // compiling the code they reach.
    [](WebGame&) {
      engine::registerPhysicsComponents();
      return Piece::Done;
    },
    [](WebGame&) {
      engine::registerAudioComponents();
      engine::registerUiComponents();
      return Piece::Done;
    },
    [](WebGame&) {
      engine::registerRenderComponents();
      engine::registerTweenComponents();
      return Piece::Done;
    },
    [](WebGame&) {
      // The window's video system apart from the window and its GL context (both long).
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail("the browser's page cannot be drawn into");
        return Piece::Failed;
      }
      return Piece::Done;
    },
    [](WebGame& g) {
      const size_t parts = game::registerComponentsPart(g.gameParts++);
      return g.gameParts < parts ? Piece::Again : Piece::Done;
    },
    [](WebGame&) {
      engine::setCurrentPrefsPath("/save/prefs.db");
      engine::seedRandom(1);  // as the desktop game's default
      engine::SceneLoader::setContentRoot("/content");
      return Piece::Done;
    },
    [](WebGame& g) {
      engine::WindowOptions wo;
      wo.width = EM_ASM_INT({ return window.innerWidth; });
      wo.height = EM_ASM_INT({ return window.innerHeight; });
      g.window = engine::Window::create(wo);
      if (!g.window) {
        fail("WebGL 2 is not available");
        return Piece::Failed;
      }
      return Piece::Done;
    },
    [](WebGame& g) {
      g.runtime = std::make_unique<engine::Runtime>();
      auto& render = g.runtime->system<engine::RenderSystem>();
      // The canvas keeps showing its last frame: one where nothing moved is not drawn again.
      render.setSkipUnchangedFrames(true);
      // The first frames are the dearest (the GL compiles as it first draws): drawn cheaply,
      // then Auto's first judgement brings the look up as far as the device allows.
      render.setAutoQualityStart(3);
      // A frame queued behind an unfinished one would hold the page up until the GPU is done.
      render.setHoldWhileGpuBusy(true);
      render.startWindow(*g.window);
      return Piece::Done;
    },
    [](WebGame& g) {
      // The GL set-up a program a frame (the browser checks each shader as it is given).
      switch (g.runtime->system<engine::RenderSystem>().prepareWindow()) {
        case engine::RenderSystem::Prepare::More:
          return Piece::Again;
        case engine::RenderSystem::Prepare::Ready:
          return Piece::Done;
        case engine::RenderSystem::Prepare::Failed:
          break;
      }
      fail("WebGL 2 is not available");
      return Piece::Failed;
    },
    [](WebGame&) {
      engine::Audio::setDevice(std::make_unique<engine::WebAudioDevice>());
      return Piece::Done;
    },
    [](WebGame& g) {
      engine::Haptics::setBackend(std::make_unique<engine::WebVibrationHaptics>());
      g.runtime->system<engine::InputSystem>();
      g.input = std::make_unique<engine::SdlInputSource>(g.window->sdlWindow());
      if (!g.runtime->loadSceneList()) {
        fail("the game's content did not load");
        return Piece::Failed;
      }
      std::error_code ec;
      const std::filesystem::path dir =
          std::filesystem::path(engine::SceneLoader::contentRoot()) / "templates";
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".json")
          g.warm.push_back(it->path().lexically_relative(dir).replace_extension().string());
      std::sort(g.warm.begin(), g.warm.end(), std::greater<>());  // taken from the back
      // The sounds and the music (rendered by the synthesizer when first played) likewise.
      for (const char* folder : {"sounds", "music"})
        for (auto it = std::filesystem::directory_iterator(
                 std::filesystem::path(engine::SceneLoader::contentRoot()) / folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
          g.warmClips.push_back(std::string(folder) + "/" + it->path().filename().string());
      std::sort(g.warmClips.begin(), g.warmClips.end(), std::greater<>());
      return Piece::Done;
    },
    [](WebGame& g) {
      double start = emscripten_get_now();
      while (!g.warm.empty() && emscripten_get_now() - start < kWarmBudgetMs) {
        (void)engine::SceneLoader::getTemplate(g.warm.back());
        g.warm.pop_back();
      }
      // A music loop is rendered in slices of the budget, over as many frames as it takes.
      auto spent = [&] { return emscripten_get_now() - start >= kWarmBudgetMs; };
      while (g.warm.empty() && !g.warmClips.empty() && !spent())
        if (engine::AudioClip::readAhead(g.warmClips.back(), spent)) g.warmClips.pop_back();
      return g.warm.empty() && g.warmClips.empty() ? Piece::Done : Piece::Again;
    },
    [](WebGame& g) {
      if (!g.runtime->readScene(0, g.roots)) {
        fail("the game's content did not load");
        return Piece::Failed;
      }
      return Piece::Done;
    },
    [](WebGame& g) {
      if (!g.runtime->loadReadScene(0, std::move(g.roots))) {
        fail("the game's content did not load");
        return Piece::Failed;
      }
      g.unpaced =
          EM_ASM_INT({ return new URLSearchParams(location.search).has('unpaced') ? 1 : 0; });
      // The frame-rate bench measures the full look drawn every frame, as the native one does.
      if (g.unpaced) {
        g.runtime->system<engine::RenderSystem>().setJudgeWindowFrames(false);
        g.runtime->system<engine::RenderSystem>().setSkipUnchangedFrames(false);
        g.runtime->system<engine::RenderSystem>().setHoldWhileGpuBusy(false);
        g.runtime->system<engine::RenderSystem>().setAutoQualityStart(0);
      }
      return Piece::Done;
    },
    [](WebGame& g) {
      // The first frame's starts (the level placed, the board filled) in a frame of no time,
      // apart from the first physics step and from the first draw.
      auto& render = g.runtime->system<engine::RenderSystem>();
      render.setDrawOnDemand(true);
      g.runtime->step(0);
      render.setDrawOnDemand(false);
      return Piece::Done;
    },
    [](WebGame& g) {
      auto& render = g.runtime->system<engine::RenderSystem>();
      render.setDrawOnDemand(true);
      g.runtime->step(1.f / 60.f);
      render.setDrawOnDemand(false);
      return Piece::Done;
    },
    [](WebGame& g) {
      // What the first frame draws, prepared unseen: a GL that compiles its pipelines as they
      // are first drawn does it now, while the page is free, rather than in the first frame
      // the page must wait for.
      g.runtime->system<engine::RenderSystem>().warmUp();
      g.warmedAt = emscripten_get_now();
      return Piece::Done;
    },
    [](WebGame& g) {
      constexpr double kMostWaitMs = 3000;
      bool busy = g.runtime->system<engine::RenderSystem>().gpuBusy();
      return busy && emscripten_get_now() - g.warmedAt < kMostWaitMs ? Piece::Again : Piece::Done;
    },
};
constexpr size_t kStartSteps = sizeof(kStart) / sizeof(kStart[0]);

void frame() {
  WebGame& g = *gGame;
  if (g.failed) return;
  if (g.startStep < kStartSteps) {
    double t0 = emscripten_get_now();
    Piece done = kStart[g.startStep](g);
    if (done == Piece::Failed) {
      if (!g.failed) fail("the game could not be set up");
      return;
    }
    engine::log::debug("web: start step " + std::to_string(g.startStep) + " took " +
                       std::to_string(emscripten_get_now() - t0) + " ms");
    if (done == Piece::Done) ++g.startStep;
    return;
  }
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
// folder to lasting storage (the page may be gone before the save's own time). A unit placed in
// the last frame is on its tile only from the next physics step, which schedules its save: that
// step is run first, so a merge made just before the page hides is not lost.
EMSCRIPTEN_KEEPALIVE void rollmerge_save_pending() {
  if (!gGame || !gGame->runtime || gGame->startStep < kStartSteps || gGame->paused) return;
  gGame->runtime->step(engine::Runtime::kFixedDeltaTime);
  game::TileReferences::SavePendingTiles(*gGame->runtime);
}
// Seconds of game time so far (what the game's clock shows, slow motion included).
EMSCRIPTEN_KEEPALIVE double rollmerge_game_time() {
  return gGame && gGame->runtime ? double(gGame->runtime->time()) : 0;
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
  gGame = new WebGame();  // lives as long as the page
  // 0: the browser's animation frame paces the loop (vsync); no return from here.
  emscripten_set_main_loop(frame, 0, true);
  return 0;
}
