// Writes the game's sound effects as mono IMA ADPCM WAV files, so the committed clips can be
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

// The family's voices. A pluck: a sine with a soft octave that fades faster than it.
double pluck(double phase, double t) {
  return std::sin(phase) + 0.3 * std::sin(2 * phase) * std::exp(-t * 12);
}

// Noise through a resonant band-pass whose centre moves with time.
struct Band {
  Noise noise;
  double low = 0, band = 0;
  double at(double centre, double damping = 0.35) {
    double f = 2 * std::sin(kPi * std::min(centre, kRate / 4.0) / kRate);
    double x = noise.next();
    low += f * band;
    band += f * (x - low - damping * band);
    return band;
  }
};

// Notes of the family's scale (C major pentatonic), in Hz.
constexpr double C4 = 261.63, D4 = 293.66, E4 = 329.63, G4 = 392.0, A4 = 440.0;
constexpr double C5 = 523.25, D5 = 587.33, E5 = 659.25, G5 = 783.99, A5 = 880.0;
constexpr double C6 = 1046.5, E6 = 1318.5;

// Plucked notes, each {start seconds, frequency, decay per second, level}.
struct Note {
  double start, freq, decay, level;
};
std::vector<double> plucks(double seconds, std::vector<Note> notes) {
  std::vector<double> phase(notes.size(), 0);
  return render(seconds, [&](double t) {
    double v = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
      const Note& note = notes[n];
      if (t < note.start) continue;
      phase[n] += 2 * kPi * note.freq / kRate;
      double age = t - note.start;
      v += note.level * pluck(phase[n], age) * std::min(1.0, age / 0.003) *
           std::exp(-age * note.decay);
    }
    return v;
  });
}

std::vector<double> tap() {
  // A button pressed: the family's pluck, short and high, on a soft tick.
  Noise tick;
  double phase = 0;
  return render(0.08, [&](double t) {
    phase += 2 * kPi * G5 / kRate;
    return pluck(phase, t) * std::exp(-t * 55) + 0.3 * tick.next() * std::exp(-t * 400);
  });
}

std::vector<double> pickUp() {
  Sweep s{520, 980, 0.12};
  return render(0.14, [&](double t) { return 0.6 * s.at(t) * std::exp(-t * 18); });
}

std::vector<double> hover() {
  // A held unit comes over a place it could go: a soft, short blip under the pickup's pitch,
  // which the game bends up over a match and down over a mismatch.
  double phase = 0;
  return render(0.06, [&](double t) {
    phase += 2 * kPi * E5 / kRate;
    return 0.5 * std::sin(phase) * std::exp(-t * 60);
  });
}

std::vector<double> merge() {
  // A quick rising arpeggio; the game plays it higher for higher kinds.
  return plucks(0.42, {{0, C5, 9, 1}, {0.06, E5, 9, 1}, {0.12, G5, 9, 1}, {0.18, C6, 9, 1}});
}

std::vector<double> drop() {
  Sweep s{190, 55, 0.16};
  Noise noise;
  return render(0.18, [&](double t) {
    return 0.8 * s.at(t) * std::exp(-t * 20) + 0.15 * noise.next() * std::exp(-t * 60);
  });
}

std::vector<double> buy() {
  // A pop as the unit appears, then a bright two-note answer.
  Sweep pop{300, 700, 0.03};
  std::vector<double> notes = plucks(0.26, {{0.03, E5, 14, 0.8}, {0.09, A5, 12, 0.9}});
  std::vector<double> out =
      render(0.26, [&](double t) { return 0.7 * pop.at(t) * std::exp(-t * 70); });
  for (size_t i = 0; i < out.size(); ++i) out[i] += notes[i];
  return out;
}

std::vector<double> refused() {
  // Two low, muffled notes stepping down: "no".
  double phase = 0;
  return render(0.26, [&](double t) {
    double freq = t < 0.11 ? E4 * 0.5 : C4 * 0.5;
    double age = t < 0.11 ? t : t - 0.11;
    phase += 2 * kPi * freq / kRate;
    return std::tanh(2.5 * std::sin(phase)) * std::exp(-age * 14);
  });
}

std::vector<double> rollStart() {
  // A whoosh rising as the bottle sets off, with a glass-like ring on top.
  Band air;
  Sweep ring{G5, C6, 0.3};
  return render(0.45, [&](double t) {
    double swell = std::sin(kPi * std::min(t / 0.45, 1.0));
    return 0.9 * air.at(500 + 2500 * t / 0.45, 0.5) * swell + 0.25 * ring.at(t) * std::exp(-t * 6);
  });
}

