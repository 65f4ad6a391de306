/*
 * Follows sound from clip to mixed sample: how clips are made or loaded, how the mixer steps
 * voices through them, how Audio passes plays and the mute to its device, and how a scene's
 * AudioSource drives a voice. Most tests use the null device, whose list of plays shows what was
 * asked for and whose mixer can be read by hand. Device, mute and clip cache outlast a test, so
 * the fixture resets them first. Time passes through simulated frames or calls to mix, except in
 * the SDL test, which also waits on the real clock.
 */
#include "engine/audio/audio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fixture.h"

using namespace engine;

namespace {

class AudioTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AudioClip::clearCache();
    // With nullptr Audio falls back to a null device instead of having none, which is why device()
    // may dereference nullDevice() straight away.
    Audio::setDevice(nullptr);
    Audio::setMuted(false);
  }
  void TearDown() override {
    Audio::setDevice(nullptr);
    EngineTest::TearDown();
  }
  // Asked afresh on each call, so that it reaches the new device after a swap. It is meant for
  // tests that have a null device installed.
  NullAudioDevice& device() { return *Audio::nullDevice(); }
  // A clip of `seconds` whose every sample is `value`.
  static std::shared_ptr<AudioClip> constant(const std::string& name, float seconds, float value) {
    // The samples are mono and their count is cut to a whole number: 0.5 s gives 22050. The clip
    // can then be found by its name, so some tests drop the returned pointer and play "hum" or
    // "blip" from JSON.
    return AudioClip::fromSamples(name, std::vector<float>(size_t(seconds * 44100), value), 44100);
  }
  // One mixed frame (left channel) of whatever plays now.
  float mixOne() {
    float out[2] = {0, 0};
    device().mixer().mix(out, 1, 1);
    return out[0];
  }
};

TEST_F(AudioTest, OneShotOnTheNullDeviceIsRecordedAndEndsAtItsPitchedLength) {
  auto clip = constant("beep", 0.5f, 0.25f);
  ASSERT_NEAR(clip->length(), 0.5f, 1e-3);
  // Pitch 2 halves the 0.5 s to 0.25 s, so the checks at 0.2 s and 0.3 s stand on either side of
  // the end.
  VoiceId fast = Audio::playOneShot(clip, 2.f, 0.4f);
  VoiceId plain = Audio::playOneShot("beep", 1.f, 1.f);
  Audio::playOneShot(std::shared_ptr<AudioClip>{}, 1, 1);  // nothing to play: ignored

  ASSERT_EQ(device().played.size(), 2u);
  EXPECT_EQ(device().played[0].clip, "beep");
  EXPECT_FLOAT_EQ(device().played[0].pitch, 2.f);
  EXPECT_FLOAT_EQ(device().played[0].volume, 0.4f);
  EXPECT_FALSE(device().played[0].loop);

  simulate(0.2f);
  EXPECT_TRUE(Audio::device().isPlaying(fast));
  simulate(0.1f);  // 0.3 s of real time: past 0.5 s / 2
  EXPECT_FALSE(Audio::device().isPlaying(fast));
  EXPECT_TRUE(Audio::device().isPlaying(plain));
  simulate(0.25f);
  EXPECT_FALSE(Audio::device().isPlaying(plain));
}

