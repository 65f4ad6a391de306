/*
 * Changes values over time and runs callbacks when the time is up. Each library function wraps a
 * getter and setter, or nothing but a duration, in a driver, builds a tween around it and hands
 * that tween to the system of the runtime its target belongs to. From then on lateStep pulls
 * everything forward: a tween reads its clock, checks its links, turns elapsed time into a
 * position within the period, eases it and lets the driver write the value. Killed and finished
 * tweens stay in the list until the sweep at the end of that step, so a returned reference should
 * be configured right away and not kept.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

namespace engine::tween {
namespace {

// Clock readings are floats; this keeps a tween of n frames from ending one frame late.
constexpr double kEps = 1e-4;

// Interpolation without clamping, so that overshooting curves overshoot.
template <class T>
T mixValues(const T& a, const T& b, float e) {
  // Without the clamp an eased value of 1.1 between 0 and 10 gives 11.
  if (e == 1) return b;  // exact ends: a + (b - a) may round off b
  return a + (b - a) * e;
}
Quat mixValues(const Quat& a, const Quat& b, float e) {
  return slerp(a, b, e);
}

float snapValue(float v) {
  return std::round(v);
}
Vec2 snapValue(const Vec2& v) {
  return glm::round(v);
}
Vec3 snapValue(const Vec3& v) {
  return glm::round(v);
}
// Rotations pass through unchanged, because rounding the components would generally destroy the
// unit length.
Quat snapValue(const Quat& q) {
  return q;
}

// A value read through a getter when the tween begins and written through a setter.
template <class T>
class ValueDriver final : public Tween::Driver {
 public:
  ValueDriver(std::function<T()> get, std::function<void(const T&)> set, const T& to)
      : get_(std::move(get)), set_(std::move(set)), to_(to) {}
  bool begin(Tween&) override {
    from_ = get_();
    return true;
  }
  // Works from the fixed start value and not from the last one written, so rounding errors don't
  // build up. With snapping the last write is rounded too: a target of 2.4 ends at 2.
  void apply(Tween& tw, float eased, float) override {
    T v = mixValues(from_, to_, eased);
    set_(tw.snaps() ? snapValue(v) : v);
  }

 private:
  std::function<T()> get_;
  std::function<void(const T&)> set_;
  T from_{}, to_;
};

// Writes no value and leaves only the timing. Built with false, it makes begin fail, which kills
// the tween before its completion callback can run.
class NoDriver final : public Tween::Driver {
 public:
  explicit NoDriver(bool valid = true) : valid_(valid) {}
  bool begin(Tween&) override { return valid_; }
  void apply(Tween&, float, float) override {}

 private:
  bool valid_;
};

// The runtime whose clock a tween on `target` follows: the target's own; a tween on no object
// follows the main runtime.
Runtime& runtimeFor(const Object* target) {
  Runtime* rt = nullptr;
  if (auto* o = dynamic_cast<const SceneObject*>(target))
    rt = Runtime::of(*o);
  else if (auto* c = dynamic_cast<const Component*>(target))
    rt = Runtime::of(*c);
  // Also the fallback for a target that is neither a scene object nor a component, or that has no
  // runtime.
  return rt ? *rt : Runtime::current();
}

TweenSystem& tweens(const Object* target = nullptr) {
  return runtimeFor(target).system<TweenSystem>();
}

// A tween that ends at once without effect, for calls without a target.
Tween& deadTween(const char* call) {
  log::error(std::string("tween: ") + call + ": no target");
  auto tw = std::make_unique<Tween>(std::make_unique<NoDriver>(false), 0.f);
  tw->kill();
  return tweens().add(std::move(tw));
}

template <class T>
Tween& valueTween(const Object* target, std::function<T()> get, std::function<void(const T&)> set,
                  const T& to, float seconds) {
  auto tw = std::make_unique<Tween>(
      std::make_unique<ValueDriver<T>>(std::move(get), std::move(set), to), seconds);
  // The link must come before beginNow, which checks it and so doesn't call the getter on a target
  // that is already going away. A null target is left unlinked, since linking to null would end
  // the tween.
  if (target) tw->link(target);
  tw->beginNow();  // "from where it is now"
  return tweens(target).add(std::move(tw));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tween

Tween::Tween(std::unique_ptr<Driver> driver, float seconds, Ease ease)
    : driver_(std::move(driver)),
      runtime_(Runtime::currentOrNull()),
      duration_(std::isfinite(seconds) ? seconds : 0),
      ease_(ease) {
  // Needs runtime_ and the default clock to be set already; without a runtime the reading is 0
  // until add supplies one.
  startedAt_ = now();
}

Tween::~Tween() = default;

double Tween::now() const {
  if (!runtime_) return 0;
  return clock_ == Clock::Real ? double(runtime_->realTime()) : double(runtime_->time());
}

Tween& Tween::ease(Ease e) {
  ease_ = e;
  return *this;
}

Tween& Tween::delay(float seconds) {
  // The begun_ reset below applies only within kEps of the start. A delay set later still shifts
  // the timing but keeps the start value already read.
  delay_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  // A start read when the tween was made is read again once the delay is over.
  if (delay_ > 0 && begun_ && now() - startedAt_ <= kEps) begun_ = false;
  return *this;
}

Tween& Tween::realTime(bool on) {
  return setClock(on ? Clock::Real : Clock::Game);
}

Tween& Tween::setClock(Clock c) {
  if (c != clock_) {
    // Keep the time already spent, measured on the new clock from now.
    const double spent = now() - startedAt_;
    // The order matters: spent is read on the old clock, the new start on the new one. With 2
    // seconds spent and a new clock at 50, the start becomes 48.
    clock_ = c;
    startedAt_ = now() - spent;
  }
  return *this;
}

Tween& Tween::snapping(bool on) {
  snap_ = on;
  return *this;
}

Tween& Tween::onComplete(std::function<void()> fn) {
  onComplete_ = std::move(fn);
  return *this;
}

Tween& Tween::link(const Object* target) {
  // Linking to nothing would make the tween immortal by accident; a null link ends it.
  return link(target ? target->handle() : Handle{});
}

Tween& Tween::link(Handle target) {
  // The kind is found once here by dynamic_cast, so that linksAlive can use a static_cast at every
  // step.
  Link l{target, Link::Plain};
  Object* o = detail::resolve(target);
  if (dynamic_cast<SceneObject*>(o))
    l.kind = Link::Object;
  else if (dynamic_cast<engine::Component*>(o))
    l.kind = Link::Component;
  links_.push_back(l);
  return *this;
}

Tween& Tween::loops(int count, LoopType type) {
  loopType_ = type;
  // A negative count means endless and is stored as -1; 0 is raised to 1, and without a loop type
  // the count is ignored.
  loopCount_ = type == LoopType::None ? 1 : (count < 0 ? -1 : std::max(count, 1));
  return *this;
}

void Tween::beginNow() {
  // With a delay pending, the start value is left for advance to read when the delay has passed.
  if (begun_ || killed_ || done_ || delay_ > 0 || !linksAlive()) return;
  begun_ = true;
  if (!driver_->begin(*this)) killed_ = true;
}

// Compares exact handles: a tween linked to a component does not match the object that hosts it.
bool Tween::isLinkedTo(Handle target) const {
  return std::any_of(links_.begin(), links_.end(),
                     [&](const Link& l) { return l.handle == target; });
}

// One lost link is enough to fail; a tween without links passes.
bool Tween::linksAlive() const {
  // Being destroyed counts as gone: the object is removed at the end of this frame.
  for (const Link& l : links_) {
    Object* o = detail::resolve(l.handle);
    if (!o) return false;
    if (l.kind == Link::Object && static_cast<SceneObject*>(o)->isDestroying()) return false;
    if (l.kind == Link::Component) {
      const SceneObject* host = static_cast<engine::Component*>(o)->object();
      if (!host || host->isDestroying()) return false;
    }
  }
  return true;
}

bool Tween::advance() {
  if (killed_ || done_) return false;
  // Checked before the driver is touched, so getters and setters are not called for a lost target.
  // A tween killed here skips its completion callback.
  if (!linksAlive()) {
    killed_ = true;
    return false;
  }
  double a = now() - startedAt_ - delay_;
  if (a + kEps < 0) return true;
  if (!begun_) {
    begun_ = true;
    if (!driver_->begin(*this)) {
      killed_ = true;
      return false;
    }
  }
  // The tolerance above lets a be slightly negative. Unclamped, -0.00005 over a 0.5 second period
  // would floor to -1 and give t = 0.9999, a jump to the end on the first frame.
  a = std::max(a, 0.0);
  bool ended;
  float t;
  // No length means the tween ends on its first step at the target value, even if it was set to
  // loop endlessly or to ping-pong.
  if (duration_ <= 0) {
    ended = true;
    t = 1;
  } else {
    const double periods = a / duration_;
    // Dividing kEps by the duration puts the tolerance in periods: at 0.49995 of 0.5 seconds,
    // 0.9999 + 0.0002 reaches 1 and the tween ends.
    if (loopCount_ >= 0 && periods + kEps / duration_ >= loopCount_) {
      ended = true;
      // A ping-pong ends where its last period ends: backwards periods end at the start.
      t = loopType_ == LoopType::PingPong && (loopCount_ - 1) % 2 == 1 ? 0.f : 1.f;
    } else {
      ended = false;
      // k counts the finished periods and t is the fraction of the current one; odd periods of a
      // ping-pong run backwards. With a duration of 0.5 and a = 0.7, periods is 1.4, k is 1, and t
      // = 0.4 is mirrored to 0.6.
      const double k = std::floor(periods);
      t = float(periods - k);
      if (loopType_ == LoopType::PingPong && std::fmod(k, 2.0) == 1.0) t = 1 - t;
    }
  }
  driver_->apply(*this, evaluate(ease_, t), t);
  if (!ended) return true;
  // Set after the final value is written and before the callback, so the callback sees the end
  // value and a nested advance returns at once.
  done_ = true;
  if (onComplete_) {
    // The function is moved to a local so that it runs once and stays intact even if the callback
    // sets a new onComplete on this tween.
    auto fn = std::move(onComplete_);
    onComplete_ = nullptr;
    // An exception stops here, so the remaining tweens of the step still advance.
    try {
      fn();
    } catch (const std::exception& e) {
      log::error(std::string("tween: completion callback: ") + e.what());
    } catch (...) {
      log::error("tween: completion callback: unknown exception");
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The fluent library

Tween& moveTo(SceneObject* o, const Vec3& to, float seconds) {
  if (!o) return deadTween("moveTo");
  Ref<SceneObject> r(o);
  return valueTween<Vec3>(
      o, [r] { return r->position(); }, [r](const Vec3& v) { r->setPosition(v); }, to, seconds);
}

Tween& localMoveTo(SceneObject* o, const Vec3& to, float seconds) {
  if (!o) return deadTween("localMoveTo");
  Ref<SceneObject> r(o);
  return valueTween<Vec3>(
      o, [r] { return r->localPosition(); }, [r](const Vec3& v) { r->setLocalPosition(v); }, to,
      seconds);
}

Tween& scaleTo(SceneObject* o, const Vec3& to, float seconds) {
  if (!o) return deadTween("scaleTo");
  Ref<SceneObject> r(o);
  return valueTween<Vec3>(
      o, [r] { return r->localScale(); }, [r](const Vec3& v) { r->setLocalScale(v); }, to, seconds);
}

Tween& rotateTo(SceneObject* o, const Quat& to, float seconds) {
  if (!o) return deadTween("rotateTo");
  Ref<SceneObject> r(o);
  return valueTween<Quat>(
      o, [r] { return r->rotation(); }, [r](const Quat& q) { r->setRotation(q); }, to, seconds);
}

Tween& fieldOfViewTo(Camera* camera, float degrees, float seconds) {
  if (!camera) return deadTween("fieldOfViewTo");
  Ref<Camera> r(camera);
  return valueTween<float>(
      camera, [r] { return r->fieldOfView; }, [r](const float& v) { r->fieldOfView = v; }, degrees,
      seconds);
}

Tween& anchorPosTo(RectTransform* rect, const Vec2& to, float seconds) {
  if (!rect) return deadTween("anchorPosTo");
  Ref<RectTransform> r(rect);
  return valueTween<Vec2>(
      rect, [r] { return r->anchoredPosition; }, [r](const Vec2& v) { r->anchoredPosition = v; },
      to, seconds);
}

// Takes no object, so the tween is unlinked and runs on the main runtime. Whatever the two
// functions refer to must outlive it, unless the caller adds a link.
Tween& floatTo(std::function<float()> get, std::function<void(float)> set, float to,
               float seconds) {
  if (!get || !set) return deadTween("floatTo");
  return valueTween<float>(
      nullptr, std::move(get), [set = std::move(set)](const float& v) { set(v); }, to, seconds);
}

// The callback never runs inside this call, even for zero seconds; it waits for a lateStep. If the
// linked object goes away first, it doesn't run at all.
Tween& delayedCall(float seconds, std::function<void()> fn, Clock clock, const Object* link) {
  auto tw = std::make_unique<Tween>(std::make_unique<NoDriver>(), seconds, Ease::Linear);
  tw->setClock(clock).onComplete(std::move(fn));
  if (link) tw->link(link);
  return tweens(link).add(std::move(tw));
}

// Searches only the system of the target's own runtime and returns how many tweens it killed, 0 if
// there is no such system.
int killTweensOf(const Object* target) {
  if (!target) return 0;
  TweenSystem* s = runtimeFor(target).findSystem<TweenSystem>();
  return s ? s->killLinked(target->handle()) : 0;
}

// ---------------------------------------------------------------------------------------------
// TweenSystem

TweenSystem::TweenSystem(Runtime& rt) : rt_(rt) {}
TweenSystem::~TweenSystem() = default;

Tween& TweenSystem::add(std::unique_ptr<Tween> tween) {
  // Made on another runtime's clock (the main one) in the same call: follow this one from now.
  if (tween->runtime_ != &rt_) {
    tween->runtime_ = &rt_;
    // Readings of two runtimes can't be compared: a start of 100 against a clock at 5 would leave
    // the tween waiting 95 seconds. A start value already read is kept.
    tween->startedAt_ = tween->now();
  }
  tweens_.push_back(std::move(tween));
  return *tweens_.back();
}

size_t TweenSystem::tweenCount() const {
  return size_t(
      std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t->isActive(); }));
}

// Only marks the tweens and leaves the list as it is, so a completion callback may call this in
// the middle of lateStep.
int TweenSystem::killLinked(Handle target) {
  int n = 0;
  for (auto& t : tweens_) {
    if (t->isActive() && t->isLinkedTo(target)) {
      t->kill();
      ++n;
    }
  }
  return n;
}

void TweenSystem::addRunner(TableTween* runner) {
  runners_.push_back(Ref<TableTween>(runner));
}

void TweenSystem::lateStep() {
  (void)rt_;
  // Tweens made by callbacks during the step join the next one.
  const size_t n = tweens_.size();
  // Goes by index because a callback may add tweens and make the vector reallocate, which would
  // invalidate iterators.
  for (size_t i = 0; i < n; ++i) tweens_[i]->advance();
  std::erase_if(tweens_, [](const auto& t) { return !t->isActive(); });

  const size_t m = runners_.size();
  for (size_t i = 0; i < m; ++i) {
    TableTween* r = runners_[i].get();
    // A disabled runner is skipped but stays registered, and goes on once it is enabled again.
    if (r && r->isActiveAndEnabled()) r->advance();
  }
  std::erase_if(runners_, [](const Ref<TableTween>& r) { return !r; });
}

void TweenSystem::registerPath(const std::string& name, std::vector<Vec3> points) {
  for (auto& [n, p] : paths_)
    if (n == name) {
      // An existing name gets its points replaced in place, so names stay unique and findPath has
      // at most one match.
      p = std::move(points);
      return;
    }
  paths_.emplace_back(name, std::move(points));
}

void TweenSystem::unregisterPath(const std::string& name) {
  std::erase_if(paths_, [&](const auto& e) { return e.first == name; });
}

// The pointer refers into paths_, so use it before the next registerPath or unregisterPath, either
// of which can move or remove the entry.
const std::vector<Vec3>* TweenSystem::findPath(std::string_view name) const {
  for (const auto& [n, p] : paths_)
    if (n == name) return &p;
  return nullptr;
}

}  // namespace engine::tween
