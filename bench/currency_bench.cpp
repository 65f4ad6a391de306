// ChangeCurrency per call against snprintf("%.15g") of the same amounts, and against to_chars of
// the values it prints (the amount scaled and rounded to its suffix, as the rule does): the rule
// adds a threshold walk, a rounding, a suffix and its string to the general-form formatting.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "game/economy/coins_manager.h"

namespace {

// Balances and prices as the game shows them, from a few coins to the top of the table.
std::vector<double> amounts() {
  std::vector<double> v;
  double x = 7;
  for (int k = 0; k < 64; ++k) {
    v.push_back(x);
    x = x * 3.7 + 13;
  }
  for (double p : {300.0, 999.0, 1500.0, 12345.0, 999999.0, 2147483647.0, 5.5e60}) v.push_back(p);
  return v;
}

void BM_ChangeCurrency(benchmark::State& state) {
  game::CoinsManager wallet;
  const std::vector<double> values = amounts();
  size_t k = 0;
  for (auto _ : state) {
    std::string s = wallet.ChangeCurrency(values[k]);
    benchmark::DoNotOptimize(s.data());
    if (++k == values.size()) k = 0;
  }
}
BENCHMARK(BM_ChangeCurrency);

void BM_Snprintf15g(benchmark::State& state) {
  const std::vector<double> values = amounts();
  size_t k = 0;
  char buf[48];
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%.15g", values[k]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    if (++k == values.size()) k = 0;
  }
}
BENCHMARK(BM_Snprintf15g);

// The values ChangeCurrency prints for those amounts, read back from its own output.
std::vector<double> printedValues() {
  game::CoinsManager wallet;
  std::vector<double> out;
  for (double a : amounts()) {
    std::string s = wallet.ChangeCurrency(a);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    out.push_back(v);
  }
  return out;
}

void BM_ToCharsPrinted(benchmark::State& state) {
  const std::vector<double> values = printedValues();
  size_t k = 0;
  char buf[48];
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, values[k], std::chars_format::general, 15);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buf);
    if (++k == values.size()) k = 0;
  }
}
BENCHMARK(BM_ToCharsPrinted);

}  // namespace
