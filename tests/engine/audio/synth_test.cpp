// The synthesizer's songs as clips, the master mute as heard, and the output's soft limit.
#include "engine/platform/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "engine/audio/audio.h"
#include "support/fixture.h"

using namespace engine;

namespace {

// Clip cache, device and mute outlive a test, so SetUp clears what an earlier one left, and
// TearDown lifts the mute and drops the device.
class SynthTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AudioClip::clearCache();
    Audio::setDevice(nullptr);
    Audio::setMuted(false);
  }
  void TearDown() override {
    Audio::setMuted(false);
    Audio::setDevice(nullptr);
    EngineTest::TearDown();
  }
  std::string song(const std::string& leaf, const std::string& json) {
    std::string path = tempPath(leaf);
    // The stream is a temporary: it closes at the end of the statement, so the file is complete
    // before a test reads it.
    std::ofstream(path) << json;
    return path;
  }
  static float peakOf(const AudioClip& c) {
    float m = 0;
    for (float s : c.samples()) m = std::max(m, std::fabs(s));
    return m;
  }
};

TEST_F(SynthTest, NoteNamesGiveTheirPitch) {
  // Each octave halves or doubles the pitch: A0 is 440 / 16 = 27.5. The zeros are names that are
  // no note: a letter past G, no octave, a two-digit octave, a small letter, an empty name.
  struct Case {
    const char* note;
    float hz;
  } cases[] = {{"A4", 440},   {"C4", 261.63f},   {"C#3", 138.59f}, {"Bb2", 116.54f},
               {"A0", 27.5f}, {"G9", 12543.85f}, {"H4", 0},        {"C", 0},
               {"C10", 0},    {"c4", 0},         {"E#", 0},        {"", 0}};
  for (const Case& c : cases) EXPECT_NEAR(synth::noteFrequency(c.note), c.hz, 0.01f) << c.note;
}

TEST_F(SynthTest, ASongIsOneLoopAtItsPeakWhoseTailsWrapToItsStart) {
  // 120 beats a minute, 2 steps a beat: 8 steps are 2 s. The pad's last note rings past the end.
  const std::string path = song("tune.song.json", R"({"tempo": 120, "stepsPerBeat": 2,
      "steps": 8, "peak": 0.4, "tracks": [
        {"voice": "pluck", "notes": "C5 . E5 ."},
        {"voice": "pad", "volume": 0.5, "length": 1, "notes": ". . . . . . . G3"},
        {"voice": "hat", "volume": 0.2, "notes": "x ."}]})");
  auto clip = AudioClip::get(path);
  ASSERT_TRUE(clip);
  // Exactly two seconds: the ringing pad must not lengthen the clip, or the loop would drift off
  // the beat.
  EXPECT_EQ(clip->frames(), size_t(2 * AudioMixer::kSampleRate));
  // The finished mix is scaled so its loudest sample meets "peak", whatever the track volumes add
  // up to.
  EXPECT_NEAR(peakOf(*clip), 0.4f, 1e-4);
  EXPECT_EQ(AudioClip::get(path), clip) << "rendered once, kept by path";

  // The pad alone: its last-step note is still sounding at the loop's start.
  std::string error;
  // The note falls on step 7 of a loop with 0.25 s a step, at 1.75 s. With no other track, sound
  // in the first samples can only be its tail carried past the end.
  std::vector<float> padOnly = synth::renderSong(
      R"({"tempo": 120, "stepsPerBeat": 2, "steps": 8, "tracks": [
        {"voice": "pad", "notes": ". . . . . . . G3"}]})",
      AudioMixer::kSampleRate, error);
  ASSERT_EQ(padOnly.size(), size_t(2 * AudioMixer::kSampleRate)) << error;
  float padAtStart = 0;
  for (size_t i = 0; i < 2000; ++i) padAtStart = std::max(padAtStart, std::fabs(padOnly[i]));
  EXPECT_GT(padAtStart, 0.01f);

  // The drums' noise is seeded: a second rendering is the same.
  std::vector<float> again = synth::renderSong(
      R"({"tempo": 120, "stepsPerBeat": 2, "steps": 8, "tracks": [
        {"voice": "snare", "notes": "x . x ."}]})",
      AudioMixer::kSampleRate, error);
  EXPECT_EQ(again, synth::renderSong(R"({"tempo": 120, "stepsPerBeat": 2, "steps": 8, "tracks": [
        {"voice": "snare", "notes": "x . x ."}]})",
                                     AudioMixer::kSampleRate, error));
}

