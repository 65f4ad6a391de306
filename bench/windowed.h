// The one loop of the benches that time a world in motion: each iteration runs `step` on the
// world, and every `window` steps the world is rebuilt by `build`, outside the timing, so that
// the timing sees the same stretch of motion over and over.
#pragma once
#include <benchmark/benchmark.h>

#include <utility>

template <class Build, class Step>
auto stepInWindows(benchmark::State& state, int window, Build&& build, Step&& step) {
  auto world = build();
  int steps = 0;
  for (auto _ : state) {
    if (steps == window) {
      state.PauseTiming();
      world.reset();
      world = build();
      steps = 0;
      state.ResumeTiming();
    }
    step(*world);
    ++steps;
  }
  return world;
}
