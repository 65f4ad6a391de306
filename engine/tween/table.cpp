/*
 * Starts tweens on scene objects from tables of named parameters: scale, position, rotation, a
 * sound source's volume and pitch, and one-shot sounds. A call reads its table through a Reader,
 * builds a driver that works out the start and end values, and hands it to start, which sets the
 * timing and adds the tween to the object's TableTween. That component owns the tweens and
 * registers itself once with the TweenSystem. The Update calls skip all this and write a new value
 * at once. Named paths live in the current runtime's TweenSystem, put there by registerPath or by
 * an enabled TweenPath.
 */
#include <algorithm>
#include <cmath>

#include "engine/audio/audio.h"
#include "engine/platform/log.h"
#include "engine/scene/registry.h"
#include "engine/tween/tween.h"

namespace engine::tween {

using Target = TableTween::Target;
using Kind = TableTween::Kind;

// ---------------------------------------------------------------------------------------------
// Value and Params

const char* Value::kindName() const {
  // The numbers follow the order of the alternatives in data_, so a change to that order must be
  // repeated here. Index 0 is the empty value, which the Reader treats like an absent key.
  switch (data_.index()) {
    case 1:
      return "float";
    case 2:
      return "vector";
    case 3:
      return "bool";
    case 4:
      return "text";
    case 5:
      return "object";
    case 6:
      return "audio clip";
    case 7:
      return "point list";
    default:
      return "nothing";
  }
}

// Goes through set, so a repeated key keeps its last value: x = 1 followed by x = 2 leaves one
// entry, x = 2.
Params::Params(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  for (const auto& [k, v] : entries) set(k, v);
}

// Replaces the value in place when the key is already there, so no two entries match under sameKey
// and find can stop at the first hit. The key keeps the spelling it was first given.
Params& Params::set(std::string_view key, Value v) {
  for (auto& [k, old] : entries_)
    if (sameKey(k, key)) {
      old = std::move(v);
      return *this;
    }
  entries_.emplace_back(std::string(key), std::move(v));
  return *this;
}

// The pointer leads into entries_, so a later set or erase can change or invalidate what it points
// at.
const Value* Params::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (sameKey(k, key)) return &v;
  return nullptr;
}

bool Params::erase(std::string_view key) {
  return std::erase_if(entries_, [&](const auto& e) { return sameKey(e.first, key); }) > 0;
}

namespace {

// Every key that the calls below read must be listed here, or the Reader warns that it is ignored
// although it is used. The list is shared by all calls, so a known key that a particular call does
// not read, such as "volume" in moveTo, passes without a warning.
constexpr const char* kKnownKeys[] = {
    "x",         "y",     "z",        "position", "scale",           "rotation",
    "time",      "delay", "easetype", "looptype", "ignoretimescale", "path",
    "audioclip", "pitch", "volume"};

// Reads a table for one call, logging what does not fit.
class Reader {
 public:
  // Keeps a reference to the table and the bare call name, so both must outlive the Reader.
  // Unknown keys only cause a warning; the call goes on.
  Reader(const Params& p, const char* call) : p_(p), call_(call) {
    for (const auto& [k, v] : p.entries()) {
      bool known = false;
      for (const char* n : kKnownKeys) known = known || sameKey(k, n);
      if (!known) log::warning(prefix() + "unknown parameter '" + k + "' ignored");
    }
  }

  std::string prefix() const { return std::string("tween: ") + call_ + ": "; }
  void error(const std::string& what) const { log::error(prefix() + what); }

  // The entry, or null when absent or set to nothing.
  const Value* raw(const char* key) const {
    // Leaves the kind unchecked, for keys that accept several kinds; the caller tries each one and
    // reports a misfit with wrongKind.
    const Value* v = p_.find(key);
    return v && v->data().index() != 0 ? v : nullptr;
  }
  void wrongKind(const char* key, const char* expected, const Value& v) const {
    error(std::string("'") + key + "' should be " + expected + ", not " + v.kindName());
  }
  // An entry of the wrong kind is logged and then looks absent to the caller, which falls back to
  // its default.
  template <class T>
  const T* get(const char* key, const char* expected) const {
    const Value* v = p_.find(key);
    if (!v || v->data().index() == 0) return nullptr;
    if (const T* t = v->get<T>()) return t;
    error(std::string("'") + key + "' should be " + expected + ", not " + v->kindName());
    return nullptr;
  }
  // NaN and infinities are refused here, so a bad number counts as not given and does not reach
  // the object through x, y, z, volume, pitch or the timing.
  std::optional<float> number(const char* key) const {
    const float* f = get<float>(key, "a float");
    if (f && !std::isfinite(*f)) {
      error(std::string("'") + key + "' is not a finite number");
      return std::nullopt;
    }
    return f ? std::optional<float>(*f) : std::nullopt;
  }
  bool flag(const char* key) const {
    const bool* b = get<bool>(key, "a bool");
    return b && *b;
  }

