// Seedable random values that repeat exactly for a seed on every platform and library
// (xoshiro256** seeded through splitmix64; no std distributions).
#pragma once
#include <cstdint>

namespace engine {

// One independent stream of random values.
class RandomStream {
 public:
  // A stream started from kDefaultSeed.
  RandomStream();
  explicit RandomStream(uint64_t seed) { this->seed(seed); }

  // Restarts the stream; the same seed gives the same values.
  void seed(uint64_t seed);
  // 64 uniformly random bits.
  uint64_t next();
  // Uniform in [0, 1], both ends included (24-bit steps).
  float value();
  // Uniform in [lo, hi] (either order).
  float range(float lo, float hi);
  // Uniform integer in [lo, hiExclusive); lo when the range is empty.
  int integer(int lo, int hiExclusive);

  static constexpr uint64_t kDefaultSeed = 0x5EEDF00D2024ull;

 private:
  uint64_t s_[4];
};

// The engine's shared stream; starts from RandomStream::kDefaultSeed until seeded.
RandomStream& randomStream();
// Restarts the shared stream.
void seedRandom(uint64_t seed);
// Uniform in [0, 1], both ends included.
float randomValue();
// Uniform in [lo, hi].
float randomRange(float lo, float hi);
// Uniform integer in [lo, hiExclusive); lo when hiExclusive <= lo.
int randomInt(int lo, int hiExclusive);

}  // namespace engine