TEST_F(SynthTest, ASongReadAheadInSlicesIsTheLoopRenderedWhole) {
  const std::string json = R"({"tempo": 120, "stepsPerBeat": 2, "steps": 8, "tracks": [
      {"voice": "pluck", "notes": "C5 . E5 G5"},
      {"voice": "snare", "volume": 0.5, "notes": "x . x x"},
      {"voice": "pad", "length": 3, "notes": "C3 . . . . . . G3"}]})";
  std::string error;
  const std::vector<float> whole = synth::renderSong(json, AudioMixer::kSampleRate, error);
  ASSERT_FALSE(whole.empty()) << error;

  // One note a call: as many calls as notes before the clip is kept (the first two tracks
  // repeat to fill the eight steps: 6 + 6 + 2).
  const std::string path = song("sliced.song.json", json);
  // The callback asks readAhead to stop after each note. The count starts at 1 because the call
  // that returns true ends the loop uncounted: 13 unfinished calls and the last make 14.
  int calls = 1;
  while (!AudioClip::readAhead(path, [] { return true; })) ++calls;
  EXPECT_EQ(calls, 14);
  auto clip = AudioClip::get(path);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->frames(), whole.size());
  // The clip is stereo and the rendering mono, so left sample 2 * i is held against whole[i].
  // Equality is exact: slicing may not change even the rounding.
  for (size_t i = 0; i < whole.size(); ++i)
    ASSERT_EQ(clip->samples()[2 * i], whole[i]) << "sample " << i;
  EXPECT_TRUE(AudioClip::readAhead(path, [] { return true; })) << "kept: nothing left to do";

  // Begun in slices, then asked for whole: the rest is rendered, the same loop.
  const std::string other = song("half.song.json", json);
  EXPECT_FALSE(AudioClip::readAhead(other, [] { return true; }));
  auto finished = AudioClip::get(other);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->samples(), clip->samples());

  // A malformed song is done at once, with get's one error.
  const std::string bad = song("bad.song.json", R"({"tempo": 90, "steps": 4})");
  // True means there is no work left, not that the clip exists.
  EXPECT_TRUE(AudioClip::readAhead(bad, [] { return true; }));
  EXPECT_TRUE(loggedError("audio: " + bad + ": /tracks: expected a list of tracks"));
  EXPECT_FALSE(AudioClip::get(bad));
}

