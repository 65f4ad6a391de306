// The offscreen frame of the busiest screen: the last level's board filled with units, the run
// and its jars behind it and the start screen's UI, at 540x960. The engine's renderer with
// shadows and anti-aliasing, with either or both off; then its two halves apart: extraction of
// the draw lists, and submission of a list recorded once (the GL passes alone). Every frame
// waits for the GPU (glFinish): whole-frame times.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/backend.h"
#include "engine/render/draw_list.h"
#include "engine/render/gl_header.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

using namespace engine;

namespace {

// Both benchmarks draw at this size: the fixture sizes the engine's offscreen target with it, and
// the bare loop its own buffers. The bare loop's resolve needs the two to agree, since a
// multisampled blit cannot scale.
constexpr int kW = 540, kH = 960, kShadowSize = 1024, kSamples = 4;

// The scene both benchmarks draw: the stored values are written first, then the runtime is made,
// its first scene loaded and stepped until it is at rest. Whether offscreen GL came up is only
// recorded in ok, so a benchmark has to check it before drawing.
struct Fixture {
  std::unique_ptr<Runtime> rt;
  bool ok = false;
  Fixture() {
    log::setEchoLevel(LogLevel::Error);
    SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
    setCurrentPrefsPath("");
    prefs().setInt("Manual", 1);
    prefs().setInt("Level", 5);
    prefs().setInt("spotLevel", 7);
    // Fills twelve cells with the values 1 to 9, wrapping round: r=2, c=2 gives 1 + 8 % 9 = 9, and
    // the next cell, r=3, c=0, gives 1 + 9 % 9 = 1.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c)
        prefs().setInt("Tile_r" + std::to_string(r) + "c" + std::to_string(c), 1 + (r * 3 + c) % 9);
    rt = std::make_unique<Runtime>();
    Screen::setSize(kW, kH);
    ok = rt->system<RenderSystem>().useOffscreen(kW, kH);
    rt->loadSceneList();
    rt->loadSceneNow(0);
    // 150 steps of 1/60 s are 2.5 s of game time.
    for (int i = 0; i < 150; ++i) rt->step(1 / 60.f);  // units spawned and settled
  }
};

// Built on the first call and shared from then on. Neither benchmark steps the runtime afterwards,
// so both draw the same moment, but a setting changed on its render system carries over to
// whatever runs next.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_EngineFrame(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("offscreen GL is not available");
    return;
  }
  RenderSystem& rs = f.rt->system<RenderSystem>();
  RenderQuality q;
  q.shadows = state.range(0) != 0;
  q.samples = int(state.range(1));
  rs.setQuality(q);
  for (auto _ : state) {
    rs.renderNow();
    // Without this the loop would time little more than handing the commands over, as GL may
    // return before the GPU has drawn anything.
    glFinish();
  }
  state.counters["draws"] = rs.stats().drawCalls;
  state.counters["meshes"] = rs.stats().meshes;
  // Puts the default quality back, because the bare loop renders a frame through this same render
  // system.
  rs.setQuality(RenderQuality{});
}
// The four cases in order: both on, both off, shadows alone, anti-aliasing alone. Comparing them
// gives the cost of each feature.
BENCHMARK(BM_EngineFrame)
    ->ArgNames({"shadows", "samples"})
    ->Args({1, kSamples})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, kSamples})
    ->Unit(benchmark::kMillisecond);

// ---- the two halves apart

// Extraction alone: the frame's scenes and UI into draw lists (no GL).
void BM_Extract(benchmark::State& state) {
  Fixture& f = fixture();
  render_detail::Extractor extractor;
  render_detail::DrawList list;
  RenderQuality q;
  for (auto _ : state) {
    RenderStats stats;
    extractor.extract(*f.rt, kW, kH, q, list, stats);
    benchmark::DoNotOptimize(list.opaque.data());
  }
  state.counters["meshes"] =
      double(list.opaque.size() + list.outlined.size() + list.transparentMeshes.size());
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

// Submission alone: the engine's GL passes over a list recorded once, in an offscreen target
// of its own.
void BM_Submit(benchmark::State& state) {
  Fixture& f = fixture();
  auto backend = makeOffscreenBackend(kW, kH);
  uint32_t fbo = 0;
  int w = 0, h = 0;
  if (!f.ok || !backend || !backend->begin(fbo, w, h)) {
    state.SkipWithError("offscreen GL is not available");
    return;
  }
  RenderQuality q;
  q.shadows = state.range(0) != 0;
  q.samples = int(state.range(1));
  render_detail::DrawList list;
  RenderStats recorded;
  backend->renderer.extract(*f.rt, w, h, q, list, recorded);
  RenderStats stats;
  for (auto _ : state) {
    stats = recorded;
    backend->renderer.submit(list, fbo, w, h, q, stats);
    glFinish();
  }
  state.counters["draws"] = stats.drawCalls;
  state.counters["meshes"] = stats.meshes;
}
BENCHMARK(BM_Submit)
    ->ArgNames({"shadows", "samples"})
    ->Args({1, kSamples})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
