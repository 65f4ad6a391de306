/*
 * Plays keyframed states on a scene object and its children. Each tick advances one clock, poses
 * the targets of the tracks from the keys around that time, then calls the operations of the
 * events just passed. States come from the component's own fields or, through `wake`, from a JSON
 * file parsed once and cached. `play` picks a state and poses it at once; `tick`, `sample` and
 * `normalizedTime` look it up again by name, so no pointer into `states` is kept between calls.
 * Keys within a track must be in ascending time order.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"

namespace engine {

void AnimationPlayer::Key::fields(FieldVisitor& v) {
  v.field("time", time);
  v.field("value", value);
}

void AnimationPlayer::Track::fields(FieldVisitor& v) {
  v.field("path", path);
  v.enumField("property", property, {"position", "rotation", "scale"});
  v.field("keys", keys);
}

void AnimationPlayer::Event::fields(FieldVisitor& v) {
  v.field("time", time);
  v.field("operation", operation);
  v.field("argument", argument);
}

void AnimationPlayer::State::fields(FieldVisitor& v) {
  v.field("name", name);
  v.field("loop", loop);
  v.field("speed", speed);
  v.field("tracks", tracks);
  v.field("events", events);
}

// The latest key or event time, before `speed` is applied: keys at 0 and 1.5 and an event at 2
// give 2. A state with neither has length 0, which callers test before dividing.
float AnimationPlayer::State::length() const {
  float len = 0;
  for (const Track& t : tracks)
    for (const Key& k : t.keys) len = std::max(len, k.time);
  for (const Event& e : events) len = std::max(len, e.time);
  return len;
}

void AnimationPlayer::fields(FieldVisitor& v) {
  v.field("states", states);
  v.field("defaultState", defaultState);
  v.field("source", source);
  v.opWith<std::string>("Play", [this](std::string s) { play(s); });
  v.op("Stop", [this] { stop(); });
}

namespace {
// States read from content/animations/<name>.json, parsed once per file.
const std::vector<AnimationPlayer::State>* loadStates(const std::string& name) {
  // Entries are not removed, so returned pointers stay good. A failed load is stored as null, so
  // the file is not tried again.
  static std::map<std::string, std::unique_ptr<std::vector<AnimationPlayer::State>>> cache;
  std::string path = SceneLoader::contentRoot() + "/animations/" + name + ".json";
  if (auto it = cache.find(path); it != cache.end()) return it->second.get();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log::error("render: animations/" + name + ".json: no such animation file");
    cache[path] = nullptr;
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // The file has the component's own fields, so a throwaway player reads it and gives up its
  // states.
  AnimationPlayer scratch;
  if (!SceneLoader::applyFields(scratch, ss.str(), "animations/" + name + ".json")) {
    cache[path] = nullptr;
    return nullptr;
  }
  auto& slot = cache[path];
  slot = std::make_unique<std::vector<AnimationPlayer::State>>(std::move(scratch.states));
  return slot.get();
}

// The two keys around `t` and how far `t` lies from the first to the second (0..1); both keys
// are the end key outside the track.
struct Bracket {
  const AnimationPlayer::Key* a;
  const AnimationPlayer::Key* b;
  float f;
};
// Needs at least one key, as both ends are read unchecked.
Bracket bracket(const std::vector<AnimationPlayer::Key>& keys, float t) {
  if (t <= keys.front().time) return {&keys.front(), &keys.front(), 0.f};
  if (t >= keys.back().time) return {&keys.back(), &keys.back(), 0.f};
  // The end checks above leave t strictly inside the track, so `it` is neither begin nor end and
  // `it - 1` exists. Keys at 0, 1 and 3 with t = 2 give a = 1, b = 3 and f = 0.5.
  auto it = std::upper_bound(keys.begin(), keys.end(), t,
                             [](float x, const AnimationPlayer::Key& k) { return x < k.time; });
  const auto& b = *it;
  const auto& a = *(it - 1);
  float span = b.time - a.time;
  return {&a, &b, span > 0 ? (t - a.time) / span : 1.f};
}

Vec3 sampleVec(const std::vector<AnimationPlayer::Key>& keys, float t) {
  Bracket k = bracket(keys, t);
  return k.a->value + (k.b->value - k.a->value) * k.f;
}

// Keys hold Euler angles; the blend is between the two orientations, not angle by angle.
Quat sampleRot(const std::vector<AnimationPlayer::Key>& keys, float t) {
  Bracket k = bracket(keys, t);
  return slerp(quatFromEuler(k.a->value), quatFromEuler(k.b->value), k.f);
}
}  // namespace

// The object's own states win over file states of the same name. `source` is cleared even when the
// load failed.
void AnimationPlayer::wake() {
  if (source.empty()) return;
  if (const auto* loaded = loadStates(source)) {
    for (const State& s : *loaded)
      if (!hasState(s.name)) states.push_back(s);
  }
  source.clear();  // copies of this object already hold the states
}

// A `play` made before this has set `current_`, and so wins over the default.
void AnimationPlayer::start() {
  if (!defaultState.empty() && current_.empty()) play(defaultState);
}

const AnimationPlayer::State* AnimationPlayer::findState(std::string_view name) const {
  for (const State& s : states)
    if (s.name == name) return &s;
  return nullptr;
}

bool AnimationPlayer::hasState(std::string_view name) const {
  return findState(name) != nullptr;
}

bool AnimationPlayer::play(std::string_view name, float normalizedTime) {
  const State* s = findState(name);
  ENGINE_FAIL_IF(!s, false,
                 "render: AnimationPlayer on '" + (object() ? object()->name() : std::string("?")) +
                     "' has no state '" + std::string(name) + "'");
  // A missing child is only reported: the state still plays and `sample` skips that track.
  for (const Track& t : s->tracks)
    if (!t.path.empty() && object() && !object()->find(t.path))
      log::error("render: AnimationPlayer on '" + object()->name() + "', state '" + s->name +
                 "': no child '" + t.path + "'");
  current_ = s->name;
  // A fraction of the state's length: 0.25 of a length of 2 starts at 0.5.
  time_ = std::clamp(normalizedTime, 0.f, 1.f) * s->length();
  playing_ = true;
  sample();
  return true;
}

void AnimationPlayer::stop() {
  playing_ = false;
}

// Loops are counted, since `time_` is not wrapped: 2.5 is halfway through the third pass. A state
// of no length reads as finished, 1.
float AnimationPlayer::normalizedTime() const {
  const State* s = findState(current_);
  if (!s) return 0;
  float len = s->length();
  return len > 0 ? time_ / len : 1.f;
}

void AnimationPlayer::sample() {
  const State* s = findState(current_);
  if (!s || !object()) return;
  float len = s->length();
  // Wrapping happens only here: with length 2, time 5 samples a looping state at 1, while a
  // one-shot holds its end pose.
  float t = s->loop && len > 0 ? std::fmod(time_, len) : std::min(time_, len);
  for (const Track& tr : s->tracks) {
    if (tr.keys.empty()) continue;
    SceneObject* target = tr.path.empty() ? object() : object()->find(tr.path);
    if (!target) continue;
    switch (tr.property) {
      case Property::Position:
        target->setLocalPosition(sampleVec(tr.keys, t));
        break;
      case Property::Rotation:
        target->setLocalRotation(sampleRot(tr.keys, t));
        break;
      case Property::Scale:
        target->setLocalScale(sampleVec(tr.keys, t));
        break;
    }
  }
}

void AnimationPlayer::tick() {
  if (!playing_) return;
  const State* s = findState(current_);
  if (!s) {
    playing_ = false;
    return;
  }
  float len = s->length();
  float before = time_;
  time_ += Runtime::of(*this)->deltaTime() * s->speed;
  float after = time_;
  // Clamping to the end keeps an event placed exactly at `len` within this last tick's range.
  if (!s->loop && time_ >= len) {
    time_ = len;
    after = len;
    playing_ = false;
  }
  // Events whose time was passed this frame, in every loop the frame covered.
  std::string state = current_;
  // Names are copied out before any handler runs, because a handler may start another state or
  // change the list.
  std::vector<std::pair<std::string, std::string>> due;
  if (!s->events.empty()) {
    if (s->loop && len > 0) {
      // Each occurrence is placed on the unwrapped clock. With length 2, before 1.5 and after 4.5,
      // an event at 1 falls at 1, 3 and 5, and only 3 fires.
      double loopsBefore = std::floor(before / len), loopsAfter = std::floor(after / len);
      for (double l = loopsBefore; l <= loopsAfter; ++l)
        for (const Event& e : s->events) {
          double at = l * len + e.time;
          if (at > before && at <= after) due.emplace_back(e.operation, e.argument);
        }
    } else {
      // The range excludes its start, so an event at 0 needs its own case on the first tick.
      for (const Event& e : s->events)
        if ((e.time > before || (before == 0 && e.time == 0)) && e.time <= after)
          due.emplace_back(e.operation, e.argument);
    }
  }
  // Posed before the handlers run, so they see this frame's pose.
  sample();
  for (const auto& [op, arg] : due) {
    bool called = false;
    std::vector<Ref<Component>> comps;  // a handler may add or remove components
    for (const auto& c : object()->components()) comps.emplace_back(c.get());
    for (const auto& c : comps) {
      if (!c) continue;
      OpArg a;
      if (!arg.empty()) a = arg;
      // The first component that accepts the operation ends the search.
      if (c->callOperation(op, a)) {
        called = true;
        break;
      }
    }
    if (!called)
      log::error("render: AnimationPlayer on '" + object()->name() + "', state '" + state +
                 "': no component declares the event operation '" + op + "'");
  }
}

}  // namespace engine