TEST_F(SynthTest, AMalformedSongIsNamedWithWhereAndPlaysNothing) {
  // Each row breaks one rule. At tempo 20 a beat lasts 3 s, so 100 steps of one beat make 300 s,
  // past the limit of a minute. Tracks and steps count from 0: 'H4' is second, hence step 1.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"{ not json", "/: not valid JSON"},
      {R"({"steps": 8, "tracks": []})", "/tempo: expected beats per minute"},
      {R"({"tempo": 90, "steps": 0, "tracks": []})", "/steps: expected a whole number"},
      {R"({"tempo": 20, "stepsPerBeat": 1, "steps": 100, "tracks": []})",
       "/steps: the loop is longer than a minute"},
      {R"({"tempo": 90, "steps": 4})", "/tracks: expected a list of tracks"},
      {R"({"tempo": 90, "steps": 4, "tracks": [{"voice": "kazoo", "notes": "x"}]})",
       "/tracks/0/voice: expected one of"},
      {R"({"tempo": 90, "steps": 4, "tracks": [{"voice": "sine", "notes": "C4"},
          {"voice": "sine", "notes": "C4 H4"}]})",
       "/tracks/1/notes: unknown note 'H4' at step 1"},
      {R"({"tempo": 90, "steps": 4, "tracks": [{"voice": "sine", "volume": 2, "notes": "C4"}]})",
       "/tracks/0/volume: expected 0 to 1"},
      {R"({"tempo": 90, "steps": 4, "tracks": [{"voice": "sine", "notes": "  "}]})",
       "/tracks/0/notes: no steps"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own file name, since a path that failed once is not reported again.
    const std::string path = song("bad" + std::to_string(n++) + ".song.json", c.json);
    EXPECT_FALSE(AudioClip::get(path)) << c.json;
    EXPECT_TRUE(loggedError("audio: " + path + ": " + c.message)) << c.message;
    EXPECT_EQ(Audio::playOneShot(path), 0u);
  }
  EXPECT_TRUE(Audio::nullDevice()->played.empty());
}

TEST_F(SynthTest, UnderTheMasterMuteNothingIsHeardAndLoopsKeepTheirTime) {
  NullAudioDevice& device = *Audio::nullDevice();
  device.listen(true);
  auto tone = AudioClip::fromSamples("tone", std::vector<float>(4410, 0.5f), 44100);
  // The source starts with the load, before the mute, so its voice exists and goes on; one-shots
  // asked for later, under the mute, get no voice.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Music", "components": [
      {"type": "AudioSource", "clip": "tone", "volume": 0.6, "loop": true}]}]})"));
  Audio::setMuted(true);
  EXPECT_EQ(Audio::playOneShot(tone), 0u) << "a one-shot under the mute never starts";
  auto* music = object("Music")->getComponent<AudioSource>();
  EXPECT_EQ(music->playOneShot(tone), 0u);
  simulate(0.5f);
  EXPECT_EQ(device.heardPeak(), 0.f);
  EXPECT_TRUE(music->isPlaying()) << "the loop goes on, unheard";
  // The two refused one-shots leave no entry.
  ASSERT_EQ(device.played.size(), 1u);
  EXPECT_FALSE(device.played[0].muted) << "the loop started before the mute";

  Audio::setMuted(false);
  simulate(0.1f);
  EXPECT_NEAR(device.heardPeak(), 0.3f, 1e-5) << "the loop is heard again at once";
  Audio::playOneShot(tone, 1, 1);
  ASSERT_EQ(device.played.size(), 2u);
  EXPECT_FALSE(device.played[1].muted);
}

TEST_F(SynthTest, TheSoftLimitLeavesQuietSamplesAndBendsLoudOnesUnderFullScale) {
  // The inputs lie on both sides of 0.8, where the limit begins; -0.8f is on the edge and must
  // pass unchanged.
  std::vector<float> in = {0, 0.3f, -0.8f, 0.85f, 1, -1.4f, 3, -40, 0.79f};
  std::vector<float> out = in;
  softLimit(out.data(), out.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (std::fabs(in[i]) <= 0.8f) {
      EXPECT_EQ(out[i], in[i]);
      continue;
    }
    // 1 itself is allowed, because a curve that closes in on 1 may round to it for an input such
    // as -40.
    EXPECT_LE(std::fabs(out[i]), 1.f) << in[i];
    EXPECT_GT(std::fabs(out[i]), 0.8f) << in[i];
    EXPECT_EQ(std::signbit(out[i]), std::signbit(in[i]));
  }
  // 0.85, 1 and 3 must keep their order; a flat cut at one level would make loud samples equal.
  EXPECT_LT(out[3], out[4]) << "louder stays louder";
  EXPECT_LT(out[4], out[6]);
}

}  // namespace
