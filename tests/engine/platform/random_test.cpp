/*
 * Pins a seeded generator by exact values for one seed, by restarting the shared stream, and by
 * range and evenness over many draws. The seeds are fixed, so even the statistical checks give the
 * same result on each run.
 */
#include "engine/platform/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using engine::RandomStream;

namespace {

// Saved replays and tuned levels rely on these exact values for a seed.
TEST(RandomTest, SeedGivesTheSameValuesEverywhere) {
  RandomStream bits(12345);
  EXPECT_EQ(bits.next(), 0xbe6a36374160d49bull);
  EXPECT_EQ(bits.next(), 0x214aaa0637a688c6ull);
  EXPECT_EQ(bits.next(), 0xf69d16de9954d388ull);

  // A float is the 64-bit draw scaled to 0..1: 0xbe6a... divided by 2^64 is about 0.7438.
  RandomStream values(12345);
  EXPECT_FLOAT_EQ(values.value(), 0.74380821f);
  EXPECT_FLOAT_EQ(values.value(), 0.130045548f);

  RandomStream ints(12345);
  for (int expected : {-7, 8, 6, 5, -6}) EXPECT_EQ(ints.integer(-10, 10), expected);
}

TEST(RandomTest, SharedStreamRestartsOnSeed) {
  engine::seedRandom(77);
  float a = engine::randomValue();
  int b = engine::randomInt(0, 1000);
  float c = engine::randomRange(-5, 5);
  engine::seedRandom(78);
  EXPECT_NE(engine::randomValue(), a);
  engine::seedRandom(77);
  EXPECT_EQ(engine::randomValue(), a);
  EXPECT_EQ(engine::randomInt(0, 1000), b);
  EXPECT_EQ(engine::randomRange(-5, 5), c);
}

TEST(RandomTest, ValuesStayInRangeAndSpreadEvenly) {
  RandomStream r(1);
  double sum = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    float v = r.value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    sum += v;
    float x = r.range(2.0f, -3.0f);  // reversed bounds are fine
    ASSERT_GE(x, -3.0f);
    ASSERT_LE(x, 2.0f);
  }
  // The mean of 200000 even draws strays by about 0.0006, so 0.005 leaves ample room.
  EXPECT_NEAR(sum / n, 0.5, 0.005);
}

TEST(RandomTest, IntegersCoverTheHalfOpenRangeEvenly) {
  struct Case {
    int lo, hi;
  };
  for (Case c : {Case{0, 2}, Case{-3, 4}, Case{5, 6}, Case{INT_MAX - 3, INT_MAX}}) {
    RandomStream r(9);
    // Widened before subtracting, so that a wide range could not overflow int.
    std::vector<int> hits(size_t(int64_t(c.hi) - c.lo), 0);
    for (int i = 0; i < 7000; ++i) {
      int v = r.integer(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
      ++hits[size_t(int64_t(v) - c.lo)];
    }
    // For -3 to 4 there are seven buckets, each expected to hold 1000 hits, give or take 150.
    for (int h : hits) EXPECT_NEAR(h, 7000.0 / hits.size(), 7000.0 / hits.size() * 0.15);
  }
  RandomStream r(3);
  EXPECT_EQ(r.integer(4, 4), 4);
  // An empty or reversed range returns its first bound.
  EXPECT_EQ(r.integer(4, -1), 4);
  std::set<bool> signs;
  for (int i = 0; i < 64; ++i) signs.insert(r.integer(INT_MIN, INT_MAX) < 0);
  EXPECT_EQ(signs.size(), 2u);  // the full span works without overflow
}

}  // namespace
