// Writes the game's small sound effects as 16-bit mono WAV files, so the committed clips can be
// rebuilt and changed from code. Same output on every run (the noise is seeded).
//   g++ -std=c++20 -O2 tools/make_sounds.cpp -o /tmp/make_sounds && /tmp/make_sounds content/sounds
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Noise {
  uint32_t state = 0x9e3779b9u;
  double next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

// Samples `seconds` of `f(t)`, with 4 ms fades at both ends so no clip starts or stops on a click.
std::vector<double> render(double seconds, const std::function<double(double)>& f) {
  std::vector<double> out(size_t(seconds * kRate));
  const double fade = 0.004;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = double(i) / kRate;
    double g = std::min({1.0, t / fade, (seconds - t) / fade});
    out[i] = f(t) * g;
  }
  return out;
}

// A sine whose frequency glides from f0 to f1 over `length` seconds.
struct Sweep {
  double f0, f1, length, phase = 0;
  double at(double t) {
    double k = std::min(t / length, 1.0);
    phase += 2 * kPi * (f0 + (f1 - f0) * k) / kRate;
    return std::sin(phase);
  }
};

std::vector<double> pickUp() {
  Sweep s{520, 980, 0.12};
  return render(0.14, [&](double t) { return 0.6 * s.at(t) * std::exp(-t * 18); });
}

std::vector<double> merge() {
  // A quick rising triad with a soft octave on top.
  const double notes[] = {523.25, 659.25, 783.99, 1046.5};
  double phase[4] = {};
  return render(0.42, [&](double t) {
    double v = 0;
    for (int n = 0; n < 4; ++n) {
      double start = n * 0.06;
      if (t < start) continue;
      phase[n] += 2 * kPi * notes[n] / kRate;
      double e = std::exp(-(t - start) * 9);
      v += (std::sin(phase[n]) + 0.3 * std::sin(2 * phase[n])) * e;
    }
    return 0.22 * v;
  });
}

std::vector<double> drop() {
  Sweep s{190, 55, 0.16};
  Noise noise;
  return render(0.18, [&](double t) {
    return 0.8 * s.at(t) * std::exp(-t * 20) + 0.15 * noise.next() * std::exp(-t * 60);
  });
}

// Scales the clip so that its loudest sample is `peak`.
std::vector<double> normalised(std::vector<double> v, double peak) {
  double m = 0;
  for (double s : v) m = std::max(m, std::fabs(s));
  if (m > 0)
    for (double& s : v) s *= peak / m;
  return v;
}

std::vector<double> jarBreak() {
  Noise noise;
  double low = 0, band = 0;
  return normalised(render(0.45,
                           [&](double t) {
                             // Noise through a resonant filter whose pitch falls, plus sparse
                             // clicks of shards.
                             double cutoff = 3200 * std::exp(-t * 3) + 600;
                             double f = 2 * std::sin(kPi * cutoff / kRate);
                             double x = noise.next();
                             low += f * band;
                             band += f * (x - low - 0.35 * band);
                             double shard = noise.next() > 0.995 ? noise.next() : 0.0;
                             return 0.5 * band * std::exp(-t * 7) + 0.6 * shard * std::exp(-t * 5);
                           }),
                    0.8);
}

std::vector<double> coin() {
  double phase = 0;
  return render(0.32, [&](double t) {
    double freq = t < 0.07 ? 987.77 : 1318.5;
    phase += 2 * kPi * freq / kRate;
    double e = t < 0.07 ? 1.0 : std::exp(-(t - 0.07) * 10);
    // A rounded square: bright like a coin but not harsh.
    return 0.28 * std::tanh(3 * std::sin(phase)) * e;
  });
}

bool writeWav(const std::string& path, const std::vector<double>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (double s : samples) {
    auto v = int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
    std::fwrite(&v, 2, 1, f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "content/sounds";
  struct Clip {
    const char* name;
    std::vector<double> (*make)();
  };
  const Clip clips[] = {{"pickup", pickUp},
                        {"merge", merge},
                        {"drop", drop},
                        {"jar_break", jarBreak},
                        {"coin", coin}};
  for (const Clip& c : clips) {
    std::string path = dir + "/" + c.name + ".wav";
    if (!writeWav(path, c.make())) {
      std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
