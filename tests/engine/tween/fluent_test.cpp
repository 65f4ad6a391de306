/*
 * Starts tweens and delayed calls through the chained calls of engine::tween, advances the
 * runtime, then reads back what they wrote. Objects come from the fixture's scene, and time passes
 * through simulate or explicit runtime steps, so a tween's progress can be checked at chosen
 * moments. Callbacks count their calls in local variables, and the TweenSystem's count shows
 * whether finished or abandoned work has left it. The checks cover easing, game and real time,
 * completion, lost targets, overlapping tweens and separate runtimes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::Clock;
using engine::SceneObject;
using engine::Vec3;
namespace tw = engine::tween;

// An empty component that serves as a link: destroying its object must end the tweens and delayed
// calls tied to it.
struct Holder : engine::Component {
  ENGINE_COMPONENT(Holder)
};

class FluentTweenTest : public EngineTest {
 protected:
  SceneObject* make(const char* name, Vec3 at = {0, 0, 0}) {
    SceneObject* o = scene().createObject(name);
    o->setPosition(at);
    return o;
  }
};

TEST_F(FluentTweenTest, DefaultEasingIsOutQuadraticInGameTimeWithoutSnapping) {
  SceneObject* o = make("mover");
  tw::Tween& t = tw::moveTo(o, {10, 0, 0}, 1);
  EXPECT_EQ(t.easing(), tw::Ease::OutQuad);
  EXPECT_EQ(t.clock(), Clock::Game);
  EXPECT_FALSE(t.snaps());
  simulate(0.5f);
  EXPECT_NEAR(o->position().x, 7.5f, 1e-3f);  // 1 - (1 - 0.5)^2, not rounded to 8
  simulate(0.5f);
  EXPECT_EQ(o->position(), Vec3(10, 0, 0));

  // The same tween with snapping: the half-way value 7.5 is rounded to 8.
  SceneObject* snapped = make("snapped");
  tw::moveTo(snapped, {10, 0, 0}, 1).snapping(true);
  simulate(0.5f);
  EXPECT_EQ(snapped->position().x, 8);
}

TEST_F(FluentTweenTest, RealTimeKeepsItsLengthUnderTheTimeScaleAndGameTimeStretches) {
  // At this scale one game second takes 1 / 0.3 = 3.33 real seconds, while work on the real clock
  // still takes one.
  rt().setTimeScale(0.3f);
  struct Case {
    const char* name;
    float expected;  // seconds of real time until done
    // Starts the work on the given object and returns a check that tells whether it has finished.
    std::function<std::function<bool()>(SceneObject*)> begin;
  };
  const Case cases[] = {
      {"real-time tween", 1,
       [](SceneObject* o) {
         tw::moveTo(o, {1, 0, 0}, 1).realTime();
         return [o] { return o->position().x == 1; };
       }},
      {"real-time delayed call", 1,
       [](SceneObject*) {
         // The flag is shared because both the callback and the returned check outlive this
         // lambda's locals.
         auto done = std::make_shared<bool>(false);
         tw::delayedCall(
             1, [done] { *done = true; }, Clock::Real);
         return [done] { return *done; };
       }},
      {"real-time table tween", 1,
       [](SceneObject* o) {
         tw::table::scaleTo(o, {{"x", 2.f}, {"time", 1.f}, {"ignoretimescale", true}});
         return [o] { return o->localScale().x == 2; };
       }},
      {"game-time tween", 1 / 0.3f,
       [](SceneObject* o) {
         tw::moveTo(o, {1, 0, 0}, 1);
         return [o] { return o->position().x == 1; };
       }},
      {"game-time delayed call", 1 / 0.3f,
       [](SceneObject*) {
         auto done = std::make_shared<bool>(false);
         tw::delayedCall(1, [done] { *done = true; });
         return [done] { return *done; };
       }},
      {"delayed game-time tween", 2 / 0.3f,
       [](SceneObject* o) {
         // The delay runs on the tween's own clock too: 1 s of delay and 1 s of movement are 2
         // game seconds, or 6.67 real ones.
         tw::moveTo(o, {1, 0, 0}, 1).delay(1);
         return [o] { return o->position().x == 1; };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = make(c.name);
    auto done = c.begin(o);
    // Elapsed time is measured from here because the runtime keeps running from case to case. The
    // 10 s limit ends the loop if the work never finishes; the longest case needs 6.67 s.
    const float from = rt().realTime();
    while (!done() && rt().realTime() - from < 10) rt().step(frameTime);
    // The end is only noticed after a whole step, so the result may be off by about one frame.
    EXPECT_NEAR(rt().realTime() - from, c.expected, frameTime * 1.01f);
  }
}

TEST_F(FluentTweenTest, CompletionIsCalledOnceAfterTheEndValueEvenForZeroDurations) {
  // Zero and negative durations must behave like a tween that has run out: the end value is set
  // and completion reported once.
  for (float seconds : {0.5f, 0.f, -1.f}) {
    SCOPED_TRACE(seconds);
    SceneObject* o = make("mover");
    int calls = 0;
    float seen = 0;
    tw::moveTo(o, {3, 0, 0}, seconds).onComplete([&] {
      ++calls;
      // Reading the position inside the callback proves that the end value was written before
      // completion was reported.
      seen = o->position().x;
    });
    simulate(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(rt().system<tw::TweenSystem>().tweenCount(), 0u);
  }
}

// Covers three ways to lose the owner: a destroyed target, a destroyed link on a tween that has
// only a getter and setter, and a destroyed link on a delayed call.
TEST_F(FluentTweenTest, GoneTargetOrLinkEndsTheTweenWithoutCallingIt) {
  SceneObject* mover = make("mover");
  SceneObject* owner = make("owner");
  Holder* holder = owner->addComponent<Holder>();
  int completions = 0, calls = 0, writes = 0;
  float value = 0;
  tw::moveTo(mover, {5, 0, 0}, 1).onComplete([&] { ++completions; });
  tw::floatTo([&] { return value; }, [&](float v) { value = v, ++writes; }, 1, 1)
      .link(holder)
      .onComplete([&] { ++completions; });
  tw::delayedCall(
      1, [&] { ++calls; }, Clock::Real, holder);
  simulate(0.5f);
  // Without earlier writes, the unchanged count below would prove nothing about the tween being
  // stopped.
  ASSERT_GT(writes, 0);
  scene().destroy(mover);
  scene().destroy(owner);
  const int writesBefore = writes;
  simulate(1);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(writes, writesBefore);
  EXPECT_EQ(rt().system<tw::TweenSystem>().tweenCount(), 0u);

  SceneObject* killed = make("killed");
  tw::moveTo(killed, {1, 1, 1}, 1).onComplete([&] { ++completions; });
  // The kill reports how many tweens it ended; the killed one neither completes nor moves its
  // object.
  EXPECT_EQ(tw::killTweensOf(killed), 1);
  // A null target still returns a tween that can be chained, but logs an error and never calls
  // completion.
  tw::moveTo(nullptr, {1, 1, 1}, 1).onComplete([&] { ++completions; });
  simulate(0.1f);
  EXPECT_TRUE(loggedError("tween: moveTo: no target"));
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(killed->position(), Vec3(0, 0, 0));
}

TEST_F(FluentTweenTest, NewPositionTweenRunsBesideTheOldOneAndTheLastWriterWins) {
  SceneObject* o = make("camera");
  tw::moveTo(o, {10, 0, 0}, 2).ease(tw::Ease::Linear);
  simulate(0.5f);
  EXPECT_NEAR(o->position().x, 2.5f, 1e-3f);
  // Starts at x 2.5. Half way through, x is 1.25 and y is 2.5, whereas the older tween alone would
  // have x at 3.75.
  tw::moveTo(o, {0, 5, 0}, 0.5f).ease(tw::Ease::Linear);
  EXPECT_EQ(rt().system<tw::TweenSystem>().tweenCount(), 2u);
  simulate(0.25f);
  // The newer tween, from where the older had it, overrides the older within the frame.
  EXPECT_NEAR(o->position().x, 1.25f, 1e-3f);
  EXPECT_NEAR(o->position().y, 2.5f, 1e-3f);
  simulate(0.5f);
  // Once the newer ends, the older is still running and takes the object on to its own end.
  EXPECT_NEAR(o->position().x, 6.25f, 1e-3f);
  // The older tween writes the whole position, so y returns to 0 as well. After 1.25 s of its 2 s,
  // x is 6.25.
  EXPECT_NEAR(o->position().y, 0, 1e-3f);
  simulate(0.75f);
  EXPECT_EQ(o->position(), Vec3(10, 0, 0));
}

TEST_F(FluentTweenTest, FieldOfViewAndAnchoredPositionReachTheirEnds) {
  SceneObject* cam = make("cam");
  auto* camera = cam->addComponent<engine::Camera>();
  SceneObject* coin = make("coin");
  auto* rect = coin->addComponent<engine::RectTransform>();
  rect->anchoredPosition = {0, 0};
  rt().setTimeScale(0.3f);
  tw::fieldOfViewTo(camera, 70, 2);
  int arrived = 0;
  // The fractional end value would show any rounding. On the real clock this tween takes 0.7 s
  // despite the time scale, unlike the field of view tween.
  tw::anchorPosTo(rect, {100.4f, -50}, 0.7f)
      .ease(tw::Ease::InOutQuad)
      .realTime()
      .snapping(false)
      .onComplete([&] { ++arrived; });
  simulate(0.35f);
  EXPECT_NEAR(rect->anchoredPosition.x, 50.2f, 1e-2f);  // half way: in-out quadratic
  simulate(0.35f);
  EXPECT_EQ(arrived, 1);
  EXPECT_EQ(rect->anchoredPosition, engine::Vec2(100.4f, -50));
  EXPECT_LT(camera->fieldOfView, 70);  // 2 s of game time is 6.7 s of real time here
  // The real time now totals 0.35 + 0.35 + 6 = 6.7 s, which is 2.01 s of game time, just past the
  // tween's 2 s.
  simulate(6);
  EXPECT_EQ(camera->fieldOfView, 70);
}

// Each runtime runs the delayed calls of its own objects, on its own frames.
TEST_F(FluentTweenTest, TwoRuntimesEachRunTheirOwnDelayedCalls) {
  engine::Runtime& a = rt();
  auto b = std::make_unique<engine::Runtime>();  // made last: the main runtime
  // The holder lives in the given runtime's scene, and that link decides whose frames run the
  // call. Each call records its runtime's frame count when it fires.
  auto call = [](engine::Runtime& r, std::vector<int64_t>& frames) {
    auto* h = r.activeScene().createObject("holder")->addComponent<Holder>();
    tw::delayedCall(
        0.03f, [&r, &frames] { frames.push_back(r.frameCount()); }, Clock::Game, h);
  };
  std::vector<int64_t> onA, onB;
  call(a, onA);
  for (int i = 0; i < 5; ++i) b->step(1.f / 60);  // B runs ahead; A's call must not notice
  call(*b, onB);
  EXPECT_TRUE(onA.empty());
  for (int i = 0; i < 5; ++i) a.step(1.f / 60);
  EXPECT_EQ(onA, (std::vector<int64_t>{2})) << "0.03 s is due at A's frame 2 (0.033 s)";
  EXPECT_TRUE(onB.empty()) << "B's call ran on A's frames";
  for (int i = 0; i < 5; ++i) b->step(1.f / 60);
  // B had already run 5 frames when its call was made, and 0.03 s is due two frames later, at
  // frame 7.
  EXPECT_EQ(onB, (std::vector<int64_t>{7}));
  // B's further steps must not run A's call a second time.
  EXPECT_EQ(onA.size(), 1u);
}

}  // namespace
}  // namespace test
