// Sound below the scene: clips from content, the mixer and the devices. One-shot plays, the
// master mute and sources on scene objects are in engine/audio/audio.h.
//
// Sound is mixed by the engine's own software mixer (AudioMixer): float stereo at 44100 Hz,
// each voice resampled on the fly, so pitch changes take effect while a sound plays (a pitch of
// 2 plays an octave up in half the time). The SDL device feeds the mixer's output to SDL_mixer,
// the browser's device to an audio worklet; the null device (the default) runs the same mixer
// clock without any audio device, so tests and headless runs see the same voices start and end.
// Every call is harmless with no device.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Decoded sound: float stereo frames at AudioMixer::kSampleRate, shared by every voice that
// plays it.
class AudioClip {
 public:
  // The clip at `path` (relative to the content root; WAV, OGG while the SDL device is open, or
  // a "*.song.json" that the synthesizer renders, engine/platform/synth.h), loaded on first use
  // and then kept by path. Null, with one logged error, when the file is missing or cannot be
  // decoded.
  static std::shared_ptr<AudioClip> get(const std::string& path);
  // get(path) done in slices: a song is rendered a few notes a call until `enough` returns true
  // (asked after each note), other clips are read whole. True once the clip is kept (or has
  // failed, logged as get's), when get(path) returns at once.
  static bool readAhead(const std::string& path, const std::function<bool()>& enough);
  // A clip made from mono samples in [-1, 1] at `sampleRate` Hz (tools and tests); kept under
  // `name` so that get(name) finds it.
  static std::shared_ptr<AudioClip> fromSamples(const std::string& name,
                                                const std::vector<float>& mono, int sampleRate);
  // Forgets every kept clip (voices that play one keep it alive until they end).
  static void clearCache();

  const std::string& name() const { return name_; }
  float length() const;  // seconds at pitch 1
  size_t frames() const { return samples_.size() / 2; }
  const std::vector<float>& samples() const { return samples_; }  // interleaved L, R

  AudioClip(std::string name, std::vector<float> stereo)
      : name_(std::move(name)), samples_(std::move(stereo)) {}

 private:
  std::string name_;
  std::vector<float> samples_;
};

using VoiceId = uint64_t;  // 0: no voice

// The voices that sound now, mixed on demand. Used by both devices; not thread-safe by itself
// (the SDL device locks around it).
class AudioMixer {
 public:
  static constexpr int kSampleRate = 44100;

  VoiceId play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop);
  void stop(VoiceId id);
  void stopAll();
  bool isPlaying(VoiceId id) const;
  // Pitch is a playback-rate factor (clamped to [0.01, 8]); volume is clamped to [0, 1].
  void setPitch(VoiceId id, float pitch);
  void setVolume(VoiceId id, float volume);
  size_t voiceCount() const { return voices_.size(); }
  // Adds `frames` stereo frames of every voice into `out` (interleaved, `frames` x 2 floats),
  // scaled by `masterGain`, and moves the voices on; ended voices are dropped. With a null
  // `out`, only moves the voices on.
  void mix(float* out, int frames, float masterGain);

 private:
  struct Voice {
    VoiceId id;
    std::shared_ptr<AudioClip> clip;
    double position;  // in clip frames
    float pitch, volume;
    bool loop;
  };
  std::vector<Voice> voices_;
  VoiceId nextId_ = 1;
};

// One play request as a device saw it (the null device keeps them for tests).
struct PlayedSound {
  std::string clip;
  float pitch, volume;
  bool loop;
  bool muted = false;  // the master mute was on
};

// Where sound goes.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual VoiceId play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop) = 0;
  virtual void stop(VoiceId id) = 0;
  virtual void stopAll() = 0;
  virtual bool isPlaying(VoiceId id) const = 0;
  virtual void setPitch(VoiceId id, float pitch) = 0;
  virtual void setVolume(VoiceId id, float volume) = 0;
  virtual void setMuted(bool muted) = 0;
  // Called once a frame with the frame's real time in seconds.
  virtual void update(float realSeconds) { (void)realSeconds; }
  virtual bool isNull() const { return false; }
};