std::vector<double> jarBreak() {
  // Noise through a resonant filter whose pitch falls, plus sparse clicks of shards.
  Band body;
  Noise shards;
  return render(0.45, [&](double t) {
    double shard = shards.next() > 0.995 ? shards.next() : 0.0;
    return 0.5 * body.at(3200 * std::exp(-t * 3) + 600) * std::exp(-t * 7) +
           0.6 * shard * std::exp(-t * 5);
  });
}

std::vector<double> jarHole() {
  // A dull knock on clay that holds: low body, short crack, no shards.
  Sweep knock{220, 150, 0.05};
  Band crack;
  return render(0.2, [&](double t) {
    return 0.8 * knock.at(t) * std::exp(-t * 25) + 0.5 * crack.at(1100, 0.3) * std::exp(-t * 45);
  });
}

std::vector<double> coin() {
  double phase = 0;
  return render(0.32, [&](double t) {
    double freq = t < 0.07 ? 987.77 : E6;
    phase += 2 * kPi * freq / kRate;
    double e = t < 0.07 ? 1.0 : std::exp(-(t - 0.07) * 10);
    // A rounded square: bright like a coin but not harsh.
    return 0.28 * std::tanh(3 * std::sin(phase)) * e;
  });
}

std::vector<double> upgrade() {
  // The merge's arpeggio carried an octave further up, quicker.
  return plucks(0.55, {{0, C5, 8, 0.8},
                       {0.045, E5, 8, 0.8},
                       {0.09, G5, 8, 0.8},
                       {0.135, C6, 7, 0.9},
                       {0.18, E6, 5, 0.9}});
}

std::vector<double> win() {
  // A short fanfare: three quick notes and a long high one over its fifth below.
  return plucks(1.2, {{0, C5, 6, 0.8},
                      {0.11, E5, 6, 0.8},
                      {0.22, G5, 6, 0.8},
                      {0.36, C6, 2.5, 1},
                      {0.36, G5, 2.5, 0.6},
                      {0.36, C5, 2.5, 0.5}});
}

std::vector<double> fail() {
  // The same voice going down, slower, ending low.
  return plucks(1.0, {{0, G4, 5, 0.9},
                      {0.2, E4, 5, 0.9},
                      {0.4, D4, 4, 0.9},
                      {0.6, C4 / 2, 3, 1},
                      {0.6, C4, 3, 0.5}});
}

std::vector<double> launch() {
  // Air rushing past as the unit leaves the pad.
  Band air;
  Sweep thrum{140, 420, 0.3};
  return render(0.38, [&](double t) {
    double swell = std::min(1.0, t / 0.05) * std::exp(-t * 5);
    return 0.8 * air.at(700 + 3000 * t, 0.45) * swell + 0.4 * thrum.at(t) * std::exp(-t * 9);
  });
}

std::vector<double> landing() {
  // The drop's thud, heavier, with the scatter of what it hit.
  Sweep body{150, 40, 0.25};
  Band dirt;
  return render(0.4, [&](double t) {
    return 0.9 * body.at(t) * std::exp(-t * 10) +
           0.4 * dirt.at(1500 * std::exp(-t * 4) + 300) * std::exp(-t * 9);
  });
}

std::vector<double> shellWarning() {
  // The whistle of a falling shell: a falling tone with a slight waver, louder as it nears.
  double phase = 0;
  return render(0.7, [&](double t) {
    double freq = 1700 * std::exp(-t * 0.9) + 40 * std::sin(2 * kPi * 7 * t);
    phase += 2 * kPi * freq / kRate;
    return std::sin(phase) * (0.35 + 0.65 * t / 0.7);
  });
}

std::vector<double> shellHit() {
  // A boom: a deep falling body and a burst of noise.
  Sweep body{110, 35, 0.4};
  Band blast;
  return render(0.55, [&](double t) {
    return 0.9 * body.at(t) * std::exp(-t * 6) +
           0.6 * blast.at(2500 * std::exp(-t * 6) + 200, 0.6) * std::exp(-t * 8);
  });
}

std::vector<double> flag() {
  // Cloth fluttering down, then the pole's knock, then the fail's last low note.
  Band cloth;
  double phase = 0;
  return render(0.7, [&](double t) {
    double flutter = 0.5 + 0.5 * std::sin(2 * kPi * 18 * t);
    double v = t < 0.45 ? 0.6 * cloth.at(1800 - 1800 * t) * flutter * (1 - t / 0.45) : 0;
    if (t >= 0.4) {
      double age = t - 0.4;
      phase += 2 * kPi * (G4 / 2) / kRate;
      v += 0.9 * pluck(phase, age) * std::exp(-age * 8);
    }
    return v;
  });
}

