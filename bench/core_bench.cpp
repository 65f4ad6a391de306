// The core's per-frame costs against plain C++ doing the same work.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/content/loader.h"
#include "engine/runtime/runtime.h"

namespace {
using namespace engine;

// Adds the same half per tick as PlainSpinner, so the dispatch loops differ in how the call is
// reached and where the objects lie, not in the work done.
struct Spinner : Component {
  ENGINE_COMPONENT(Spinner)
 public:
  float angle = 0;
  void tick() override { angle += 0.5f; }
};

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void tick() = 0;
};
struct PlainSpinner : PlainBase {
  float angle = 0;
  void tick() override { angle += 0.5f; }
};

constexpr int kComponents = 10000;

// One frame of the loop with 10,000 ticking components (no physics step is due: 1 ms frames).
void BM_TickDispatch(benchmark::State& state) {
  Runtime rt;
  // One-millisecond frames add up over many iterations, so the cap of zero, not the short frame
  // alone, keeps physics steps out of the timing.
  rt.setMaxPhysicsStepsPerFrame(0);
  for (int i = 0; i < kComponents; ++i) rt.activeScene().createObject("o")->addComponent<Spinner>();
  // The first frame wakes and starts the new components; running it here keeps that one-off cost
  // out of the loop.
  rt.step(0.001f);
  for (auto _ : state) rt.step(0.001f);
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_TickDispatch);

// Out of line, so that an instruction count (callgrind) can name it beside Runtime::step.
[[gnu::noinline]] void plainPass(const std::vector<Component*>& objects) {
  for (Component* o : objects) o->tick();
}

// The raw floor: a plain loop of virtual calls over the same component objects.
void BM_PlainVirtualLoop(benchmark::State& state) {
  Runtime rt;
  std::vector<Component*> objects;
  for (int i = 0; i < kComponents; ++i)
    objects.push_back(rt.activeScene().createObject("o")->addComponent<Spinner>());
  for (auto _ : state) {
    plainPass(objects);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop);

// The same loop over compact objects of a plain class hierarchy (allocated back to back).
void BM_PlainCompactLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> objects;
  for (int i = 0; i < kComponents; ++i) objects.push_back(std::make_unique<PlainSpinner>());
  for (auto _ : state) {
    for (auto& o : objects) o->tick();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainCompactLoop);

// The end of a runtime whose scene holds N top-level objects with a component each: a scene's
// teardown should grow with N, not N squared. The caches are emptied first, so that both sizes
// start from memory, as a scene left behind by a level's play does (1,000 objects would
// otherwise be torn down from the cache, 10,000 not).
void BM_Teardown(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<char> evict(size_t(64) << 20);
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = std::make_unique<Runtime>();
    for (int i = 0; i < n; ++i) rt->activeScene().createObject("o")->addComponent<Spinner>();
    rt->step(0.001f);
    for (size_t i = 0; i < evict.size(); i += 64) evict[i] = char(evict[i] + 1);
    benchmark::ClobberMemory();
    state.ResumeTiming();
    rt.reset();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Teardown)->Arg(1000)->Arg(10000)->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_FindWithTag(benchmark::State& state) {
  Runtime rt;
  for (int i = 0; i < 1000; ++i) {
    SceneObject* o = rt.activeScene().createObject("o");
    // The only match is the last object created, so a search in creation order passes 999 others
    // first.
    o->setTag(i == 999 ? "Bottle" : "Untagged");
  }
  for (auto _ : state) benchmark::DoNotOptimize(findWithTag("Bottle"));
}
BENCHMARK(BM_FindWithTag);

void BM_FindAllWithTag(benchmark::State& state) {
  Runtime rt;
  // Tags i = 0, 10, ..., 990, giving 100 matches among 1000 objects.
  for (int i = 0; i < 1000; ++i)
    rt.activeScene().createObject("o")->setTag(i % 10 == 0 ? "Bottle" : "Untagged");
  for (auto _ : state) benchmark::DoNotOptimize(findAllWithTag("Bottle"));
}
BENCHMARK(BM_FindAllWithTag);

void BM_CopyTemplate50(benchmark::State& state) {
  Runtime rt;
  Scene& store = rt.templateStore();
  SceneObject* root = store.createObject("root");
  // With the root this makes 50 objects, 49 of them carrying a Spinner.
  for (int i = 0; i < 49; ++i) {
    SceneObject* o = store.createObject("part", root);
    o->addComponent<Spinner>();
  }
  for (auto _ : state) {
    SceneObject* copy = rt.activeScene().instantiate(*root, Vec3(0), kIdentity);
    benchmark::DoNotOptimize(copy);
    // Only the copying is timed. The destroyed copy goes at a frame's end, so without the step
    // below copies would pile up in the active scene.
    state.PauseTiming();
    destroy(copy);
    rt.step(0.001f);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyTemplate50);

}  // namespace