  // One second when not given; a negative time counts as 0.
  float time() const { return std::max(0.f, number("time").value_or(1.f)); }
  float delay() const { return std::max(0.f, number("delay").value_or(0.f)); }
  Clock clock() const { return flag("ignoretimescale") ? Clock::Real : Clock::Game; }
  // A misspelt easing costs only an error in the log: the tween still runs, with the default
  // easing.
  Ease ease() const {
    const std::string* s = get<std::string>("easetype", "an easing name");
    if (!s) return kDefaultEase;
    if (auto e = easeFromName(*s)) return *e;
    error("unknown easing '" + *s + "'; using " + easeName(kDefaultEase));
    return kDefaultEase;
  }
  LoopType loop() const {
    const std::string* s = get<std::string>("looptype", "a loop name");
    if (!s) return LoopType::None;
    if (auto l = loopFromName(*s)) return *l;
    error("unknown loop type '" + *s + "'; playing once");
    return LoopType::None;
  }

 private:
  const Params& p_;
  const char* call_;
};

// The axes a table gives: a whole vector under the value's key, then "x", "y", "z" on top.
struct Axes {
  // An axis with its flag off keeps 0 here, so over(Vec3(0)) gives an offset that is zero on the
  // axes the table left out.
  Vec3 v{0, 0, 0};
  bool on[3] = {false, false, false};
  bool any() const { return on[0] || on[1] || on[2]; }
  // `base` with the given axes replaced.
  Vec3 over(Vec3 base) const {
    for (int i = 0; i < 3; ++i)
      if (on[i]) base[i] = v[i];
    return base;
  }
};

const char* vectorKey(Target t) {
  switch (t) {
    case Target::Scale:
      return "scale";
    case Target::Position:
      return "position";
    default:
      return "rotation";
  }
}

// Position is read in world space, but scale and Euler angles relative to the parent. The writes
// below use the matching setters; mixing the two would make a parented object jump.
Vec3 read(const SceneObject& o, Target t) {
  switch (t) {
    case Target::Scale:
      return o.localScale();
    case Target::Position:
      return o.position();
    default:
      return o.localEulerAngles();
  }
}

// Example: position = (1, 2, 3) with y = 5 gives (1, 5, 3) with all axes on, while y = 5 alone
// turns on only that axis. A bad value under the vector key is logged, and x, y and z still count.
Axes readAxes(const Reader& r, Target t) {
  Axes a;
  const char* key = vectorKey(t);
  if (const Value* val = r.raw(key)) {
    if (const Vec3* v = val->get<Vec3>()) {
      a.v = *v;
      a.on[0] = a.on[1] = a.on[2] = true;
    } else if (const auto* ref = val->get<Ref<SceneObject>>()) {
      // The other object's value is copied now, so the tween does not follow that object if it
      // moves later.
      if (SceneObject* src = ref->get()) {
        a.v = read(*src, t);
        a.on[0] = a.on[1] = a.on[2] = true;
      } else {
        r.error(std::string("the object given as '") + key + "' is gone");
      }
    } else {
      r.wrongKind(key, "a vector or an object", *val);
    }
  }
  const char* names[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i)
    if (auto f = r.number(names[i])) {
      a.v[i] = *f;
      a.on[i] = true;
    }
  return a;
}

// The signed turn from angle a to angle b the shorter way, degrees in (-180, 180].
float shortestTurn(float a, float b) {
  // fmod keeps the sign of b - a, leaving d between -360 and 360, so one correction is enough.
  // From 350 to 10, d is -340 and becomes 20; from 0 to -180, d is -180 and becomes 180.
  float d = std::fmod(b - a, 360.f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

// The tweens of the object's own runtime; named paths (no object) are the main runtime's.
TweenSystem& system(const SceneObject* o = nullptr) {
  // An object that belongs to no runtime falls back to the current one.
  Runtime* rt = o ? Runtime::of(*o) : nullptr;
  return (rt ? *rt : Runtime::current()).system<TweenSystem>();
}

// Reuses the object's runner, so that a new tween can find and replace the earlier ones held
// there.
TableTween& runnerOf(SceneObject* o) {
  TableTween* r = o->getComponent<TableTween>();
  if (!r) r = o->addComponent<TableTween>();
  return *r;
}

// Scale, position or rotation of one object, by kind.
class AxisDriver final : public Tween::Driver {
 public:
  AxisDriver(SceneObject* o, Target target, Kind kind, const Axes& axes)
      : obj_(o), target_(target), kind_(kind), axes_(axes) {}

  // Starts a "from" at once, so the object never shows its old value during the delay.
  void jumpToFrom() {
    // Not checked for null: startAxis has already refused a null object and calls this straight
    // away.
    SceneObject* o = obj_.get();
    // The value at the time of the call becomes the end of the tween. Axes not given start and end
    // on that same value.
    to_ = base_ = read(*o, target_);
    from_ = to_;
    for (int i = 0; i < 3; ++i)
      if (axes_.on[i])
        from_[i] =
            target_ == Target::Rotation ? to_[i] + shortestTurn(to_[i], axes_.v[i]) : axes_.v[i];
    write(*o, from_);
    preset_ = true;
  }
  void takeRest(const Vec3& rest) { rest_ = rest; }
  const std::optional<Vec3>& rest() const { return rest_; }

  // Works out the end values from what the object has when the tween begins, not when the call was
  // made. Returns false when the object is gone.
  bool begin(Tween&) override {
    SceneObject* o = obj_.get();
    if (!o) return false;
    // After jumpToFrom the object already shows the start value; reading it again would make the
    // tween end where it starts.
    if (preset_) return true;
    const Vec3 cur = read(*o, target_);
    base_ = from_ = to_ = cur;
    switch (kind_) {
      case Kind::To:
        for (int i = 0; i < 3; ++i)
          if (axes_.on[i])
            to_[i] = target_ == Target::Rotation ? cur[i] + shortestTurn(cur[i], axes_.v[i])
                                                 : axes_.v[i];
        break;
      case Kind::Add:
        for (int i = 0; i < 3; ++i)
          if (axes_.on[i]) to_[i] += axes_.v[i];
        break;
      case Kind::By:
        // By multiplies a scale (2 by 1.5 ends at 3) and counts rotation in full turns (0.25 adds
        // 90 degrees, 2 adds 720). The turn is not shortened, so several turns are possible.
        for (int i = 0; i < 3; ++i) {
          if (!axes_.on[i]) continue;
          if (target_ == Target::Scale) to_[i] *= axes_.v[i];
          if (target_ == Target::Rotation) to_[i] += axes_.v[i] * 360;
        }
        if (target_ == Target::Position) {
          // Along the object's own axes: every world axis may change.
          to_ = cur + o->rotation() * axes_.over(Vec3(0));
          axes_.on[0] = axes_.on[1] = axes_.on[2] = true;
        }
        break;
      case Kind::Punch:
      case Kind::Shake:
        // A rest taken over from an earlier punch or shake wins over the current value, which may
        // be displaced at this moment.
        if (!rest_) rest_ = cur;
        base_ = *rest_;
        break;
      default:
        break;
    }
    return true;
  }

  // Punch and shake run on the plain time t, so the easing has no effect on them; the other kinds
  // use the eased value.
  void apply(Tween&, float eased, float t) override {
    SceneObject* o = obj_.get();
    if (!o) return;
    Vec3 v;
    if (kind_ == Kind::Punch) {
      v = *rest_ + axes_.over(Vec3(0)) * punchCurve(t);
    } else if (kind_ == Kind::Shake) {
      v = *rest_;
      // The swing shrinks in step with the time left: an amplitude of 0.5 gives offsets within
      // 0.25 at t = 0.5. At t = 1 nothing is added, so the object lands exactly on its rest value.
      if (t < 1) {
        RandomStream& rng = system(o).random();
        for (int i = 0; i < 3; ++i)
          if (axes_.on[i]) v[i] += axes_.v[i] * (1 - t) * rng.range(-1, 1);
      }
    } else {
      // The end value is written as it is, since from + (to - from) may miss it by a rounding
      // error.
      v = eased == 1 ? to_ : from_ + (to_ - from_) * eased;
    }
    write(*o, v);
  }

 private:
  // Writes the given axes only; the others keep what they have now (rotations: what they had
  // when the tween began, since Euler angles read back from a rotation may come out changed).
  void write(SceneObject& o, const Vec3& v) {
    switch (target_) {
      case Target::Scale:
        o.setLocalScale(mask(o.localScale(), v));
        break;
      case Target::Position:
        o.setPosition(mask(o.position(), v));
        break;
      default:
        o.setLocalEulerAngles(mask(base_, v));
        break;
    }
  }
  Vec3 mask(Vec3 base, const Vec3& v) const {
    for (int i = 0; i < 3; ++i)
      if (axes_.on[i]) base[i] = v[i];
    return base;
  }

  Ref<SceneObject> obj_;
  Target target_;
  Kind kind_;
  Axes axes_;
  Vec3 from_{0}, to_{0}, base_{0};
  // Where a punch or shake swings around and ends; empty until begin sets it or takeRest passes
  // one in.
  std::optional<Vec3> rest_;
  bool preset_ = false;
};

// A move along a Catmull-Rom curve through the object's position and the path's points, at an
// even speed (the easing spreads distance, not curve parameter, over time).
class PathDriver final : public Tween::Driver {
 public:
  PathDriver(SceneObject* o, std::vector<Vec3> points) : obj_(o), path_(std::move(points)) {}

  // The curve is built when the tween begins, from where the object is then, so movement during a
  // delay is taken into account.
  bool begin(Tween&) override {
    SceneObject* o = obj_.get();
    if (!o) return false;
    pts_.clear();
    pts_.push_back(o->position());
    // Points that nearly coincide with the one before are dropped, as they would make segments of
    // no length. If all are dropped, pts_ holds only the object's position and apply writes just
    // that.
    for (const Vec3& p : path_)
      if (glm::distance(p, pts_.back()) > 1e-4f) pts_.push_back(p);
    // Arc length at every sample, for even speed.
    lengths_.assign(1, 0.f);
    Vec3 prev = pts_[0];
    // lengths_ ends up with segments * kSamples + 1 running totals, so entry j belongs to the
    // curve parameter j / kSamples, which apply relies on.
    const size_t segments = pts_.size() - 1;
    for (size_t i = 0; i < segments; ++i)
      for (int k = 1; k <= kSamples; ++k) {
        const Vec3 q = at(i, float(k) / kSamples);
        lengths_.push_back(lengths_.back() + glm::distance(prev, q));
        prev = q;
      }
    return true;
  }

  void apply(Tween&, float eased, float) override {
    SceneObject* o = obj_.get();
    if (!o) return;
    if (pts_.size() < 2) {
      o->setPosition(pts_.back());
      return;
    }
    // Easings that overshoot are held to the ends of the path, because the length table has
    // nothing beyond them.
    const float d = std::clamp(eased, 0.f, 1.f) * lengths_.back();
    const size_t j =
        size_t(std::lower_bound(lengths_.begin(), lengths_.end(), d) - lengths_.begin());
    if (j == 0 || d >= lengths_.back()) {
      o->setPosition(j == 0 ? pts_.front() : pts_.back());
      return;
    }
    // Turns a distance back into a curve parameter by interpolating between two samples. With j =
    // 30 and f = 0.5, s is 29.5 / 24, about 1.229: segment 1 at 0.229.
    const float span = lengths_[j] - lengths_[j - 1];
    const float f = span > 0 ? (d - lengths_[j - 1]) / span : 0;
    const float s = (float(j - 1) + f) / kSamples;  // curve parameter: segment + fraction
    // Rounding may bring s up to the number of segments; the limit keeps at() on the last segment,
    // where u is then 1.
    const size_t seg = std::min(size_t(s), pts_.size() - 2);
    o->setPosition(at(seg, s - float(seg)));
  }

 private:
  static constexpr int kSamples = 24;

  // The point at u (0 to 1) between points seg and seg + 1; the curve passes through both. At
  // either end of the path the missing neighbour is mirrored: with p1 = 0 and p2 = 3, p0 is -3.
  Vec3 at(size_t seg, float u) const {
    const size_t n = pts_.size();
    const Vec3 p1 = pts_[seg], p2 = pts_[seg + 1];
    const Vec3 p0 = seg > 0 ? pts_[seg - 1] : 2.f * p1 - p2;
    const Vec3 p3 = seg + 2 < n ? pts_[seg + 2] : 2.f * p2 - p1;
    const float u2 = u * u, u3 = u2 * u;
    return 0.5f * (2.f * p1 + (p2 - p0) * u + (2.f * p0 - 5.f * p1 + 4.f * p2 - p3) * u2 +
                   (3.f * p1 - p0 - 3.f * p2 + p3) * u3);
  }

  Ref<SceneObject> obj_;
  std::vector<Vec3> path_, pts_;
  std::vector<float> lengths_;
};

// Volume and pitch of a sound source.
struct AudioValues {
  std::optional<float> volume, pitch;
  bool any() const { return volume || pitch; }
};

class AudioDriver final : public Tween::Driver {
 public:
  AudioDriver(AudioSource* s, const AudioValues& given) : src_(s), given_(given) {}

  // Example: on a source at volume 0.8, audioFrom with volume 0 silences it now and fades up to
  // 0.8. The source must exist, which startAudio has checked.
  void jumpToFrom() {
    AudioSource* s = src_.get();
    toVolume_ = s->volume;
    toPitch_ = s->pitch;
    fromVolume_ = given_.volume.value_or(toVolume_);
    fromPitch_ = given_.pitch.value_or(toPitch_);
    write(*s, fromVolume_, fromPitch_);
    preset_ = true;
  }
  bool begin(Tween&) override {
    AudioSource* s = src_.get();
    if (!s) return false;
    if (preset_) return true;
    fromVolume_ = s->volume;
    fromPitch_ = s->pitch;
    toVolume_ = given_.volume.value_or(fromVolume_);
    toPitch_ = given_.pitch.value_or(fromPitch_);
    return true;
  }
  void apply(Tween&, float e, float) override {
    AudioSource* s = src_.get();
    if (!s) return;
    if (e == 1)
      write(*s, toVolume_, toPitch_);
    else
      write(*s, fromVolume_ + (toVolume_ - fromVolume_) * e,
            fromPitch_ + (toPitch_ - fromPitch_) * e);
  }

 private:
  // Writes only what the table gave, so a volume tween leaves the pitch free to be changed
  // elsewhere meanwhile.
  void write(AudioSource& s, float volume, float pitch) const {
    if (given_.volume) s.setVolume(volume);
    if (given_.pitch) s.setPitch(pitch);
  }
  Ref<AudioSource> src_;
  AudioValues given_;
  float fromVolume_ = 1, fromPitch_ = 1, toVolume_ = 1, toPitch_ = 1;
  bool preset_ = false;
};

// Plays its clip on the first apply, which makes a sound with a delay an ordinary tween that can
// be killed before it is heard.
class StabDriver final : public Tween::Driver {
 public:
  StabDriver(std::shared_ptr<AudioClip> clip, float pitch, float volume)
      : clip_(std::move(clip)), pitch_(pitch), volume_(volume) {}
  bool begin(Tween&) override { return true; }
  void apply(Tween&, float, float) override {
    // apply may run more than once for a tween; without this flag each run would start the sound
    // again.
    if (played_) return;
    played_ = true;
    Audio::playOneShot(clip_, pitch_, volume_);
  }

 private:
  std::shared_ptr<AudioClip> clip_;
  float pitch_, volume_;
  bool played_ = false;
};

// Fills the timing of a table tween and hands it to the object's runner.
bool start(SceneObject* o, const Reader& r, Target target, Kind kind,
           std::unique_ptr<Tween::Driver> driver, float seconds) {
  // Bad timing entries are logged by the Reader and replaced by defaults, so from here on the
  // tween starts in any case.
  auto tw = std::make_unique<Tween>(std::move(driver), seconds, r.ease());
  tw->setClock(r.clock()).delay(r.delay()).loops(-1, r.loop()).link(o);
  tw->beginNow();
  runnerOf(o).add(target, kind, std::move(tw));
  return true;
}

// Shared by all scale, position and rotation calls except the Update forms and moveTo with a path.
// Returns false, with an error logged and the object untouched, when there is no object or no axis
// to tween.
bool startAxis(const char* call, SceneObject* o, const Params& p, Target target, Kind kind) {
  Reader r(p, call);
  if (!o) {
    r.error("no object");
    return false;
  }
  Axes axes = readAxes(r, target);
  if (!axes.any()) {
    r.error(std::string("nothing to tween on '") + o->name() + "': give x, y, z or '" +
            vectorKey(target) + "'");
    return false;
  }
  auto driver = std::make_unique<AxisDriver>(o, target, kind, axes);
  if (kind == Kind::Punch || kind == Kind::Shake) {
    // A new punch during an old one takes over the old rest value. Otherwise an object resting at
    // 5 and caught at 5.4 would settle at 5.4 and drift with each punch. This must come before
    // start, whose add kills and removes the old tween. The cast relies on punches and shakes
    // being made with an AxisDriver.
    if (TableTween* run = o->getComponent<TableTween>())
      if (Tween* old = run->find(target, kind))
        if (const auto& rest = static_cast<AxisDriver&>(old->driver()).rest())
          driver->takeRest(*rest);
  }
  if (kind == Kind::From) driver->jumpToFrom();
  return start(o, r, target, kind, std::move(driver), r.time());
}

// The per-frame forms: part of the way towards the target, at once.
constexpr float kCloseInTime = 4.6051702f;  // ln 100: 99% of the gap in "time" seconds

// The share of the remaining gap to close this frame. With time 0.5 and a frame of 0.05 s it is 1
// - exp(-0.46), about 0.37. Because the decay is exponential, two half-length frames close as much
// of a fixed gap as one whole frame.
float updateFraction(const SceneObject& o, const Reader& r) {
  Runtime* own = Runtime::of(o);
  Runtime& rt = own ? *own : Runtime::current();
  const float dt = r.clock() == Clock::Real ? rt.realDeltaTime() : rt.deltaTime();
  const float time = r.time();
  // No time means go straight to the target; this also avoids dividing by zero.
  if (time <= 0) return 1;
  return 1 - std::exp(-kCloseInTime * std::max(dt, 0.f) / time);
}

// Keeps no state between calls: each starts from the current value, so the target may change from
// frame to frame. Only time and ignoretimescale matter here; delay, easing and loop are not read.
bool updateAxis(const char* call, SceneObject* o, const Params& p, Target target) {
  Reader r(p, call);
  if (!o) {
    r.error("no object");
    return false;
  }
  const Axes axes = readAxes(r, target);
  if (!axes.any()) {
    r.error(std::string("nothing to update on '") + o->name() + "': give x, y, z or '" +
            vectorKey(target) + "'");
    return false;
  }
  const float f = updateFraction(*o, r);
  const Vec3 cur = read(*o, target);
  Vec3 v = cur;
  for (int i = 0; i < 3; ++i) {
    if (!axes.on[i]) continue;
    // Rotation closes the gap the shorter way: from 350 towards 10 the gap is 20, not -340.
    const float gap =
        target == Target::Rotation ? shortestTurn(cur[i], axes.v[i]) : axes.v[i] - cur[i];
    v[i] = cur[i] + gap * f;
  }
  switch (target) {
    case Target::Scale:
      o->setLocalScale(v);
      break;
    case Target::Position:
      o->setPosition(v);
      break;
    default:
      o->setLocalEulerAngles(v);
      break;
  }
  return true;
}

AudioSource* sourceOf(const Reader& r, SceneObject* o) {
  if (!o) {
    r.error("no object");
    return nullptr;
  }
  AudioSource* s = o->getComponent<AudioSource>();
  if (!s) r.error("no AudioSource on '" + o->name() + "'");
  return s;
}

// A table without either value asks for no change: it starts nothing and logs nothing, as the
// per-frame form may be called so every frame.
AudioValues readAudio(const Reader& r) {
  return {r.number("volume"), r.number("pitch")};
}

bool startAudio(const char* call, SceneObject* o, const Params& p, Kind kind) {
  Reader r(p, call);
  AudioSource* s = sourceOf(r, o);
  if (!s) return false;
  const AudioValues a = readAudio(r);
  if (!a.any()) return false;
  auto driver = std::make_unique<AudioDriver>(s, a);
  if (kind == Kind::From) driver->jumpToFrom();
  return start(o, r, Target::Audio, kind, std::move(driver), r.time());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The calls

namespace table {

bool scaleTo(SceneObject* o, const Params& p) {
  return startAxis("scaleTo", o, p, Target::Scale, Kind::To);
}
bool scaleFrom(SceneObject* o, const Params& p) {
  return startAxis("scaleFrom", o, p, Target::Scale, Kind::From);
}
bool scaleAdd(SceneObject* o, const Params& p) {
  return startAxis("scaleAdd", o, p, Target::Scale, Kind::Add);
}
bool scaleBy(SceneObject* o, const Params& p) {
  return startAxis("scaleBy", o, p, Target::Scale, Kind::By);
}
bool scaleUpdate(SceneObject* o, const Params& p) {
  return updateAxis("scaleUpdate", o, p, Target::Scale);
}
bool punchScale(SceneObject* o, const Params& p) {
  return startAxis("punchScale", o, p, Target::Scale, Kind::Punch);
}
bool shakeScale(SceneObject* o, const Params& p) {
  return startAxis("shakeScale", o, p, Target::Scale, Kind::Shake);
}

bool moveTo(SceneObject* o, const Params& p) {
  // With a path given, x, y, z and position are not looked at.
  if (!p.has("path")) return startAxis("moveTo", o, p, Target::Position, Kind::To);
  Reader r(p, "moveTo");
  if (!o) {
    r.error("no object");
    return false;
  }
  const Value* v = r.raw("path");
  std::vector<Vec3> points;
  if (const auto* list = v ? v->get<Value::Points>() : nullptr) {
    points = *list;
  } else if (const auto* name = v ? v->get<std::string>() : nullptr) {
    const std::vector<Vec3>* found = findPath(*name);
    if (!found) {
      r.error("no path named '" + *name + "'");
      return false;
    }
    // The driver gets its own copy, so unregistering or replacing the named path does not disturb
    // a move under way.
    points = *found;
  } else {
    if (v) r.wrongKind("path", "a point list or a path name", *v);
    return false;
  }
  if (points.empty()) {
    r.error("the path for '" + o->name() + "' has no points");
    return false;
  }
  return start(o, r, Target::Position, Kind::Path,
               std::make_unique<PathDriver>(o, std::move(points)), r.time());
}
bool moveFrom(SceneObject* o, const Params& p) {
  return startAxis("moveFrom", o, p, Target::Position, Kind::From);
}
bool moveAdd(SceneObject* o, const Params& p) {
  return startAxis("moveAdd", o, p, Target::Position, Kind::Add);
}
bool moveBy(SceneObject* o, const Params& p) {
  return startAxis("moveBy", o, p, Target::Position, Kind::By);
}
bool moveUpdate(SceneObject* o, const Params& p) {
  return updateAxis("moveUpdate", o, p, Target::Position);
}
bool punchPosition(SceneObject* o, const Params& p) {
  return startAxis("punchPosition", o, p, Target::Position, Kind::Punch);
}
bool shakePosition(SceneObject* o, const Params& p) {
  return startAxis("shakePosition", o, p, Target::Position, Kind::Shake);
}

bool rotateTo(SceneObject* o, const Params& p) {
  return startAxis("rotateTo", o, p, Target::Rotation, Kind::To);
}
bool rotateFrom(SceneObject* o, const Params& p) {
  return startAxis("rotateFrom", o, p, Target::Rotation, Kind::From);
}
bool rotateAdd(SceneObject* o, const Params& p) {
  return startAxis("rotateAdd", o, p, Target::Rotation, Kind::Add);
}
bool rotateBy(SceneObject* o, const Params& p) {
  return startAxis("rotateBy", o, p, Target::Rotation, Kind::By);
}
bool rotateUpdate(SceneObject* o, const Params& p) {
  return updateAxis("rotateUpdate", o, p, Target::Rotation);
}
bool punchRotation(SceneObject* o, const Params& p) {
  return startAxis("punchRotation", o, p, Target::Rotation, Kind::Punch);
}
bool shakeRotation(SceneObject* o, const Params& p) {
  return startAxis("shakeRotation", o, p, Target::Rotation, Kind::Shake);
}

bool audioTo(SceneObject* o, const Params& p) {
  return startAudio("audioTo", o, p, Kind::To);
}
bool audioFrom(SceneObject* o, const Params& p) {
  return startAudio("audioFrom", o, p, Kind::From);
}
bool audioUpdate(SceneObject* o, const Params& p) {
  Reader r(p, "audioUpdate");
  AudioSource* s = sourceOf(r, o);
  if (!s) return false;
  const AudioValues a = readAudio(r);
  if (!a.any()) return false;
  // sourceOf returns null for a null object, so o is valid by this point.
  const float f = updateFraction(*o, r);
  if (a.volume) s->setVolume(s->volume + (*a.volume - s->volume) * f);
  if (a.pitch) s->setPitch(s->pitch + (*a.pitch - s->pitch) * f);
  return true;
}

// Needs an object although the sound is not placed on it: the object's runner holds the tween, and
// disabling that runner kills a sound still waiting out its delay.
bool stab(SceneObject* o, const Params& p) {
  Reader r(p, "stab");
  if (!o) {
    r.error("no object");
    return false;
  }
  std::shared_ptr<AudioClip> clip;
  if (const Value* v = r.raw("audioclip")) {
    if (const auto* c = v->get<Value::Clip>())
      clip = *c;
    else if (const auto* path = v->get<std::string>())
      clip = AudioClip::get(*path);
    else
      r.wrongKind("audioclip", "an audio clip or its path", *v);
  }
  if (!clip) {
    r.error("no audio clip to play on '" + o->name() + "'");
    return false;
  }
  auto driver = std::make_unique<StabDriver>(std::move(clip), r.number("pitch").value_or(1.f),
                                             r.number("volume").value_or(1.f));
  // The length is always 0, so "time" has no effect; "delay" still does.
  return start(o, r, Target::Sound, Kind::Stab, std::move(driver), 0);
}

void registerPath(const std::string& name, std::vector<Vec3> points) {
  system().registerPath(name, std::move(points));
}
void unregisterPath(const std::string& name) {
  system().unregisterPath(name);
}
const std::vector<Vec3>* findPath(std::string_view name) {
  return system().findPath(name);
}

}  // namespace table

// ---------------------------------------------------------------------------------------------
// TableTween

TableTween::TableTween(const TableTween& other) : Component(other) {}
TableTween::~TableTween() = default;

void TableTween::onDisable() {
  stop();
}

// Only kills: the entries stay in the list until the next add or advance drops them, which is why
// find and runningCount check isActive.
void TableTween::stop() {
  for (Entry& e : *entries_) e.tween->kill();
}

size_t TableTween::runningCount() const {
  return size_t(std::count_if(entries_->begin(), entries_->end(),
                              [](const Entry& e) { return e.tween->isActive(); }));
}

// The tween still belongs to the runner; the pointer is good only until its entry is dropped.
Tween* TableTween::find(Target target, Kind kind) const {
  for (const Entry& e : *entries_)
    if (e.target == target && e.kind == kind && e.tween->isActive()) return e.tween.get();
  return nullptr;
}

// A new tween replaces a running one of the same target and kind, while different kinds on one
// target, such as moveTo and punchPosition, run side by side. Stabs are exempt, so sounds may
// overlap.
Tween& TableTween::add(Target target, Kind kind, std::unique_ptr<Tween> tween) {
  if (kind != Kind::Stab)
    for (Entry& e : *entries_)
      if (e.target == target && e.kind == kind) e.tween->kill();
  std::erase_if(*entries_, [](const Entry& e) { return !e.tween->isActive(); });
  entries_->push_back({target, kind, std::move(tween)});
  // Refers to the tween itself, not to its entry, so it stays good when the list grows and moves
  // its entries.
  Tween& added = *entries_->back().tween;
  // A runner that was switched off is switched on again, so a new call works after onDisable has
  // stopped the old tweens.
  if (!enabled()) setEnabled(true);
  // Registers on the first tween only, so that the system does not list this runner twice.
  if (!*registered_) {
    *registered_ = true;
    system(object()).addRunner(this);
  }
  return added;
}

void TableTween::advance() {
  const size_t n = entries_->size();
  for (size_t i = 0; i < n && i < entries_->size(); ++i) {
    Tween* tw = (*entries_)[i].tween.get();
    tw->advance();
  }
  // Finished tweens are dropped after the loop; removing one inside it would move the next into
  // the slot just passed and skip it.
  std::erase_if(*entries_, [](const Entry& e) { return !e.tween->isActive(); });
}

// ---------------------------------------------------------------------------------------------
// TweenPath

void TweenPath::fields(FieldVisitor& v) {
  v.field("pathName", pathName);
  v.field("points", points);
}

void TweenPath::onEnable() {
  ENGINE_FAIL_IF(pathName.empty(), , "tween: TweenPath on '" + object()->name() + "': no pathName");
  // The vector is passed by value, so the registry holds a copy: points changed later are not seen
  // there until the path is registered again.
  table::registerPath(pathName, points);
}

void TweenPath::onDisable() {
  // Another path may have taken the name since; leave that one.
  const std::vector<Vec3>* mine = table::findPath(pathName);
  if (mine && *mine == points) table::unregisterPath(pathName);
}

}  // namespace engine::tween

namespace engine {

void registerTweenComponents() {
  registerComponent<tween::TableTween>();
  registerComponent<tween::TweenPath>();
}

}  // namespace engine
