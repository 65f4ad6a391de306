#include "engine/platform/random.h"

namespace engine {
namespace {
uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}
}  // namespace

RandomStream::RandomStream() {
  seed(kDefaultSeed);
}

void RandomStream::seed(uint64_t seed) {
  // splitmix64 never yields four zero words, the one state xoshiro cannot leave.
  for (uint64_t& word : s_) word = splitmix64(seed);
}

uint64_t RandomStream::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

float RandomStream::value() {
  // 2^24 - 1 steps are exact in a float, so 0 and 1 are both reachable.
  return float(next() >> 40) * (1.0f / 16777215.0f);
}

float RandomStream::range(float lo, float hi) {
  return lo + (hi - lo) * value();
}

int RandomStream::integer(int lo, int hiExclusive) {
  if (hiExclusive <= lo) return lo;
  const uint64_t span = uint64_t(int64_t(hiExclusive) - int64_t(lo));
  // Rejecting the short top slice keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t r;
  do r = next();
  while (r >= limit);
  return int(int64_t(lo) + int64_t(r % span));
}

RandomStream& randomStream() {
  static RandomStream stream;
  return stream;
}
void seedRandom(uint64_t seed) {
  randomStream().seed(seed);
}
float randomValue() {
  return randomStream().value();
}
float randomRange(float lo, float hi) {
  return randomStream().range(lo, hi);
}
int randomInt(int lo, int hiExclusive) {
  return randomStream().integer(lo, hiExclusive);
}

}  // namespace engine
