// Tweens: two libraries over one clock.
//
// Both advance in the frame's tween step (after the components tick and the loop's own delayed
// calls and timed sequences), in the order they were made, so of two tweens writing one value in
// a frame the newer wins. Each tween runs on its own clock: game time (the default: slowed by the
// time scale) or real time (not slowed). A tween is a normalised update(t), t = elapsed / duration
// clamped to [0, 1]; a duration of zero or less jumps to the end value in the tween's first step.
//
// The fluent library:   tween::moveTo(obj, {0, 2, 0}, 3).ease(Ease::InOutQuad).realTime();
//   Default easing: out-quadratic (Ease::OutQuad). Snapping to whole numbers: off by default.
//   A tween reads its start value when it is made, or with a delay when the delay is over; its
//   end value is fixed when it is made. A new tween on a value that another tween drives does not
//   stop the other one. A tween or delayed call whose target or link is gone (or being destroyed)
//   does nothing more, calls no completion callback, and is dropped.
//
// The table-driven library:  tween::table::punchScale(obj, {{"x", .2f}, {"time", 1.f}});
//   Parameters come as a table of named values, keys matched without regard to case. Its tweens
//   run on a TableTween component that the call adds to the animated object; switching that
//   component off (or deactivating the object) stops them where they are.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/platform/math.h"
#include "engine/platform/random.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/scene.h"

namespace engine {
class Camera;
class RectTransform;
class AudioClip;
class AudioSource;
}  // namespace engine