TEST_F(AudioTest, MixerAppliesVolumePitchLoopAndMasterGain) {
  // A ramp 0, 1, 2, ... (scaled) shows which clip frame each output frame reads.
  std::vector<float> ramp(8);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 16;
  // This constructor takes interleaved stereo, so each value goes in once for the left and once
  // for the right.
  auto clip = std::make_shared<AudioClip>("ramp", [&] {
    std::vector<float> st;
    for (float v : ramp) st.insert(st.end(), {v, v});
    return st;
  }());

  struct Case {
    float pitch, volume, gain;
    bool loop;
    std::vector<float> left;  // expected left channel, 10 frames
  };
  // Pitch is the step through the clip: at 2 the frames read are 0, 2, 4, 6 and then the clip is
  // over; at 0.5 output frame 3 falls at 1.5, halfway between two clip frames, and gets their
  // mean. The loop goes from frame 7 back to 0.
  const Case cases[] = {
      {1, 1, 1, false, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0}},
      {1, 0.5f, 1, false, {0, .5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 0, 0}},
      {2, 1, 1, false, {0, 2, 4, 6, 0, 0, 0, 0, 0, 0}},
      {0.5f, 1, 1, false, {0, .5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f}},
      {1, 1, 1, true, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
      {1, 1, 0, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    AudioMixer mixer;
    VoiceId id = mixer.play(clip, c.pitch, c.volume, c.loop);
    std::vector<float> out(20, 0.f);
    mixer.mix(out.data(), 10, c.gain);
    for (size_t i = 0; i < 10; ++i)
      EXPECT_NEAR(out[2 * i] * 16, c.left[i], 1e-4)
          << "pitch " << c.pitch << " volume " << c.volume << " loop " << c.loop << " frame " << i;
    // Ten frames outlast the eight of the clip at pitch 1 and 2, but at 0.5 they use up only five.
    // The row with gain 0 ends as well: silence does not hold a voice back.
    EXPECT_EQ(mixer.isPlaying(id), c.loop || c.pitch < 1) << "pitch " << c.pitch;
  }
}

TEST_F(AudioTest, PitchAndVolumeChangeWhileAVoicePlays) {
  AudioMixer mixer;
  auto clip = constant("tone", 1.f, 0.5f);
  VoiceId id = mixer.play(clip, 1, 1, false);
  mixer.mix(nullptr, 22050, 1);  // half the clip
  mixer.setPitch(id, 4);
  // 22050 clip frames at pitch 4 need 5512.5 output frames; the division gives 5512, and the extra
  // one carries the voice over the end.
  mixer.mix(nullptr, 22050 / 4 + 1, 1);  // the other half, four times as fast
  EXPECT_FALSE(mixer.isPlaying(id));

  VoiceId v = mixer.play(clip, 1, 1, false);
  mixer.setVolume(v, 0.2f);
  float out[2] = {0, 0};
  mixer.mix(out, 1, 1);
  EXPECT_NEAR(out[0], 0.1f, 1e-6);
  // Out-of-range and non-numbers stay playable.
  mixer.setPitch(v, std::nanf(""));
  mixer.setVolume(v, 7);
  out[0] = 0;
  mixer.mix(out, 1, 1);
  EXPECT_NEAR(out[0], 0.5f, 1e-6);
}

TEST_F(AudioTest, MuteSilencesWithoutStoppingAndSurvivesADeviceChange) {
  Audio::setMuted(true);
  VoiceId id = Audio::playOneShot(constant("c", 1, 0.5f), 1, 1);
  EXPECT_TRUE(device().muted());
  // Nothing here mutes the new device, so the mute must be kept by Audio and handed on when a
  // device is installed.
  Audio::setDevice(std::make_unique<NullAudioDevice>());
  EXPECT_TRUE(Audio::nullDevice()->muted());
  EXPECT_FALSE(Audio::device().isPlaying(id));  // voices of the old device are gone
  Audio::setMuted(false);
  EXPECT_FALSE(Audio::nullDevice()->muted());
}

TEST_F(AudioTest, CommittedGameClipsLoadAsStereoAtTheMixRateUnderFullScale) {
  // Every committed clip (compressed WAV) decodes to its written length, and its loudest sample
  // keeps the family's headroom.
  int clips = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ROLLMERGE_SOURCE_DIR) + "/content/sounds")) {
    if (entry.path().extension() != ".wav") continue;
    const std::string name = "sounds/" + entry.path().filename().string();
    ++clips;
    auto clip = AudioClip::get(name);
    ASSERT_TRUE(clip) << name;
    EXPECT_GT(clip->length(), 0.05f) << name;
    EXPECT_LT(clip->length(), 1.5f) << name;
    EXPECT_EQ(clip->samples().size(), clip->frames() * 2);
    float peak = 0;
    for (float v : clip->samples()) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3f) << name;
    // Below 0.8 a clip played alone at full volume stays in the range that the output's soft limit
    // leaves unchanged.
    EXPECT_LT(peak, 0.8f) << name;
    EXPECT_EQ(AudioClip::get(name), clip) << "kept by path";
  }
  // A lower bound lets clips be added, and keeps the test from passing on an empty folder.
  EXPECT_GE(clips, 18);
  EXPECT_FALSE(loggedError("audio:"));
  // The written length, to the sample, from a clip's header.
  auto win = AudioClip::get("sounds/win.wav");
  ASSERT_TRUE(win);
  EXPECT_NEAR(win->length(), 1.2f, 1e-3f);
}