// No output: the mixer's voices move on with real time (update), and every play is recorded.
// While listening, update also mixes what would be heard (silence while muted) and keeps its
// loudest sample, so a test can tell that nothing sounded.
class NullAudioDevice : public AudioDevice {
 public:
  VoiceId play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop) override;
  void stop(VoiceId id) override { mixer_.stop(id); }
  void stopAll() override { mixer_.stopAll(); }
  bool isPlaying(VoiceId id) const override { return mixer_.isPlaying(id); }
  void setPitch(VoiceId id, float pitch) override { mixer_.setPitch(id, pitch); }
  void setVolume(VoiceId id, float volume) override { mixer_.setVolume(id, volume); }
  void setMuted(bool muted) override { muted_ = muted; }
  void update(float realSeconds) override;
  bool isNull() const override { return true; }

  // Every play, in order (muted or not), up to kMaxRecorded; later ones are only counted.
  static constexpr size_t kMaxRecorded = 10000;
  std::vector<PlayedSound> played;
  size_t unrecorded = 0;
  bool muted() const { return muted_; }
  AudioMixer& mixer() { return mixer_; }
  void listen(bool on) { listening_ = on; }
  // The loudest sample mixed while listening (either channel, master mute applied).
  float heardPeak() const { return heardPeak_; }
  void resetHeard() { heardPeak_ = 0; }

 private:
  AudioMixer mixer_;
  bool muted_ = false;
  bool listening_ = false;
  float heardPeak_ = 0;
  std::vector<float> scratch_;
  double pendingFrames_ = 0;
};

// Bends every sample whose level is above 0.8 smoothly towards 1, so that voices that add up
// past full scale are squashed rather than clipped. The SDL device applies it to its output.
void softLimit(float* samples, size_t count);

// SDL_mixer output. Opens the audio subsystem and device when made; when that fails it logs a
// warning and stays silent (opened() false), with voices still moving on as on the null device.
class SdlAudioDevice : public AudioDevice {
 public:
  SdlAudioDevice();
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  VoiceId play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop) override;
  void stop(VoiceId id) override;
  void stopAll() override;
  bool isPlaying(VoiceId id) const override;
  void setPitch(VoiceId id, float pitch) override;
  void setVolume(VoiceId id, float volume) override;
  void setMuted(bool muted) override;
  void update(float realSeconds) override;
  bool opened() const { return opened_; }
  // True while some SdlAudioDevice holds SDL_mixer open (clips may then decode OGG).
  static bool mixerOpen();

 private:
  static void fill(void* self, uint8_t* stream, int len);
  AudioMixer mixer_;
  bool opened_ = false;
  bool ownsSubsystem_ = false;
  bool muted_ = false;
  double pendingFrames_ = 0;  // silent fallback clock
};

// The browser's output: an audio worklet on the page's audio context plays what the mixer mixes
// here, on the main thread, a little ahead (the worklet's queue holds about a tenth of a second,
// more after a slow frame). The page makes the context at the player's first touch (through
// Module.rollmergeAudioOpen), resumes it while the touch lasts and suspends it while hidden;
// until it runs, the voices move on with real time unheard. With no audio context or worklet it
// stays silent in the same way. Built into the browser build only.
class WebAudioDevice : public AudioDevice {
 public:
  WebAudioDevice();
  ~WebAudioDevice() override;
  WebAudioDevice(const WebAudioDevice&) = delete;
  WebAudioDevice& operator=(const WebAudioDevice&) = delete;

  VoiceId play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop) override {
    return mixer_.play(std::move(clip), pitch, volume, loop);
  }
  void stop(VoiceId id) override { mixer_.stop(id); }
  void stopAll() override { mixer_.stopAll(); }
  bool isPlaying(VoiceId id) const override { return mixer_.isPlaying(id); }
  void setPitch(VoiceId id, float pitch) override { mixer_.setPitch(id, pitch); }
  void setVolume(VoiceId id, float volume) override { mixer_.setVolume(id, volume); }
  void setMuted(bool muted) override { muted_ = muted; }
  void update(float realSeconds) override;

 private:
  AudioMixer mixer_;
  bool muted_ = false;
  double pendingFrames_ = 0;  // the clock while nothing is heard
  double sent_ = 0;           // frames handed to the worklet since it started playing
  std::vector<float> buffer_;
};

}  // namespace engine