namespace engine::tween {

// ---------------------------------------------------------------------------------------------
// Easing: curves of normalised time t in [0, 1] (t outside is clamped). Every curve gives 0 at 0
// and 1 at 1, except Punch, a decaying wobble that is 0 at both ends.

// clang-format off
enum class Ease : int32_t {
  InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint, InSine, OutSine, InOutSine, InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc, Linear, Spring, InBounce, OutBounce, InOutBounce, InBack, OutBack,
  InOutBack, InElastic, OutElastic, InOutElastic, Punch
};
// clang-format on
inline constexpr int kEaseCount = 33;
inline constexpr Ease kDefaultEase = Ease::OutQuad;  // both libraries

// The eased fraction at normalised time t.
float evaluate(Ease e, float t);
// The punch wobble, 2^(-10 t) sin(2 pi t / 0.3), forced to 0 at both ends.
float punchCurve(float t);
// Names as content and tables give them: "easeInQuad" ... "linear", "spring", ... "punch".
const char* easeName(Ease e);
// The easing of that name (case ignored), or nothing.
std::optional<Ease> easeFromName(std::string_view name);

enum class LoopType : int32_t { None, Loop, PingPong };
const char* loopName(LoopType l);                             // "none", "loop", "pingPong"
std::optional<LoopType> loopFromName(std::string_view name);  // case ignored

// True when the two texts are equal without regard to (ASCII) case.
bool sameKey(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------
// One running tween. The reference the library hands out is valid until the tween is over (at
// the latest the step after it ends); keep a Ref<Tween> to ask later.

class Tween final : public Object {
 public:
  // What a tween animates: reads the start when the tween begins, writes eased values.
  class Driver {
   public:
    virtual ~Driver() = default;
    // Reads the start value; false when the target is gone (the tween is then dropped).
    virtual bool begin(Tween& tw) = 0;
    // Writes the value at eased fraction `eased` (linear fraction `t` for curves of their own).
    virtual void apply(Tween& tw, float eased, float t) = 0;
  };

  Tween(std::unique_ptr<Driver> driver, float seconds, Ease ease = kDefaultEase);
  ~Tween() override;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // ---- settings, chained where the tween is made
  Tween& ease(Ease e);
  Tween& delay(float seconds);      // before the tween begins, on its own clock
  Tween& realTime(bool on = true);  // real time instead of game time
  Tween& setClock(Clock c);
  Tween& snapping(bool on = true);              // positions and floats written as whole numbers
  Tween& onComplete(std::function<void()> fn);  // called once, after the end value is written
  Tween& link(const Object* target);  // gone target: the tween does nothing and is dropped
  Tween& link(Handle target);
  // Plays `count` periods (-1: without end); PingPong runs every second period backwards.
  Tween& loops(int count, LoopType type = LoopType::Loop);

  // Stops where it is, without the completion callback.
  void kill() { killed_ = true; }
  // True until the tween has ended, been killed or dropped.
  bool isActive() const { return !killed_ && !done_; }
  bool hasBegun() const { return begun_; }
  float duration() const { return duration_; }  // seconds of one period
  float delaySeconds() const { return delay_; }
  Ease easing() const { return ease_; }
  Clock clock() const { return clock_; }
  bool snaps() const { return snap_; }
  LoopType loopType() const { return loopType_; }
  int loopCount() const { return loopCount_; }
  Driver& driver() { return *driver_; }
  // True when every link is alive and not being destroyed.
  bool linksAlive() const;
  bool isLinkedTo(Handle target) const;
  // Reads the start value now, when there is no delay (the libraries call it once made).
  void beginNow();
  // Brings the tween to its clock's present; false once it is over (then it may be deleted).
  bool advance();

 private:
  friend class TweenSystem;
  double now() const;
  std::unique_ptr<Driver> driver_;
  Runtime* runtime_;
  struct Link {
    Handle handle;
    enum : uint8_t { Plain, Object, Component } kind;  // read once, tested every step
  };
  std::vector<Link> links_;
  std::function<void()> onComplete_;
  double startedAt_ = 0;  // clock reading when made
  float duration_ = 0, delay_ = 0;
  Ease ease_;
  Clock clock_ = Clock::Game;
  LoopType loopType_ = LoopType::None;
  int loopCount_ = 1;
  bool snap_ = false, begun_ = false, done_ = false, killed_ = false;
};

// ---------------------------------------------------------------------------------------------
// The fluent library. Each call makes a tween (default easing out-quadratic, game time, no delay,
// no snapping) linked to its target. A null target logs an error and gives a tween that ends at
// once without effect.

// World position of `o` to `to` over `seconds`.
Tween& moveTo(SceneObject* o, const Vec3& to, float seconds);
// Local position of `o`.
Tween& localMoveTo(SceneObject* o, const Vec3& to, float seconds);
// Local scale of `o`.
Tween& scaleTo(SceneObject* o, const Vec3& to, float seconds);
// World rotation of `o`, along the shorter arc.
Tween& rotateTo(SceneObject* o, const Quat& to, float seconds);
// A camera's vertical field of view, degrees.
Tween& fieldOfViewTo(Camera* camera, float degrees, float seconds);
// A UI element's anchored position, pixels.
Tween& anchorPosTo(RectTransform* rect, const Vec2& to, float seconds);
// Any float through a getter (read when the tween begins) and a setter. Not linked to anything
// by itself: link it to the owner of what the setter writes.
Tween& floatTo(std::function<float()> get, std::function<void(float)> set, float to, float seconds);
// Calls `fn` once after `seconds` of `clock`, in the tween step; with `link` set, does nothing
// once the linked object or component is gone.
Tween& delayedCall(float seconds, std::function<void()> fn, Clock clock = Clock::Game,
                   const Object* link = nullptr);
// Kills every fluent tween and delayed call linked to `target`; returns how many.
int killTweensOf(const Object* target);

// ---------------------------------------------------------------------------------------------
// The table-driven library.

// A named parameter's value.
class Value {
 public:
  using Points = std::vector<Vec3>;
  using Clip = std::shared_ptr<AudioClip>;
  using Data =
      std::variant<std::monostate, float, Vec3, bool, std::string, Ref<SceneObject>, Clip, Points>;

  Value() = default;
  Value(float f) : data_(f) {}
  Value(double d) : data_(float(d)) {}
  Value(int i) : data_(float(i)) {}
  Value(bool b) : data_(b) {}
  Value(const char* s) : data_(std::string(s ? s : "")) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const Vec3& v) : data_(v) {}
  Value(SceneObject* o) : data_(Ref<SceneObject>(o)) {}
  Value(Ref<SceneObject> o) : data_(o) {}
  Value(Clip c) : data_(std::move(c)) {}
  Value(Points p) : data_(std::move(p)) {}

  const Data& data() const { return data_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&data_);
  }
  // "float", "vector", "bool", "text", "object", "audio clip", "point list" or "nothing".
  const char* kindName() const;

