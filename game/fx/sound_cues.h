// The game's sounds as the scene sets them. Each cue is a child of this object named for what it
// answers and "Sound" ("PickupSound", "MergeSound", "JarBreakSound", ...: the suffix keeps the
// names apart from the objects they sound for), with an AudioSource that holds its clip, volume
// and pitch (playOnAwake off); the component that acts plays the cue by the name before the
// suffix (Play("Pickup")), once, on top of whatever else sounds. The music of each screen kind is a
// child with a looping AudioSource that plays whenever its object is active; this component keeps
// one of them active at a time and fades it in from silence. The Sound setting's master mute
// silences all of it.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace game {

class SoundCues : public engine::Component {
  ENGINE_COMPONENT(SoundCues)
 public:
  enum class Music : int32_t { None, Board, Roll, Battle };

  engine::Ref<engine::SceneObject> boardMusic;
  engine::Ref<engine::SceneObject> rollMusic;
  engine::Ref<engine::SceneObject> battleMusic;
  float semitonesPerKind = 1.5f;  // a merge into the next kind sounds this much higher
  // A cue played again within `crowdWindow` seconds (real time) of its earlier plays sounds
  // `crowdFactor` as loud for each of them, and not at all past `crowdLimit` of them: a row of
  // jars breaking at once stays one loud break, not a sum past full scale.
  float crowdWindow = 0.1f;
  float crowdFactor = 0.5f;
  int32_t crowdLimit = 3;
  float musicFade = 1.2f;  // seconds of real time a music loop takes to come in from silence
  static inline engine::Ref<SoundCues> instance;
  static constexpr std::string_view kSuffix = "Sound";

  // Plays cue `name` once at its source's pitch x `pitch` and volume x `volume`. Nothing when
  // the scene has no SoundCues; a cue it lacks is logged once.
  static void Play(std::string_view name, float pitch = 1, float volume = 1);
  // The pitch factor for a unit of kind `kind` made by a merge: kind 2 (the first a merge
  // makes) plays the clip as it is, each kind above it semitonesPerKind higher.
  static float PitchOfKind(int kind);
  // Makes `m`'s music the one that plays (None: silence until the next call).
  static void PlayMusic(Music m);
  Music music() const { return *music_; }

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  engine::AudioSource* cue(std::string_view name);
  void show(Music m);
  // The music objects in the order of Music's values after None.
  std::array<engine::SceneObject*, 3> musicObjects() const;

  engine::Transient<std::map<std::string, engine::Ref<engine::AudioSource>, std::less<>>> cues_;
  engine::Transient<std::set<std::string, std::less<>>> missing_;
  // Real times of each cue's recent plays.
  engine::Transient<std::map<std::string, std::vector<float>, std::less<>>> recent_;
  engine::Transient<Music> music_;
  // Each music source's volume as the scene set it (board, roll, battle): a fade cut short by a
  // switch must not leave the next fade aiming at its half-way level.
  engine::Transient<std::array<float, 3>> musicVolume_;
};

}  // namespace game
