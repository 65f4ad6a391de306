// engine::log::write with its ring full, against the raw work it must do per line at the cap:
// copying the text into the oldest slot of a fixed ring of strings. Nothing is echoed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/platform/log.h"

namespace {
constexpr size_t kCap = 10000;
const std::string kLine = "prefs: cannot save 'Tile_r3c1' to /tmp/prefs.db: database is locked";

void BM_LogWriteAtCap(benchmark::State& state) {
  engine::log::setEchoLevel(engine::LogLevel::Error);
  engine::log::setKeepLimit(kCap);
  for (size_t i = 0; i < kCap; ++i) engine::log::info(kLine);  // full before timing
  for (auto _ : state) engine::log::info(kLine);
  state.SetItemsProcessed(state.iterations());
  engine::log::clear();
}
BENCHMARK(BM_LogWriteAtCap);

void BM_RawRingAssign(benchmark::State& state) {
  std::vector<std::string> ring(kCap, kLine);
  size_t next = 0;
  for (auto _ : state) {
    ring[next].assign(kLine);
    next = (next + 1) % kCap;
    benchmark::DoNotOptimize(ring[next].data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRingAssign);

// A debug line nobody asked for costs a check and nothing else.
void BM_LogDebugDropped(benchmark::State& state) {
  engine::log::setDebug(false);
  for (auto _ : state) engine::log::debug(kLine);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugDropped);
}  // namespace
