// Loading content: the main scene (with the board, the rig and every level template its level
// list names) and the busiest roll level on its own, each from a fresh runtime so that every
// template is read and built again. The medians of 50 loads are reported in milliseconds.
//
// Given ROLLMERGE_BENCH_FLAT_CONTENT, a folder with the same content spelled out flat (each
// template in full, as it was before templates extended one another:
//   git archive bb739c6 content | tar -x -C /tmp/flat
// then ROLLMERGE_BENCH_FLAT_CONTENT=/tmp/flat/content), the loads alternate between the two
// folders, one of each in turn so that both see the same machine, and the ratio composed / flat
// is reported as well (the goal: at most 1.05).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/runtime/runtime.h"

namespace {
using namespace engine;

struct Content {
  std::string root;
  std::string level;  // the busiest roll level's template name in that folder
};

// Milliseconds to load `what` ("scene" or "level") from `c`, from a fresh runtime.
double loadOnce(const Content& c, bool scene) {
  SceneLoader::setContentRoot(c.root);
  auto rt = std::make_unique<Runtime>();
  auto start = std::chrono::steady_clock::now();
  bool ok;
  if (scene) {
    std::vector<std::unique_ptr<SceneObject>> roots;
    ok = SceneLoader::read("scenes/main.json", roots);
    benchmark::DoNotOptimize(roots.data());
  } else {
    ok = bool(SceneLoader::getTemplate(c.level));
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ok) std::abort();  // a broken content folder is not a measurement
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_ContentLoad(benchmark::State& state) {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  const bool scene = state.range(0) == 0;
  const Content composed{std::string(ROLLMERGE_SOURCE_DIR) + "/content", "levels/15_roll"};
  const char* flatRoot = std::getenv("ROLLMERGE_BENCH_FLAT_CONTENT");
  const Content flat{flatRoot ? flatRoot : "", "levels/level10"};
  std::vector<double> now, before;
  for (auto _ : state) {
    now.push_back(loadOnce(composed, scene));
    if (flatRoot) before.push_back(loadOnce(flat, scene));
  }
  SceneLoader::setContentRoot(composed.root);
  state.counters["median_ms"] = median(now);
  if (flatRoot) {
    state.counters["flat_median_ms"] = median(before);
    state.counters["ratio_to_flat"] = median(now) / median(before);
  }
  state.SetLabel(scene ? "scenes/main.json" : composed.level);
}
BENCHMARK(BM_ContentLoad)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("level")
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace
