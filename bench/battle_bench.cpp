// Aiming in a battle on the real content: one frame of the game while the pointer is held and
// moving (the aim moves the markers, so the 30 dots are destroyed and made again) against one
// frame with the pointer held still (nothing rebuilt). And the memory of many releases: the
// resident size after 30 and after 300 aimed and released shots (each release leaves a tinted
// trail), reported as counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/parabola_controller.h"
#include "game/props/small_props.h"

namespace {
using namespace engine;

constexpr float kFrame = 1.f / 60.f;

// The real game on the first battle level, the battle started (play, then FIGHT), with the
// turrets held back so that the battle lasts however many frames the benchmark runs.
std::unique_ptr<Runtime> buildAim() {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  SceneLoader::clearTemplates();
  auto rt = std::make_unique<Runtime>();
  rt->system<InputSystem>();
  Screen::setSize(540, 960);
  prefs().deleteAll();
  prefs().setInt("Manual", 1);
  prefs().setInt("Level", 3);
  for (const char* tile : {"Tile_r0c0", "Tile_r0c1", "Tile_r1c0", "Tile_r1c1", "Tile_r2c1"})
    prefs().setInt(tile, 3);
  if (!rt->loadSceneList() || !rt->loadSceneNow(0)) return nullptr;
  rt->step(kFrame);
  auto click = [&](const char* name) {
    for (Button* b : findObjectsOfType<Button>())
      if (b->object()->name() == name) b->click();
    rt->step(kFrame);
  };
  click("PlayButton");
  click("BattleButton");
  if (auto* rules = findObjectOfType<game::BattleRules>()) rules->firstShotDelay = 1e9f;
  for (int i = 0; i < 90; ++i) rt->step(kFrame);  // the camera settles on the battle view
  return rt;
}

// The arena alone with the aim's scene pieces, where every release flies the launcher: the
// memory of many shots without a battle ending in between.
std::unique_ptr<Runtime> buildArena() {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  SceneLoader::clearTemplates();
  auto rt = std::make_unique<Runtime>();
  rt->system<InputSystem>();
  Screen::setSize(540, 960);
  const bool loaded = SceneLoader::loadFromString(rt->activeScene(), R"({"objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Refs", "components": [{"type": "UIRefs", "angleText": "angle", "powerText": "power"}]},
        {"name": "AimPanel", "children": [
          {"name": "Angle", "id": "angle", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
          {"name": "Power", "id": "power", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]},
      {"name": "View", "id": "view", "position": [5, 11, -8]},
      {"name": "Camera", "components": [{"type": "CamFollow", "target": "view", "avoidTarget": true}]},
      {"template": "battle/arena"}]})",
                                                  "bench");
  if (!loaded) std::abort();  // a bench of a scene that did not load measures nothing
  rt->step(0);
  for (auto& c : rt->activeScene().findByName("Launcher")->components())
    if (std::string(c->typeName()) == "ParabolaController" ||
        std::string(c->typeName()) == "ParabolaJump")
      c->setEnabled(true);
  rt->step(kFrame);
  return rt;
}

void BM_AimTickPointerMoved(benchmark::State& state) {
  auto rt = buildAim();
  int i = 0;
  for (auto _ : state) {
    Input::injectPointer({380.f + float(i++ % 100), 300}, true);
    rt->step(kFrame);
  }
}
BENCHMARK(BM_AimTickPointerMoved);

void BM_AimTickPointerStill(benchmark::State& state) {
  auto rt = buildAim();
  Input::injectPointer({420, 300}, true);
  rt->step(kFrame);
  rt->step(kFrame);
  for (auto _ : state) {
    Input::injectPointer({420, 300}, true);
    rt->step(kFrame);
  }
}
BENCHMARK(BM_AimTickPointerStill);

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

// One shot: aim over a few frames, release, fly to the hand-over, back to the pad.
void shoot(Runtime& rt, int n) {
  SceneObject* launcher = rt.activeScene().findByName("Launcher");
  auto* controller = launcher->getComponent<game::ParabolaController>();
  const float px = 370.f + float(n % 7) * 20;
  for (int k = 0; k < 4; ++k) {
    Input::injectPointer({px + float(k), 300}, true);
    rt.step(kFrame);
  }
  Input::injectPointer({px, 300}, false);
  rt.step(kFrame);
  controller->setEnabled(true);
  controller->FollowParabola();
  for (int k = 0; k < 600 && controller->enabled(); ++k) rt.step(kFrame);
  launcher->setPosition({8, 0, 0});
  launcher->getComponent<game::ObjectMover>()->startMovement = false;
}

void BM_MemoryOverShots(benchmark::State& state) {
  for (auto _ : state) {
    auto rt = buildArena();
    for (int n = 0; n < 30; ++n) shoot(*rt, n);
    const long after30 = residentKiB();
    for (int n = 30; n < 300; ++n) shoot(*rt, n);
    const long after300 = residentKiB();
    state.counters["rss30_KiB"] = double(after30);
    state.counters["rss300_KiB"] = double(after300);
    state.counters["growth_pct"] = 100.0 * double(after300 - after30) / double(after30);
  }
}
BENCHMARK(BM_MemoryOverShots)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
