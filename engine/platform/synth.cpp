/*
 * Turns a song text into one loop of mono samples. SongRenderer::start checks the whole song and
 * lays out its notes as sample positions, renderSome adds them one by one into a shared buffer,
 * and finish scales that buffer to the asked peak and hands it over. Each note is an oscillator or
 * filtered noise shaped by its voice's envelope, and its end wraps round to the loop's start. Call
 * start first, and again after finish for another song; renderSong runs the whole sequence in one
 * go.
 */
#include "engine/platform/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace engine::synth {

// Xorshift generator for the drums. The state must never be zero: the shifts would keep it zero
// and every value would be -1. A non-zero state stays non-zero.
struct Noise {
  uint32_t state = 0x2545f491u;
  double next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxSeconds = 60;
constexpr double kMaxTail = 2.0;  // seconds a note may ring after it is let go

enum class Voice { Sine, Triangle, Pluck, Bass, Pad, Kick, Snare, Hat };

struct VoiceInfo {
  const char* name;
  Voice voice;
  double attack;   // seconds to full level
  double decay;    // per second while held (exponential)
  double release;  // seconds to silence once let go
  double pitch;    // Hz of "x"
};

// Each pitch must be above 0, because start reads a frequency of 0 as a rest. The hat's pitch goes
// no further than that: its sound is filtered noise, which ignores the frequency.
constexpr VoiceInfo kVoices[] = {
    {"sine", Voice::Sine, 0.01, 1.5, 0.12, 440},
    {"triangle", Voice::Triangle, 0.008, 2.0, 0.1, 440},
    {"pluck", Voice::Pluck, 0.003, 7.0, 0.15, 440},
    {"bass", Voice::Bass, 0.005, 3.0, 0.08, 65.41},
    {"pad", Voice::Pad, 0.08, 0.4, 0.35, 261.63},
    {"kick", Voice::Kick, 0.001, 22.0, 0.05, 50},
    {"snare", Voice::Snare, 0.001, 16.0, 0.05, 180},
    {"hat", Voice::Hat, 0.001, 45.0, 0.02, 8000},
};

const VoiceInfo* findVoice(const std::string& name) {
  for (const VoiceInfo& v : kVoices)
    if (name == v.name) return &v;
  return nullptr;
}

// Starts at its top: phase 0 gives 1, 0.25 gives 0 and 0.5 gives -1. The envelope's attack, which
// begins at 0, hides that jump.
double triangle(double phase) {  // phase in cycles
  double f = phase - std::floor(phase);
  return 4 * std::fabs(f - 0.5) - 1;
}

// Adds one note to the loop, wrapping past its end.
void renderNote(std::vector<float>& out, int rate, const VoiceInfo& v, double freq, size_t start,
                double held, double volume, Noise& noise) {
  const size_t n = out.size();
  const double total = held + v.release;
  // Capped at the loop's length, so a note never overlaps its own beginning. The releases in
  // kVoices are all far below kMaxTail, which bounds any longer one.
  const size_t count = std::min(size_t(std::min(total, held + kMaxTail) * rate), n);
  double phase = 0, low = 0, band = 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = double(i) / rate;
    // The decay stops at `held`, so the release fades in a straight line from the level reached
    // there. A pluck held 0.3 s has fallen to exp(-2.1), about 0.12, and is silent at 0.45 s.
    double env = std::min(1.0, t / v.attack) * std::exp(-v.decay * std::min(t, held));
    if (t > held) env *= std::max(0.0, 1 - (t - held) / v.release);
    // The attack test is needed because the envelope is 0 at the first sample, which would end
    // every note at once. Where a drum note stops also decides how many noise values it uses, and
    // so what later drums sound like.
    if (env < 1e-4 && t > v.attack) break;
    double s = 0;
    switch (v.voice) {
      case Voice::Sine:
        s = std::sin(2 * kPi * phase);
        break;
      case Voice::Triangle:
        s = triangle(phase);
        break;
      case Voice::Pluck:
        s = std::sin(2 * kPi * phase) + 0.3 * std::sin(4 * kPi * phase) * std::exp(-t * 12);
        break;
      case Voice::Bass:
        s = 0.6 * triangle(phase) + 0.5 * std::sin(2 * kPi * phase);
        break;
      case Voice::Pad:
        // The second triangle runs 0.4% sharp, so the two drift in and out of step: about once a
        // second at 261.63 Hz.
        s = 0.5 * (triangle(phase) + triangle(phase * 1.004 + 0.25));
        break;
      case Voice::Kick:
        s = std::sin(2 * kPi * phase);
        break;
      case Voice::Snare: {
        const double x = noise.next();
        // A band-pass around 1800 Hz over the noise. `low` and `band` are its memory from sample
        // to sample, and `low` must be updated before `band` uses it.
        const double f = 2 * std::sin(kPi * 1800.0 / rate);
        low += f * band;
        band += f * (x - low - 0.6 * band);
        s = 0.8 * band + 0.4 * std::sin(2 * kPi * phase) * std::exp(-t * 30);
        break;
      }
      case Voice::Hat: {
        const double x = noise.next();
        low += 0.35 * (x - low);
        s = x - low;  // the top of the noise
        break;
      }
    }
    double f = freq;
    // The kick's pitch falls from three times its note to the note within ~40 ms.
    if (v.voice == Voice::Kick) f = freq * (1 + 2 * std::exp(-t * 60));
    // Phase is summed step by step rather than computed as frequency times time, so the kick's
    // falling pitch bends the wave without a jump.
    phase += f / rate;
    // Notes add up and may pass 1 here; finish brings the level down.
    out[(start + i) % n] += float(s * env * volume);
  }
}

}  // namespace