// Scales the clip to the family's loudness (`rms`, over the whole clip) unless that would put
// its loudest sample above `peak`; then to `peak`.
std::vector<double> levelled(std::vector<double> v, double rms, double peak) {
  double m = 0, sum = 0;
  for (double s : v) {
    m = std::max(m, std::fabs(s));
    sum += s * s;
  }
  if (m == 0) return v;
  const double gain = std::min(peak / m, rms / std::sqrt(sum / double(v.size())));
  for (double& s : v) s *= gain;
  return v;
}

// IMA ADPCM, mono: four bits a sample, a quarter of 16-bit PCM, which every WAV reader of ours
// (SDL's, native and in the browser) decodes. Blocks of 256 bytes start with the exact sample
// and the step index.
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kBlockBytes = 256;
constexpr int kBlockSamples = (kBlockBytes - 4) * 2 + 1;

std::vector<uint8_t> imaAdpcm(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> out;
  int index = 0;
  for (size_t start = 0; start < pcm.size(); start += kBlockSamples) {
    const size_t end = std::min(pcm.size(), start + kBlockSamples);
    int predicted = pcm[start];
    out.push_back(uint8_t(predicted & 0xff));
    out.push_back(uint8_t((predicted >> 8) & 0xff));
    out.push_back(uint8_t(index));
    out.push_back(0);
    int pending = -1;  // a low nibble waiting for its high one
    for (size_t i = start + 1; i < end; ++i) {
      int step = kStepTable[index];
      int diff = pcm[i] - predicted;
      int code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      int delta = step >> 3;
      if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 2;
        diff -= step;
        delta += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 1;
        delta += step;
      }
      predicted = std::clamp(predicted + (code & 8 ? -delta : delta), -32768, 32767);
      index = std::clamp(index + kIndexTable[code & 7], 0, 88);
      if (pending < 0) {
        pending = code;
      } else {
        out.push_back(uint8_t(pending | (code << 4)));
        pending = -1;
      }
    }
    if (pending >= 0) out.push_back(uint8_t(pending));
    // A short last block is padded whole (a reader drops a cut one); the fact chunk's count
    // ends the sound at its last sample.
    while (out.size() % kBlockBytes != 0) out.push_back(0);
  }
  return out;
}

bool writeWav(const std::string& path, const std::vector<double>& samples) {
  std::vector<int16_t> pcm;
  for (double s : samples) pcm.push_back(int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767)));
  const std::vector<uint8_t> data = imaAdpcm(pcm);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const uint32_t dataBytes = uint32_t(data.size());
  std::fwrite("RIFF", 1, 4, f);
  u32(4 + (8 + 20) + (8 + 4) + 8 + dataBytes + (dataBytes & 1));
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(20);
  u16(0x11);  // IMA ADPCM
  u16(1);     // mono
  u32(kRate);
  u32(uint32_t(uint64_t(kRate) * kBlockBytes / kBlockSamples));
  u16(kBlockBytes);
  u16(4);  // bits a sample
  u16(2);  // extra bytes
  u16(kBlockSamples);
  std::fwrite("fact", 1, 4, f);
  u32(4);
  u32(uint32_t(pcm.size()));
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  std::fwrite(data.data(), 1, data.size(), f);
  if (dataBytes & 1) std::fputc(0, f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "content/sounds";
  // One loudness for the family (-15 dBFS RMS), no peak above -3 dBFS: a few at once at the
  // scene's volumes stay under full scale, and the scene sets each one's level against the rest.
  constexpr double kRms = 0.178, kPeak = 0.708;
  struct Clip {
    const char* name;
    std::vector<double> (*make)();
  };
  const Clip clips[] = {{"tap", tap},
                        {"pickup", pickUp},
                        {"hover", hover},
                        {"merge", merge},
                        {"drop", drop},
                        {"buy", buy},
                        {"refused", refused},
                        {"roll_start", rollStart},
                        {"jar_break", jarBreak},
                        {"jar_hole", jarHole},
                        {"coin", coin},
                        {"upgrade", upgrade},
                        {"win", win},
                        {"fail", fail},
                        {"launch", launch},
                        {"landing", landing},
                        {"shell_warning", shellWarning},
                        {"shell_hit", shellHit},
                        {"flag", flag}};
  for (const Clip& c : clips) {
    std::string path = dir + "/" + c.name + ".wav";
    if (!writeWav(path, levelled(c.make(), kRms, kPeak))) {
      std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