 private:
  Data data_;
};

// A table of named values in the order they were set; keys match without regard to case, so
// "easeType" and "EaseType" name one entry.
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<std::pair<std::string_view, Value>> entries);

  // Sets (or replaces, keeping its place) the entry of that key.
  Params& set(std::string_view key, Value v);
  const Value* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Value>> entries_;
};

// Keys read by the calls below:
//   "x", "y", "z"      floats, one axis each (an axis left out is left alone)
//   "position"         vector, or object (its world position)       moves
//   "scale"            vector, or object (its local scale)          scales
//   "rotation"         vector of Euler degrees, or object (its local Euler angles)   rotations
//   "time"             seconds (default 1)        "delay"     seconds (default 0)
//   "easetype"         easing name (default "easeOutQuad"; punch and shake have curves of their
//   own) "looptype"         "none" (default), "loop" or "pingPong" (both without end)
//   "ignoretimescale"  bool: real time instead of game time
//   "path"             list of points, or the name of a registered path
//   "audioclip"        audio clip, or its content path       "pitch", "volume"   floats
// A value of the wrong kind is logged and ignored; unknown keys are logged as warnings.
//
// Every call returns true when it started a tween (or, for the update forms, moved the value);
// false, with a logged error, for a null object or a table that gives nothing to do.
// Scale is the local scale, position the world position, rotation the local Euler angles.
// A new tween replaces a running one of the same kind (to, from, add, by, punch, shake, path)
// on the same value of the same object; a new punch or shake keeps the rest value of the one it
// replaces, so overlapping punches still settle where the first began.
namespace table {

bool scaleTo(SceneObject* o, const Params& p);
bool scaleFrom(SceneObject* o, const Params& p);    // jumps to the given scale, tweens back
bool scaleAdd(SceneObject* o, const Params& p);     // current + given
bool scaleBy(SceneObject* o, const Params& p);      // current x given (axes left out: x 1)
bool scaleUpdate(SceneObject* o, const Params& p);  // per-frame form, see below
bool punchScale(SceneObject* o, const Params& p);   // overshoots by the given amounts, returns
bool shakeScale(SceneObject* o, const Params& p);   // random jitter within the amounts, returns

bool moveTo(SceneObject* o, const Params& p);  // with "path": along the path's points
bool moveFrom(SceneObject* o, const Params& p);
bool moveAdd(SceneObject* o, const Params& p);  // current + given, in world axes
bool moveBy(SceneObject* o, const Params& p);   // current + given, in the object's own axes
bool moveUpdate(SceneObject* o, const Params& p);
bool punchPosition(SceneObject* o, const Params& p);
bool shakePosition(SceneObject* o, const Params& p);

bool rotateTo(SceneObject* o, const Params& p);  // each axis the shorter way round
bool rotateFrom(SceneObject* o, const Params& p);
bool rotateAdd(SceneObject* o, const Params& p);  // adds degrees
bool rotateBy(SceneObject* o, const Params& p);   // adds whole turns (1 = 360 degrees)
bool rotateUpdate(SceneObject* o, const Params& p);
bool punchRotation(SceneObject* o, const Params& p);  // amounts in degrees
bool shakeRotation(SceneObject* o, const Params& p);

// Volume and pitch of the AudioSource on `o` (keys "volume", "pitch"; one left out is left alone;
// with neither, nothing is started and nothing logged).
bool audioTo(SceneObject* o, const Params& p);
bool audioFrom(SceneObject* o, const Params& p);
bool audioUpdate(SceneObject* o, const Params& p);
// Plays "audioclip" once at "pitch" and "volume" (default 1 each), after "delay".
bool stab(SceneObject* o, const Params& p);

// The update forms move the value at once, part of the way to the target: called every frame
// with the same table, they close about 99% of the gap in "time" seconds whatever the frame
// rate (game time, or real time with "ignoretimescale"). They use no TableTween.

// Named paths (the path add-on). Registering a name again replaces its points.
void registerPath(const std::string& name, std::vector<Vec3> points);
void unregisterPath(const std::string& name);
// The points of the path of that name (exact name), or null.
const std::vector<Vec3>* findPath(std::string_view name);

}  // namespace table