TEST_F(AudioTest, MissingOrBrokenClipsLogOnceAndPlayNothing) {
  std::string junk = tempPath("junk.wav");
  // The RIFF start gets it treated as a WAV that cannot be read; plain text is turned down for its
  // kind.
  std::ofstream(junk) << "RIFF but not really";
  std::string text = tempPath("notes.txt");
  std::ofstream(text) << "hello";
  struct Case {
    std::string path, message;
  } cases[] = {{"sounds/nope.wav", "audio: sounds/nope.wav: cannot open"},
               {junk, "not a readable WAV file"},
               {text, "not a WAV or OGG file"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(AudioClip::get(c.path));
    EXPECT_TRUE(loggedError(c.message)) << c.path;
    EXPECT_EQ(Audio::playOneShot(c.path), 0u);
  }
  int errors = log::count(LogLevel::Error);
  EXPECT_FALSE(AudioClip::get("sounds/nope.wav"));
  EXPECT_EQ(log::count(LogLevel::Error), errors) << "a failed path is reported once";
  EXPECT_TRUE(device().played.empty());
}

TEST_F(AudioTest, SourcePlaysOnEnableFollowsItsFieldsAndStopsWithItsObject) {
  // Made before the load, because the source starts when its object is enabled and looks the clip
  // up by name.
  constant("hum", 0.1f, 0.5f);
  ASSERT_TRUE(load(R"({"objects": [{"name": "Speaker", "components": [
      {"type": "AudioSource", "clip": "hum", "volume": 0.8, "loop": true}]}]})"));
  SceneObject* speaker = object("Speaker");
  auto* src = speaker->getComponent<AudioSource>();
  ASSERT_EQ(device().played.size(), 1u);
  EXPECT_TRUE(device().played[0].loop);
  simulate(0.5f);  // five times the clip's length
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(mixOne(), 0.4f, 1e-5);

  src->volume = 0.2f;  // as a tween writes it
  EXPECT_NEAR(mixOne(), 0.4f, 1e-5) << "reaches the voice at the end of the frame";
  frames(1);
  EXPECT_NEAR(mixOne(), 0.1f, 1e-5);
  src->setVolume(1);
  EXPECT_NEAR(mixOne(), 0.5f, 1e-5) << "setVolume reaches it at once";
  src->mute = true;
  frames(1);
  EXPECT_NEAR(mixOne(), 0.f, 1e-6);

  speaker->setActive(false);
  EXPECT_FALSE(src->isPlaying());
  speaker->setActive(true);
  EXPECT_TRUE(src->isPlaying()) << "plays on every enable";
  destroy(speaker);
  frames(1);
  EXPECT_EQ(device().mixer().voiceCount(), 0u);
}

TEST_F(AudioTest, SourceWithoutPlayOnAwakeWaitsForPlayAndEndsAfterOnePass) {
  constant("blip", 0.1f, 0.5f);
  ASSERT_TRUE(load(R"({"objects": [{"name": "S", "components": [
      {"type": "AudioSource", "clip": "blip", "playOnAwake": false, "pitch": 0.5}]}]})"));
  auto* src = object("S")->getComponent<AudioSource>();
  frames(2);
  EXPECT_TRUE(device().played.empty());
  EXPECT_TRUE(src->callOperation("play"));
  ASSERT_EQ(device().played.size(), 1u);
  EXPECT_FLOAT_EQ(device().played[0].pitch, 0.5f);
  simulate(0.15f);
  EXPECT_TRUE(src->isPlaying()) << "half speed: 0.2 s";
  simulate(0.1f);
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioTest, SdlDeviceIsHarmlessWithOrWithoutSoundHardware) {
  // The dummy driver gives an open device with no hardware; a failing open must be as safe.
  for (const char* driver : {"dummy", "no-such-driver"}) {
    // Set before the device is built, since SDL reads the variable when it initialises audio.
    SDL_setenv("SDL_AUDIODRIVER", driver, 1);
    {
      auto sdl = std::make_unique<SdlAudioDevice>();
      bool opened = sdl->opened();
      EXPECT_EQ(SdlAudioDevice::mixerOpen(), opened) << driver;
      Audio::setDevice(std::move(sdl));
      VoiceId id = Audio::playOneShot(constant("s", 0.05f, 0.3f), 1.5f, 1);
      Audio::device().setVolume(id, 0.5f);
      Audio::setMuted(true);
      // The deadline turns a voice that never ends into a failed check instead of a hang.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (Audio::device().isPlaying(id) && std::chrono::steady_clock::now() < until) {
        frames(1);  // the silent fallback runs on frame time; the device on its own thread
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(Audio::device().isPlaying(id)) << driver;
      Audio::setMuted(false);
      Audio::setDevice(nullptr);
    }
    EXPECT_FALSE(SdlAudioDevice::mixerOpen());
  }
  SDL_setenv("SDL_AUDIODRIVER", "", 1);
}

}  // namespace
