/*
 * Exercises the tween calls that take a table of named parameters. Each call reads its Params,
 * logs what it can't use and returns whether it accepted the request; the started tweens are run
 * by a TableTween component on the object, which the tests inspect through runningCount. The
 * update forms are different: they are called anew each frame and leave nothing running. Audio
 * cases use a derived fixture that adds a generated clip and records played sounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/audio/audio.h"
#include "engine/tween/tween.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::SceneObject;
using engine::Vec3;
namespace tw = engine::tween;
namespace table = engine::tween::table;
using Call = bool (*)(SceneObject*, const tw::Params&);

// Zero for equal rotations and growing with the angle between them. The absolute value is needed
// because a quaternion and its negative stand for the same rotation.
float rotationGap(const engine::Quat& a, const engine::Quat& b) {
  return 1 - std::fabs(glm::dot(a, b));
}

// Calls an update form every frame, as a scene component would.
struct EveryFrame : engine::Component {
  ENGINE_COMPONENT(EveryFrame)
 public:
  // Must be set before the next frame, as tick calls it without a check and an empty function
  // throws.
  std::function<void()> fn;
  void tick() override { fn(); }
};

class TableTweenTest : public EngineTest {
 protected:
  // The three axes differ in position and the scale is uneven, so a change to an axis that was
  // left out shows. The 30 degree turn separates the object's own axes from the world's.
  SceneObject* make(const char* name) {
    SceneObject* o = scene().createObject(name);
    o->setPosition({1, 2, 3});
    o->setLocalScale({1, 2, 1});
    o->setLocalEulerAngles({0, 30, 0});
    return o;
  }
  // An object without a TableTween component counts as having nothing running.
  size_t running(SceneObject* o) {
    auto* r = o->getComponent<tw::TableTween>();
    return r ? r->runningCount() : 0;
  }
};

TEST_F(TableTweenTest, PunchAndShakeEndExactlyWhereTheyStarted) {
  // The scale punch of the coin icon, in the order the effects ask for it.
  const tw::Params iconPunch{
      {"x", .2f},           {"y", .2f},     {"z", .2f},   {"easeType", "spring"},
      {"loopType", "none"}, {"delay", 0.f}, {"time", 1.f}};
  // Used for all the cases but punchScale. The amounts differ by axis, and z is large enough to
  // show as a rotation in degrees.
  const tw::Params amounts{{"x", .5f}, {"y", 1.f}, {"z", 20.f}, {"time", 0.6f}};
  const std::pair<const char*, Call> cases[] = {
      {"punchScale", table::punchScale},       {"shakeScale", table::shakeScale},
      {"punchPosition", table::punchPosition}, {"shakePosition", table::shakePosition},
      {"punchRotation", table::punchRotation}, {"shakeRotation", table::shakeRotation},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    SceneObject* o = make(name);
    const Vec3 pos = o->position(), scale = o->localScale();
    const engine::Quat rot = o->localRotation();
    // The comparison goes through std::string to compare the text and not the pointers.
    ASSERT_TRUE(call(o, name == std::string("punchScale") ? iconPunch : amounts));
    // The largest departure seen in position, scale or rotation. Taking all three lets one loop
    // serve each kind of punch and shake.
    float moved = 0;
    for (int i = 0; i < 50; ++i) {
      frames(1);
      moved =
          std::max({moved, glm::distance(o->position(), pos), glm::distance(o->localScale(), scale),
                    rotationGap(o->localRotation(), rot)});
    }
    // Without this, a call that never moved the object would pass the checks on the rest values.
    EXPECT_GT(moved, 1e-4f);
    simulate(1);
    EXPECT_EQ(running(o), 0u);
    EXPECT_LT(glm::distance(o->position(), pos), 1e-5f);
    EXPECT_LT(glm::distance(o->localScale(), scale), 1e-5f);
    EXPECT_LT(rotationGap(o->localRotation(), rot), 1e-6f);
  }
}

TEST_F(TableTweenTest, PunchesAskedForWhileOneRunsStillSettleOnTheFirstRestValue) {
  SceneObject* icon = make("icon");
  float peak = 0;
  for (int i = 0; i < 5; ++i) {
    // Asked for again every six frames, well within the one second a punch lasts. If each took the
    // scale of that moment as its rest value, the icon would end at some other size.
    table::punchScale(icon, {{"x", .2f}, {"y", .2f}, {"z", .2f}, {"time", 1.f}});
    for (int f = 0; f < 6; ++f) {
      frames(1);
      peak = std::max(peak, icon->localScale().x);
    }
  }
  // Five requests leave one tween, so repeated punches do not pile up.
  EXPECT_EQ(running(icon), 1u);
  EXPECT_GT(peak, 1.05f);
  // A rest value of 1 plus the amount 0.2 is the limit for one punch; punches added together could
  // pass it.
  EXPECT_LT(peak, 1.2f);
  simulate(1.1f);
  EXPECT_EQ(icon->localScale(), Vec3(1, 2, 1));
}

TEST_F(TableTweenTest, LoopAndPingPongRepeatOverThreePeriods) {
  struct Sample {
    // At 1.25 s, for example, the loop has begun again and is a quarter of the way, at 1.25, while
    // the ping-pong is a quarter of the way back from 2, at 1.75.
    float at, loop, pingPong;  // seconds into the tween; x scale expected
  };
  // Linear from 1 to 2 over 1 s; ping-pong runs its second period backwards.
  const Sample samples[] = {{0.25f, 1.25f, 1.25f}, {0.75f, 1.75f, 1.75f}, {1.25f, 1.25f, 1.75f},
                            {1.75f, 1.75f, 1.25f}, {2.25f, 1.25f, 1.25f}, {2.75f, 1.75f, 1.75f}};
  SceneObject* looped = make("looped");
  SceneObject* pinged = make("pinged");
  table::scaleTo(looped, {{"x", 2.f}, {"time", 1.f}, {"easetype", "linear"}, {"looptype", "loop"}});
  table::scaleTo(pinged,
                 {{"x", 2.f}, {"time", 1.f}, {"easetype", "linear"}, {"looptype", "pingPong"}});
  float elapsed = 0;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.at);
    // Sample times count from the start, so only the difference from the last sample is simulated.
    simulate(s.at - elapsed);
    elapsed = s.at;
    EXPECT_NEAR(looped->localScale().x, s.loop, 1e-3f);
    EXPECT_NEAR(pinged->localScale().x, s.pingPong, 1e-3f);
  }
  EXPECT_EQ(running(looped), 1u);  // neither ends by itself
  EXPECT_EQ(running(pinged), 1u);
}

TEST_F(TableTweenTest, UpdateFormsCalledEveryFrameConvergeOnTheirTargets) {
  struct Case {
    const char* name;
    Call call;
    tw::Params params;
    // The distance still to go, in whatever unit suits the case; the loop only needs it to shrink.
    std::function<float(SceneObject*)> gap;
  };
  const Case cases[] = {
      {"moveUpdate",
       table::moveUpdate,
       {{"position", Vec3(4, 0, 0)}, {"time", .5f}},
       [](SceneObject* o) { return glm::distance(o->position(), Vec3(4, 0, 0)); }},
      {"scaleUpdate",
       table::scaleUpdate,
       {{"y", 3.f}, {"time", .5f}},
       [](SceneObject* o) { return std::fabs(o->localScale().y - 3); }},
      {"rotateUpdate",
       table::rotateUpdate,
       {{"y", 300.f}, {"time", .5f}},
       [](SceneObject* o) {
         return rotationGap(o->localRotation(), engine::quatFromEuler({0, 300, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = make(c.name);
    const Vec3 scale = o->localScale();
    // The lambda keeps a reference to an element of cases, not to a copy. Objects from earlier
    // rounds go on ticking during later ones, so the array has to outlive them all.
    o->addComponent<EveryFrame>()->fn = [&c, o] { c.call(o, c.params); };
    float last = c.gap(o);
    for (int i = 0; i < 30; ++i) {
      frames(1);
      // Strictly smaller on each frame: the value may neither stall nor overshoot and come back.
      ASSERT_LT(c.gap(o), last);
      last = c.gap(o);
    }
    EXPECT_LT(last, 0.02f * 3);  // about 99% of the way after "time"
    simulate(1.5f);
    EXPECT_LT(c.gap(o), 1e-4f);
    // Only y was given to scaleUpdate, so x must keep its value.
    if (c.call == table::scaleUpdate) {
      EXPECT_EQ(o->localScale().x, scale.x);  // left alone
    }
    // An update form moves the object during the call itself and hands nothing to the runner.
    EXPECT_EQ(running(o), 0u);
  }
}

TEST_F(TableTweenTest, KeysMatchWithoutCase) {
  SceneObject* upper = make("upper");
  SceneObject* lower = make("lower");
  SceneObject* plain = make("plain");
  table::moveTo(upper, {{"X", 5.f}, {"Time", 1.f}, {"EaseType", "easeInCubic"}});
  table::moveTo(lower, {{"x", 5.f}, {"time", 1.f}, {"easeType", "easeInCubic"}});
  // Has no easing key and so takes the default. Half way, the cubic curve gives 1 + 4 * 0.125 =
  // 1.5 and the default out-quadratic 1 + 4 * 0.75 = 4, far more than the 0.1 asked for below.
  table::moveTo(plain, {{"x", 5.f}, {"time", 1.f}});
  bool differs = false;
  for (int i = 0; i < 70; ++i) {
    frames(1);
    ASSERT_EQ(upper->position(), lower->position());
    differs = differs || std::fabs(upper->position().x - plain->position().x) > 0.1f;
  }
  EXPECT_TRUE(differs);  // the easing was read, not defaulted
  EXPECT_EQ(upper->position(), Vec3(5, 2, 3));

  tw::Params p{{"easeType", "linear"}};
  // Setting a key that differs only in case replaces the old entry, so the size stays 1.
  p.set("EASETYPE", "spring");
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(*p.find("easetype")->get<std::string>(), "spring");
}

TEST_F(TableTweenTest, NamedPathIsFollowedThroughItsPointsInOrder) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "route", "components": [{"type": "TweenPath", "pathName": "Route1",
      "points": [[0, 0, 4], [4, 0, 4], [4, 3, 0], [8, 3, 0]]}]},
    {"name": "cart", "position": [0, 0, 0]}]})"));
  frames(1);
  const std::vector<Vec3>* path = table::findPath("Route1");
  ASSERT_NE(path, nullptr);
  SceneObject* cart = object("cart");
  // The cart starts 4 units from the first point, and the straight legs after it are 4, 5 and 4
  // long. That makes 17 units in 2 s.
  ASSERT_TRUE(table::moveTo(cart, {{"path", *path}, {"time", 2.f}, {"easetype", "linear"}}));
  std::vector<Vec3> trail;
  // Runs a little beyond the 2 s, so that the end of the path is in the trail.
  for (int i = 0; i < 130; ++i) {
    frames(1);
    trail.push_back(cart->position());
  }
  // The trail index nearest to the previous path point. If a later point is reached at an earlier
  // index, the points were visited out of order.
  size_t previous = 0;
  for (const Vec3& p : *path) {
    size_t nearest = 0;
    for (size_t i = 0; i < trail.size(); ++i)
      if (glm::distance(trail[i], p) < glm::distance(trail[nearest], p)) nearest = i;
    EXPECT_LT(glm::distance(trail[nearest], p), 0.15f);  // a frame's step is about 0.14
    EXPECT_GE(nearest, previous);
    previous = nearest;
  }
  EXPECT_EQ(cart->position(), path->back());

  // By name, and a name no path carries.
  cart->setPosition({0, 0, 0});
  // The same key takes either a list of points or the name of a path.
  EXPECT_TRUE(table::moveTo(cart, {{"path", "Route1"}, {"time", .5f}}));
  simulate(0.6f);
  EXPECT_EQ(cart->position(), Vec3(8, 3, 0));
  // Parameter keys ignore case, but path names do not: 'route1' is not 'Route1'.
  EXPECT_FALSE(table::moveTo(cart, {{"path", "route1"}, {"time", .5f}}));
  EXPECT_TRUE(loggedError("no path named 'route1'"));
  // A path on an inactive object can no longer be found by its name.
  object("route")->setActive(false);
  EXPECT_EQ(table::findPath("Route1"), nullptr);
}

TEST_F(TableTweenTest, SwitchingTheRunnerOffStopsItsTweensWhereTheyAre) {
  SceneObject* button = make("button");
  // Ping-pong never ends by itself, so only the switched-off runner can explain the halt below.
  table::scaleTo(button, {{"x", 3.f}, {"time", 1.f}, {"looptype", "pingPong"}});
  simulate(0.3f);
  auto* runner = button->getComponent<tw::TableTween>();
  ASSERT_NE(runner, nullptr);
  runner->setEnabled(false);
  const Vec3 stopped = button->localScale();
  simulate(1);
  EXPECT_EQ(button->localScale(), stopped);
  // The tweens are dropped and not just paused; switching the runner on again would not resume
  // them.
  EXPECT_EQ(runner->runningCount(), 0u);

  table::scaleTo(button, {{"x", 1.f}, {"time", .2f}});  // a new tween switches it back on
  simulate(0.3f);
  EXPECT_TRUE(runner->enabled());
  EXPECT_EQ(button->localScale(), Vec3(1, 2, 1));
}

TEST_F(TableTweenTest, FormsToFromAddByLeaveAxesLeftOutAlone) {
  struct Case {
    const char* name;
    Call call;
    tw::Params params;
    Vec3 atStart, atEnd;  // position after the call, and at the end
    int axis;             // 0 position, 1 scale, 2 Euler angles
  };
  // In "moveBy own axes" the object is turned 30 degrees, so 2 along its own z is 2 * sin 30 = 1
  // in x and 2 * cos 30 = 1.73 in z. A single axis key overrides the vector form, which gives (3,
  // 4, 3). scaleBy multiplies, 2 * 3 = 6, and rotateBy counts full turns, so 0.25 adds 90 degrees
  // to 30. moveFrom jumps to the given value and returns.
  const Case cases[] = {
      {"moveTo", table::moveTo, {{"x", 5.f}}, {1, 2, 3}, {5, 2, 3}, 0},
      {"moveFrom", table::moveFrom, {{"y", -4.f}}, {1, -4, 3}, {1, 2, 3}, 0},
      {"moveAdd", table::moveAdd, {{"z", 2.f}}, {1, 2, 3}, {1, 2, 5}, 0},
      {"moveBy own axes", table::moveBy, {{"z", 2.f}}, {1, 2, 3}, {2, 2, 3 + 2 * 0.8660254f}, 0},
      {"scaleTo vector",
       table::scaleTo,
       {{"scale", Vec3(3, 3, 3)}, {"y", 4.f}},
       {1, 2, 1},
       {3, 4, 3},
       1},
      {"scaleBy", table::scaleBy, {{"y", 3.f}}, {1, 2, 1}, {1, 6, 1}, 1},
      {"scaleAdd", table::scaleAdd, {{"x", .5f}}, {1, 2, 1}, {1.5f, 2, 1}, 1},
      {"rotateTo the short way", table::rotateTo, {{"y", 350.f}}, {0, 30, 0}, {0, 350, 0}, 2},
      {"rotateAdd", table::rotateAdd, {{"y", 90.f}}, {0, 30, 0}, {0, 120, 0}, 2},
      {"rotateBy turns", table::rotateBy, {{"y", .25f}}, {0, 30, 0}, {0, 120, 0}, 2},
  };
  auto read = [](SceneObject* o, int axis) {
    return axis == 0 ? o->position() : axis == 1 ? o->localScale() : o->localEulerAngles();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = make(c.name);
    // The shared table is constant, so the duration and easing common to all cases go into a copy.
    tw::Params p = c.params;
    p.set("time", .5f).set("easetype", "linear");
    ASSERT_TRUE(c.call(o, p));
    EXPECT_LT(glm::distance(read(o, c.axis), c.atStart), 1e-4f);
    bool longWay = false;
    for (int i = 0; i < 35; ++i) {
      frames(1);
      const float y = o->localEulerAngles().y;
      // Turning up from 30 to 350 would pass through this range, while the short way stays below
      // 30 or above 350.
      longWay = longWay || (y > 45 && y < 335);
    }
    EXPECT_LT(glm::distance(read(o, c.axis), c.atEnd), 1e-3f);
    // Other rotations may enter that range rightly, such as the one that ends at 120.
    if (c.call == table::rotateTo) {
      EXPECT_FALSE(longWay);  // from 30 down through 0 to 350
    }
  }
}

TEST_F(TableTweenTest, BadTablesAreLoggedAndStartNothing) {
  SceneObject* o = make("o");
  EXPECT_FALSE(table::scaleTo(nullptr, {{"x", 2.f}}));
  EXPECT_TRUE(loggedError("tween: scaleTo: no object"));
  // A duration alone names no value to change, so the call is refused.
  EXPECT_FALSE(table::scaleTo(o, {{"time", 1.f}}));
  EXPECT_TRUE(loggedError("nothing to tween on 'o'"));
  // A bad value for an optional key is logged and replaced by its default; the tween itself still
  // starts.
  EXPECT_TRUE(table::scaleTo(o, {{"x", 2.f}, {"time", "fast"}, {"easetype", "wobbly"}}));
  EXPECT_TRUE(loggedError("'time' should be a float, not text"));
  EXPECT_TRUE(loggedError("unknown easing 'wobbly'"));
  // An unknown key is reported too, but does not stop the keys that are known.
  EXPECT_TRUE(table::moveTo(o, {{"x", 2.f}, {"speed", 3.f}}));
  EXPECT_TRUE(logged("unknown parameter 'speed'"));
  EXPECT_FALSE(table::audioTo(o, {{"volume", 0.f}}));
  EXPECT_TRUE(loggedError("no AudioSource on 'o'"));
  simulate(1.1f);
  EXPECT_EQ(o->localScale(), Vec3(2, 2, 1));  // defaults: 1 s, out-quadratic
}

// Adds a sound clip to the table fixture and takes it away again afterwards.
class TableAudioTest : public TableTweenTest {
 protected:
  void SetUp() override {
    TableTweenTest::SetUp();
    engine::Audio::setDevice(nullptr);
    // 4410 samples at 44100 Hz make a clip of 0.1 s. It is registered as "click", the name that
    // the scene text and the stab call use.
    engine::AudioClip::fromSamples("click", std::vector<float>(4410, 0.1f), 44100);
  }
  void TearDown() override {
    engine::Audio::setDevice(nullptr);
    // Keeps the generated clip from staying in the cache for later tests.
    engine::AudioClip::clearCache();
    TableTweenTest::TearDown();
  }
};

TEST_F(TableAudioTest, VolumeAndPitchTweensAndAOneShotSound) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "speaker", "components": [
    {"type": "AudioSource", "clip": "click", "loop": true, "volume": 0.8, "pitch": 1}]}]})"));
  SceneObject* speaker = object("speaker");
  auto* source = speaker->getComponent<engine::AudioSource>();
  ASSERT_TRUE(table::audioTo(speaker, {{"volume", .2f}, {"time", .5f}}));
  simulate(0.6f);
  EXPECT_EQ(source->volume, 0.2f);
  EXPECT_EQ(source->pitch, 1);  // left alone

  EXPECT_FALSE(table::audioTo(speaker, {{"time", .5f}}));  // nothing asked: no tween, no error
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
  // A "from" call sets the given value at once and tweens back to the one it found, here from 2 to
  // 1.
  ASSERT_TRUE(table::audioFrom(speaker, {{"pitch", 2.f}, {"time", .5f}}));
  EXPECT_EQ(source->pitch, 2);
  simulate(0.6f);
  EXPECT_EQ(source->pitch, 1);

  auto& played = engine::Audio::nullDevice()->played;
  // The looping speaker may have been recorded already, so only the growth of the list counts.
  const size_t before = played.size();
  ASSERT_TRUE(table::stab(speaker, {{"Audioclip", engine::AudioClip::get("click")},
                                    {"pitch", 1.5f},
                                    {"volume", .4f},
                                    {"delay", .2f}}));
  // Still inside the 0.2 s delay, so nothing may have been played yet.
  simulate(0.1f);
  EXPECT_EQ(played.size(), before);
  simulate(0.5f);
  ASSERT_EQ(played.size(), before + 1);
  EXPECT_EQ(played.back().clip, "click");
  EXPECT_EQ(played.back().pitch, 1.5f);
  EXPECT_EQ(played.back().volume, .4f);
}

}  // namespace
}  // namespace test
