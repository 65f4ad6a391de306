// One tween step over many running position tweens, against a hand-written loop that eases and
// writes the same positions (the work a tween does without the library around it).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/runtime/runtime.h"
#include "engine/tween/tween.h"

namespace {

namespace tw = engine::tween;

// The objects are created in the runtime's active scene, so the returned pointers are for use only
// while `rt` lives.
std::vector<engine::SceneObject*> makeObjects(engine::Runtime& rt, int n) {
  std::vector<engine::SceneObject*> out;
  for (int i = 0; i < n; ++i) out.push_back(rt.activeScene().createObject("o"));
  return out;
}

void BM_FluentMoveStep(benchmark::State& state) {
  engine::Runtime rt;
  auto objects = makeObjects(rt, int(state.range(0)));
  for (auto* o : objects) tw::moveTo(o, {1, 2, 3}, 1e6f);  // never ends while measured
  auto& system = rt.system<tw::TweenSystem>();
  // One whole frame runs before timing starts, so first-frame work stays out of the measurement.
  rt.step(1 / 60.f);
  // Calls the tween system directly, so the rest of a runtime frame is not timed.
  for (auto _ : state) system.lateStep();
  // Counts one item per object and step: 10 iterations over 1000 objects make 10,000 items, so the
  // reported rate is per tween.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TablePunchStep(benchmark::State& state) {
  engine::Runtime rt;
  auto objects = makeObjects(rt, int(state.range(0)));
  // The huge "time" keeps the punches running throughout, as the long duration does for the moves.
  for (auto* o : objects) tw::table::punchScale(o, {{"x", .2f}, {"y", .2f}, {"time", 1e6f}});
  auto& system = rt.system<tw::TweenSystem>();
  rt.step(1 / 60.f);
  for (auto _ : state) system.lateStep();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawMoveLoop(benchmark::State& state) {
  engine::Runtime rt;
  auto objects = makeObjects(rt, int(state.range(0)));
  // What the plain loop needs for one move. The target is a Ref, so the loop pays for a liveness
  // check on each object too.
  struct Move {
    engine::Ref<engine::SceneObject> target;
    engine::Vec3 from, to;
    double startedAt;
    float seconds;
  };
  std::vector<Move> moves;
  for (auto* o : objects) moves.push_back({o, o->position(), {1, 2, 3}, rt.time(), 1e6f});
  rt.step(1 / 60.f);
  for (auto _ : state) {
    for (Move& m : moves) {
      engine::SceneObject* o = m.target.get();
      if (!o) continue;
      // Subtracts in double and narrows only the quotient. The clock is not stepped inside the
      // loop, so t stays tiny: 1/60 s over 1e6 s is about 1.7e-8, well within 0..1 without a
      // clamp.
      const float t = float((rt.time() - m.startedAt) / m.seconds);
      o->setPosition(m.from + (m.to - m.from) * tw::evaluate(tw::Ease::OutQuad, t));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The argument arrives as state.range(0); keep it equal in all three so their times compare
// directly.
BENCHMARK(BM_FluentMoveStep)->Arg(1000);
BENCHMARK(BM_TablePunchStep)->Arg(1000);
BENCHMARK(BM_RawMoveLoop)->Arg(1000);

}  // namespace