float noteFrequency(std::string_view note) {
  if (note.size() < 2 || note.size() > 4) return 0;
  // Semitones above C, since octave numbers change at C.
  static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = note[0];
  if (letter < 'A' || letter > 'G') return 0;
  int semitone = kSemitone[letter - 'A'];
  size_t i = 1;
  if (note[i] == '#') {
    ++semitone;
    ++i;
  } else if (note[i] == 'b') {
    --semitone;
    ++i;
  }
  if (i >= note.size()) return 0;
  int octave = 0;
  bool negative = false;
  if (note[i] == '-') {
    negative = true;
    ++i;
  }
  // Exactly one digit must be left, so "C10" is refused. The length is tested first, which keeps
  // "C-" from being read past its end.
  if (i + 1 != note.size() || note[i] < '0' || note[i] > '9') return 0;
  octave = note[i] - '0';
  if (negative) octave = -octave;
  // C4 gives -9, about 261.63 Hz. A flat may cross the octave: Cb4 gives -10, the same as B3.
  const int fromA4 = semitone - 9 + (octave - 4) * 12;
  return float(440.0 * std::pow(2.0, fromA4 / 12.0));
}

struct SongRenderer::Note {
  const VoiceInfo* voice;
  double freq;
  size_t start;
  double held;
  double volume;
};

// Defined here because the header only declares Noise and Note, and destroying or moving their
// owners needs the full types.
SongRenderer::SongRenderer() = default;
SongRenderer::~SongRenderer() = default;
SongRenderer::SongRenderer(SongRenderer&&) noexcept = default;
SongRenderer& SongRenderer::operator=(SongRenderer&&) noexcept = default;

