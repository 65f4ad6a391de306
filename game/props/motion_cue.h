// A tween of its own object set up in the scene, played by the table-driven tween library: the
// scale, position or rotation (to, from, add, update, by, punch, shake), a one-shot sound, a move
// along a named path, or an audio tween of the object's AudioSource (given only the shared time,
// delay, easing and loop: `volume` and `pitch` are the stab's, so an audio cue leaves the
// source's volume and pitch alone). It plays when the component starts, or each time its object
// is enabled (repeat: from its start on, so a path registered later in the same scene load is
// found), or in the first frame after a UI control calls OnClickCue (Onclick). Update tweens are
// called anew every frame.
//
// With repeat, disabling the object puts back the local position, scale and Euler angles it had
// when it was last enabled. The click flag is never cleared: once clicked, a later preparation
// plays its tween in the frame after it without a new click.
//
// In content its field "type" collides with the component entry's own key, so its fields go
// under "fields": {"type": "MotionCue", "fields": {"type": "Scale", "method": "To", ...}}.
#pragma once
#include <cstdint>
#include <string>

#include "engine/platform/math.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"
#include "engine/tween/tween.h"

namespace game {

class MotionCue : public engine::Component {
  ENGINE_COMPONENT(MotionCue)
 public:
  enum class Type : int32_t { None, Scale, Move, Rotate, Stab, FollowPath, Audio };
  enum class Method : int32_t { None, To, From, Add, Update, By, Punch, Shake };
  enum class Axis : int32_t { None, X, Y, Z, XY, XZ, YZ, XYZ, Sceneobject };
  enum class LoopType : int32_t { none, loop, pingPong };
  // clang-format off
  enum class EaseType : int32_t {
    easeInQuad, easeOutQuad, easeInOutQuad, easeInCubic, easeOutCubic, easeInOutCubic,
    easeInQuart, easeOutQuart, easeInOutQuart, easeInQuint, easeOutQuint, easeInOutQuint,
    easeInSine, easeOutSine, easeInOutSine, easeInExpo, easeOutExpo, easeInOutExpo, easeInCirc,
    easeOutCirc, easeInOutCirc, linear, spring, easeInBounce, easeOutBounce, easeInOutBounce,
    easeInBack, easeOutBack, easeInOutBack, easeInElastic, easeOutElastic, easeInOutElastic, punch
  };
  // clang-format on

  // Action codes: 1-7 scale (to, from, add, update, by, punch, shake), 8-14 position, 15-21
  // rotation in the same order, 22 stab, 23 path, 24-26 audio to, from, update; 27 once a
  // click-armed tween has played.
  static constexpr int32_t kPlayed = 27;

  Type type = Type::None;
  Method method = Method::None;
  Axis axis = Axis::None;
  float x = 0, y = 0, z = 0;
  engine::Ref<engine::SceneObject> Location;
  EaseType easeType = EaseType::easeInQuad;
  float time = 0;   // seconds
  float delay = 0;  // seconds
  LoopType loopType = LoopType::none;
  bool Onclick = false;
  bool repeat = false;
  bool ignoreTimeScale = false;
  std::string clip;  // content path of the sound for Stab
  float pitch = 0, volume = 0;
  std::string pathName;

  // For UI controls: logs "enter" and sets the click flag.
  void OnClickCue();

  int32_t actionCode() const { return *a; }
  bool clicked() const { return *Onclickhelp; }
  // The named parameters of the last preparation.
  const engine::tween::Params& params() const { return *hash; }

  void fields(engine::FieldVisitor& v) override;
  void onEnable() override;
  void start() override;
  void onDisable() override;
  void tick() override;

 private:
  void prepare();
  void prepareTransform(int32_t offset);
  void prepareStab();
  void preparePath();
  void prepareAudio();
  // Starts (or, for the update forms, calls) the tween of action code `code` with `hash`.
  void play(int32_t code);

  // Play state: a copy of the component starts afresh.
  engine::Transient<int32_t> a;
  engine::Transient<bool> Onclickhelp;
  engine::Transient<engine::tween::Params> hash;
  engine::Vec3 pos{0, 0, 0};
  engine::Vec3 rot{0, 0, 0};
  engine::Vec3 scal{1, 1, 1};
};

}  // namespace game
