// Aiming in a battle: one frame of the game while the pointer is held and moving (the aim moves
// the markers, so the 30 dots are destroyed and made again) against one frame with the pointer
// held still (nothing rebuilt). And the memory of many shots: the resident size after 30 and
// after 300 aimed and released shots with their flights (each release leaves a tinted trail),
// reported as counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "game/battle/parabola_controller.h"
#include "game/props/small_props.h"

namespace {
using namespace engine;

constexpr float kFrame = 1.f / 60.f;

std::unique_ptr<Runtime> buildAim() {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  SceneLoader::clearTemplates();
  auto rt = std::make_unique<Runtime>();
  rt->system<InputSystem>();
  Screen::setSize(540, 960);
  SceneLoader::loadFromString(rt->activeScene(), R"({"objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Refs", "components": [{"type": "UIRefs", "angleText": "angle", "powerText": "power"}]},
        {"name": "AimPanel", "children": [
          {"name": "Angle", "id": "angle", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
          {"name": "Power", "id": "power", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]},
      {"name": "View", "id": "view", "position": [5, 11, -8]},
      {"name": "Camera", "components": [{"type": "CamFollow", "target": "view", "avoidTarget": true}]},
      {"name": "EnemyPlace", "tag": "EnemyPlace", "position": [8, 0, 12.5]},
      {"name": "SecondPoint", "tag": "SecondPoint", "position": [8, 0, 6]},
      {"name": "Finish", "tag": "Finish", "position": [8, 0, 30]},
      {"template": "battle/arena"}]})",
                              "bench");
  rt->step(0);
  for (const char* type : {"ParabolaController", "ParabolaJump"})
    for (auto& c : rt->activeScene().findByName("Launcher")->components())
      if (std::string(c->typeName()) == type) c->setEnabled(true);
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
    auto rt = buildAim();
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