bool SongRenderer::start(const std::string& json, int sampleRate, std::string& error) {
  out_.clear();
  notes_.clear();
  next_ = 0;
  rate_ = sampleRate;
  // A fresh generator for each song, so a reused renderer gives the same samples as a new one.
  noise_ = std::make_unique<Noise>();
  const nlohmann::json song = nlohmann::json::parse(json, nullptr, false);
  auto fail = [&](const std::string& where, const std::string& what) {
    error = where + ": " + what;
    out_.clear();
    notes_.clear();
    return false;
  };
  if (song.is_discarded()) return fail("/", "not valid JSON");
  if (!song.is_object()) return fail("/", "a song is an object");
  // Nothing is returned for a missing required key or a value that is not a number, so an explicit
  // null is an error and does not fall back to the default.
  auto number = [&](const nlohmann::json& o, const char* key, double fallback,
                    bool required) -> std::optional<double> {
    if (!o.contains(key)) {
      if (required) return std::nullopt;
      return fallback;
    }
    if (!o[key].is_number()) return std::nullopt;
    return o[key].get<double>();
  };
  const auto tempo = number(song, "tempo", 0, true);
  if (!tempo || !(*tempo >= 20 && *tempo <= 400))
    return fail("/tempo", "expected beats per minute from 20 to 400");
  const auto perBeat = number(song, "stepsPerBeat", 4, false);
  if (!perBeat || !(*perBeat >= 1 && *perBeat <= 16))
    return fail("/stepsPerBeat", "expected 1 to 16");
  const auto steps = number(song, "steps", 0, true);
  if (!steps || !(*steps >= 1) || *steps != std::floor(*steps))
    return fail("/steps", "expected a whole number of steps, at least 1");
  const auto peak = number(song, "peak", 0.5, false);
  if (!peak || !(*peak > 0 && *peak <= 1))
    return fail("/peak", "expected a level above 0, at most 1");
  if (sampleRate < 8000 || sampleRate > 192000)
    return fail("/", "sample rate " + std::to_string(sampleRate));
  peak_ = *peak;

  const double stepSeconds = 60.0 / *tempo / *perBeat;
  // Checked before the length is converted to a sample count, which bounds the buffer. At tempo
  // 100 with 4 steps a beat a step is 0.15 s, so 32 steps last 4.8 s, or 211680 samples at 44100
  // Hz. The limits above also keep the length above zero, which the wrap in renderNote divides by.
  if (*steps * stepSeconds > kMaxSeconds) return fail("/steps", "the loop is longer than a minute");
  const size_t length = size_t(std::llround(*steps * stepSeconds * sampleRate));

  if (!song.contains("tracks") || !song["tracks"].is_array() || song["tracks"].empty())
    return fail("/tracks", "expected a list of tracks");
  for (size_t k = 0; k < song["tracks"].size(); ++k) {
    const nlohmann::json& track = song["tracks"][k];
    const std::string at = "/tracks/" + std::to_string(k);
    if (!track.is_object()) return fail(at, "a track is an object");
    const VoiceInfo* voice = track.contains("voice") && track["voice"].is_string()
                                 ? findVoice(track["voice"].get<std::string>())
                                 : nullptr;
    if (!voice)
      return fail(at + "/voice",
                  "expected one of sine, triangle, pluck, bass, pad, kick, snare, hat");
    const auto volume = number(track, "volume", 1, false);
    if (!volume || !(*volume >= 0 && *volume <= 1)) return fail(at + "/volume", "expected 0 to 1");
    const auto held = number(track, "length", 1, false);
    if (!held || !(*held > 0 && *held <= *steps))
      return fail(at + "/length", "expected steps above 0, at most the loop");
    if (!track.contains("notes") || !track["notes"].is_string())
      return fail(at + "/notes", "expected a text of notes");
    std::vector<std::string> tokens;
    std::istringstream in(track["notes"].get<std::string>());
    for (std::string t; in >> t;) tokens.push_back(t);
    if (tokens.empty()) return fail(at + "/notes", "no steps");
    // 0 marks a rest.
    std::vector<double> freqs(tokens.size(), 0);
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i] == ".") continue;
      freqs[i] = tokens[i] == "x" ? voice->pitch : noteFrequency(tokens[i]);
      if (freqs[i] <= 0 || freqs[i] >= sampleRate / 2.0)
        return fail(at + "/notes", "unknown note '" + tokens[i] + "' at step " + std::to_string(i));
    }
    // Tokens repeat to fill the loop; those beyond `steps` are checked but not played. Each start
    // is computed from the step number, so rounding errors do not add up.
    for (size_t s = 0; s < size_t(*steps); ++s) {
      const double f = freqs[s % tokens.size()];
      if (f <= 0) continue;
      notes_.push_back({voice, f, size_t(std::llround(double(s) * stepSeconds * sampleRate)),
                        *held * stepSeconds, *volume});
    }
  }
  out_.assign(length, 0.f);
  return true;
}

bool SongRenderer::renderSome(const std::function<bool()>& enough) {
  // In the song's order, one note at a time: the drums' noise is one seeded sequence.
  while (next_ < notes_.size()) {
    // Advanced before `enough` is asked, so every call with notes left makes progress.
    const Note& n = notes_[next_++];
    renderNote(out_, rate_, *n.voice, n.freq, n.start, n.held, n.volume, *noise_);
    if (enough && enough()) break;
  }
  return next_ >= notes_.size();
}

std::vector<float> SongRenderer::finish() {
  renderSome(nullptr);
  float loudest = 0;
  for (float s : out_) loudest = std::max(loudest, std::fabs(s));
  // A silent loop is left alone, as there is nothing to divide by. Quiet loops are raised too, so
  // track volumes only matter relative to each other: a loudest sample of 2.5 with peak 0.5 scales
  // everything by 0.2.
  if (loudest > 0)
    for (float& s : out_) s *= float(peak_) / loudest;
  notes_.clear();
  return std::move(out_);
}

std::vector<float> renderSong(const std::string& json, int sampleRate, std::string& error) {
  SongRenderer r;
  if (!r.start(json, sampleRate, error)) return {};
  return r.finish();
}

}  // namespace engine::synth
