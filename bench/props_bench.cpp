// A frame of the busiest level with moving props (level 10: four carried jars on waypoint
// routes, two walls sweeping along named paths, a spinning paddle, the waving finish flag, two
// turrets following the bottles with their barrels spinning) against the same level with every
// prop frozen (movers stopped, tweens, turrets, their sights and rotators switched off), so the
// ratio is what the props cost. Two phases: at rest (the board view, no bottle) and awake (two
// bottles sent down 2 s earlier, jars breaking). The props freeze where they are at that moment.
// Every 100 frames the scene is rebuilt outside the timing from the same moment.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/runtime/runtime.h"
#include "engine/tween/tween.h"
#include "game/core/game_manager.h"
#include "game/props/motion_cue.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"
#include "game/props/waypoint_controller.h"

namespace {
using namespace engine;

constexpr float kDt = Runtime::kFixedDeltaTime;
constexpr int kWindow = 100;

std::unique_ptr<Runtime> build(bool frozen, bool bottles) {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  SceneLoader::clearTemplates();
  auto rt = std::make_unique<Runtime>();
  const bool loaded = SceneLoader::loadFromString(rt->activeScene(), R"({"objects": [
      {"name": "GameManager", "components": [{"type": "GameManager"}]},
      {"template": "board/board"},
      {"template": "levels/15_roll"}]})",
                                                  "bench");
  if (!loaded) std::abort();  // a bench of a scene that did not load measures nothing
  rt->step(0);
  rt->step(kDt);  // the props start
  if (bottles) {
    game::GameManager::instance->gamePlaying = true;
    for (auto [kind, x] : {std::pair{9, -0.5f}, std::pair{10, 0.6f}}) {
      TemplateRef t = SceneLoader::getTemplate("bottles/bottle" + std::to_string(kind));
      instantiate(t, {x, 1.2f, 8.4f}, t.get()->rotation());
    }
    rt->simulate(2, kDt);
  } else {
    rt->simulate(1, kDt);
  }
  // Frozen where they are at this moment: movers stopped, tweens, turrets and rotators off.
  if (frozen) {
    game::WaypointController::movementState = game::WaypointController::MovementStates::stop;
    for (auto* c : findObjectsOfType<game::MotionCue>()) c->setEnabled(false);
    for (auto* t : findObjectsOfType<tween::TableTween>()) t->setEnabled(false);
    for (auto* t : findObjectsOfType<game::Turret>()) t->setEnabled(false);
    for (auto* t : findObjectsOfType<game::BottleSight>()) t->setEnabled(false);
    for (auto* r : findObjectsOfType<game::Rotator>()) r->setEnabled(false);
  }
  return rt;
}

void frame(benchmark::State& state, bool frozen, bool bottles) {
  std::unique_ptr<Runtime> rt = build(frozen, bottles);
  int steps = 0;
  for (auto _ : state) {
    if (steps == kWindow) {
      state.PauseTiming();
      rt.reset();
      rt = build(frozen, bottles);
      steps = 0;
      state.ResumeTiming();
    }
    rt->step(kDt);  // one frame holding exactly one fixed step
    ++steps;
  }
  state.counters["movers"] = double(findObjectsOfType<game::WaypointController>().size());
  state.counters["cues"] = double(findObjectsOfType<game::MotionCue>().size());
  state.counters["turrets"] = double(findObjectsOfType<game::Turret>().size());
  state.counters["rotators"] = double(findObjectsOfType<game::Rotator>().size());
}

void BM_PropLevelFrame_AtRest_Moving(benchmark::State& s) {
  frame(s, false, false);
}
void BM_PropLevelFrame_AtRest_Frozen(benchmark::State& s) {
  frame(s, true, false);
}
void BM_PropLevelFrame_Awake_Moving(benchmark::State& s) {
  frame(s, false, true);
}
void BM_PropLevelFrame_Awake_Frozen(benchmark::State& s) {
  frame(s, true, true);
}

BENCHMARK(BM_PropLevelFrame_AtRest_Moving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropLevelFrame_AtRest_Frozen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropLevelFrame_Awake_Moving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropLevelFrame_Awake_Frozen)->Unit(benchmark::kMicrosecond);

}  // namespace
