// The benchmarks' start: the component lists are registered before any benchmark loads content.
#include <benchmark/benchmark.h>

#include "engine/scene/registry.h"
#include "game/register_components.h"

int main(int argc, char** argv) {
  engine::registerComponents();
  game::registerComponents();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