// The runner of table-driven tweens on one object: added by the first such tween on it. While
// it is switched off, or its object is inactive, nothing of it runs; switching it off (or
// deactivating the object) stops its tweens where they are. A new table tween switches it on.
class TableTween final : public Component {
  ENGINE_COMPONENT(TableTween)
 public:
  // What a table tween drives; tweens of one kind on one value replace each other.
  enum class Target : int32_t { Scale, Position, Rotation, Audio, Sound };
  enum class Kind : int32_t { To, From, Add, By, Punch, Shake, Path, Stab };
  struct Entry {
    Target target;
    Kind kind;
    std::unique_ptr<Tween> tween;
  };

  TableTween() = default;
  TableTween(const TableTween& other);
  ~TableTween() override;

  void onDisable() override;

  // Stops every tween of this runner where it is.
  void stop();
  // Tweens not yet over.
  size_t runningCount() const;
  // The running tween of this target and kind, or null.
  Tween* find(Target target, Kind kind) const;
  // Adds a tween, ending a running one of the same target and kind; switches the runner on.
  Tween& add(Target target, Kind kind, std::unique_ptr<Tween> tween);
  // Advances every tween once (the tween step calls it).
  void advance();

 private:
  Transient<std::vector<Entry>> entries_;
  Transient<bool> registered_;
};

// A named path in content: registers `points` (world positions) under `pathName` while enabled.
class TweenPath final : public Component {
  ENGINE_COMPONENT(TweenPath)
 public:
  std::string pathName;
  std::vector<Vec3> points;

  void fields(FieldVisitor& v) override;
  void onEnable() override;
  void onDisable() override;
};

// ---------------------------------------------------------------------------------------------
// The tween step of the loop (frame step 5): advances fluent tweens, delayed calls and the
// table-driven runners, in that order. Made on first use.

class TweenSystem final : public Subsystem {
 public:
  explicit TweenSystem(Runtime& rt);
  ~TweenSystem() override;

  void lateStep() override;

  // Takes a fluent tween or delayed call into the step.
  Tween& add(std::unique_ptr<Tween> tween);
  // Fluent tweens and delayed calls not yet over.
  size_t tweenCount() const;
  int killLinked(Handle target);
  void addRunner(TableTween* runner);

  void registerPath(const std::string& name, std::vector<Vec3> points);
  void unregisterPath(const std::string& name);
  const std::vector<Vec3>* findPath(std::string_view name) const;

  // Shakes draw from here, so they never disturb the game's own random values.
  RandomStream& random() { return random_; }

 private:
  Runtime& rt_;
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<Ref<TableTween>> runners_;
  std::vector<std::pair<std::string, std::vector<Vec3>>> paths_;
  RandomStream random_;
};

}  // namespace engine::tween

namespace engine {

// The module's component types, registered by class name (engine::registerComponents calls
// each module's list).
void registerTweenComponents();

}  // namespace engine
