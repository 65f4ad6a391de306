// Sound in the scene: one-shot plays with pitch and volume, a master mute, a replaceable device,
// and sources on scene objects that tweens can drive (the mixer and devices are in
// engine/platform/audio.h). Every call is harmless with no device.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/audio.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/scene.h"

namespace engine {

class Audio {
 public:
  // Plays `clip` once at `pitch` (playback-rate factor) and `volume` (0..1); a null clip, or the
  // master mute, plays nothing. Returns the voice (0 when none).
  static VoiceId playOneShot(const std::shared_ptr<AudioClip>& clip, float pitch = 1,
                             float volume = 1);
  // The same by content path (AudioClip::get).
  static VoiceId playOneShot(const std::string& clipPath, float pitch = 1, float volume = 1);
  // Master mute: voices already playing (music loops) keep their time but are not heard, and no
  // one-shot starts.
  static void setMuted(bool muted);
  static bool isMuted();
  // Replaces the device (null: back to a new NullAudioDevice); voices of the old one end.
  static void setDevice(std::unique_ptr<AudioDevice> device);
  // The current device (a NullAudioDevice until one is set).
  static AudioDevice& device();
  // The current device when it is the null device, else null (tests read its records).
  static NullAudioDevice* nullDevice();
};

// A sound on a scene object. `volume` and `pitch` may be changed at any time (tweens write
// them); the change reaches the playing voice at the end of the frame, or at once through
// setVolume / setPitch.
class AudioSource : public Component {
  ENGINE_COMPONENT(AudioSource)
 public:
  std::string clip;  // content path of the clip
  float volume = 1;  // 0..1
  float pitch = 1;   // playback-rate factor
  bool loop = false;
  bool playOnAwake = true;  // plays whenever the component is enabled
  bool mute = false;

  void fields(FieldVisitor& v) override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  // Plays the clip from its start (a playing voice of this source is stopped first).
  void play();
  void stop();
  bool isPlaying() const;
  // Plays `c` once on top of this source's own voice, at this source's pitch x `pitchScale` and
  // volume x `volumeScale`; nothing while the source or the master is muted.
  VoiceId playOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale = 1,
                      float pitchScale = 1);
  void setVolume(float v);
  void setPitch(float p);
  // Pushes volume, pitch and mute to the voice (done for every source at the end of the frame).
  void sync();

 private:
  Transient<VoiceId> voice_;
};

// Moves the device's clock each frame and keeps sources' voices in step with their fields.
class AudioSystem : public Subsystem {
 public:
  explicit AudioSystem(Runtime& rt) : rt_(rt) {}
  void endFrame() override;
  void add(AudioSource* s);
  void remove(AudioSource* s);

 private:
  Runtime& rt_;
  std::vector<Ref<AudioSource>> sources_;
};

// The module's component types, registered by class name (engine::registerComponents calls
// each module's list).
void registerAudioComponents();

}  // namespace engine
