/*
 * Loads tiny scenes written inline as JSON and checks the small level props on them: a bounds
 * probe, a speed meter, a spinner, an object switcher, a shooter, a panel switch and a bounce pad.
 * A typical test loads its scene, runs a frame to get the components going, changes a position, a
 * pointer state or a toggle, and reads public fields or active flags. In the JSON an id links a
 * component to an object, while the name is what the test looks up. The speed and spin tests set
 * frameTime before loading, because their expected numbers follow from it.
 */
#include "game/props/small_props.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;

class SmallPropsTest : public test::EngineTest {};

// The parent is what gets moved; the probe keeps its place below it. With limits of 5, x = 4.9 and
// z = -4.9 count as inside, while exactly 5 or -5 on one axis is already outside. The y limit is
// 0, yet heights of 100 and -50 still pass, so y takes no part in the result.
TEST_F(SmallPropsTest, BoundaryLimitationIsStrictOnXAndZAndIgnoresY) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Parent", "children": [
      {"name": "Probe", "components": [
        {"type": "BoundaryLimitation", "boundariesLimit": [5, 0, 5]}]}]}]})"));
  engine::SceneObject* parent = object("Parent");
  auto* limit = parent->find("Probe")->getComponent<game::BoundaryLimitation>();
  struct Case {
    Vec3 at;
    bool inside;
  };
  for (const Case& c : {Case{{4.9f, 100, -4.9f}, true}, Case{{5, 0, 0}, false},
                        Case{{0, 0, -5}, false}, Case{{0, -50, 0}, true}}) {
    parent->setPosition(c.at);
    frames(1);
    EXPECT_EQ(limit->inBoundaries, c.inside) << c.at.x << " " << c.at.y << " " << c.at.z;
  }
}

TEST_F(SmallPropsTest, BoundaryLimitationWithoutParentLeavesItsResult) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Probe", "components": [
    {"type": "BoundaryLimitation", "boundariesLimit": [5, 0, 5], "inBoundaries": true}]}]})"));
  frames(2);
  EXPECT_TRUE(object("Probe")->getComponent<game::BoundaryLimitation>()->inBoundaries);
}

// Each pass moves the object 2 units in a frame of 0.1 s, which is 20 units/s. The first reading
// is still 0 because the value reported after a move belongs to the frame before it.
TEST_F(SmallPropsTest, ObjectMoverReportsTheSpeedOneFrameLate) {
  frameTime = 0.1f;
  ASSERT_TRUE(load(R"({"objects": [{"name": "Mover", "components": [{"type": "ObjectMover"}]}]})"));
  frames(1);  // started at rest
  engine::SceneObject* o = object("Mover");
  auto* mover = o->getComponent<game::ObjectMover>();
  std::vector<float> seen;
  for (int i = 0; i < 3; ++i) {
    o->setPosition(o->position() + Vec3{2, 0, 0});
    frames(1);
    seen.push_back(mover->speed);
  }
  EXPECT_NEAR(seen[0], 0, 1e-4f);
  EXPECT_NEAR(seen[1], 20, 1e-3f);
  EXPECT_NEAR(seen[2], 20, 1e-3f);

  mover->startMovement = true;
  // The object stands at x = 6 after the three moves, so this jump of 94 units in 0.1 s would read
  // as 940 if it were measured. Two frames run because a reading comes a frame late; after one, an
  // unchanged 20 would prove nothing.
  o->setPosition({100, 0, 0});
  frames(2);
  EXPECT_NEAR(mover->speed, 20, 1e-3f) << "the measuring stops once the object is handed over";
}

// The speed is in degrees per frame, not per second: half a second gives 30 steps and 30 degrees
// at 60 fps, but 15 steps and 15 degrees at 30 fps. Scaling the step by the frame time would break
// this expectation.
TEST_F(SmallPropsTest, RotatorStepsPerFrameSoItsRateFollowsTheFrameRate) {
  for (float fps : {60.f, 30.f}) {
    SCOPED_TRACE(fps);
    frameTime = 1.f / fps;
    ASSERT_TRUE(load(R"({"objects": [{"name": "Spin", "components": [
      {"type": "Rotator", "speed": [0, 1, 0]}]}]})"));
    engine::SceneObject* o = object("Spin");
    frames(1);
    const float before = o->localEulerAngles().y;
    frames(int(fps / 2));  // half a second
    EXPECT_NEAR(o->localEulerAngles().y - before, fps / 2, 1e-2f);
    // Loading adds to the scene, so the old spinner has to be gone before the next pass looks up
    // "Spin" by name.
    engine::destroy(o);
    frames(1);
  }
}

// With "activate" false an act switches the target off, so the test switches it back on before
// each new check; otherwise a later act could not be told from an earlier one.
TEST_F(SmallPropsTest, SceneObjectManagerActsOnPressAndReleaseInTheirOwnFrames) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Target", "id": "target"},
    {"name": "Switch", "components": [{"type": "SceneObjectManager", "onLift": true,
       "onPressed": true, "activate": false, "objectToEffect": "target"}]}]})"));
  frames(1);
  engine::SceneObject* target = object("Target");
  engine::Input::injectPointer({10, 10}, true);
  frames(1);
  EXPECT_FALSE(target->activeSelf()) << "acted in the frame of the press";
  target->setActive(true);
  // Three frames with the pointer still down must not count as further presses, or the target
  // would be off again.
  frames(3);  // held: onHold is off
  EXPECT_TRUE(target->activeSelf());
  engine::Input::injectPointer({10, 10}, false);
  frames(1);
  EXPECT_FALSE(target->activeSelf()) << "acted in the frame of the release";
  // A tap within one frame: pressed and released in the same frame, one act.
  target->setActive(true);
  engine::Input::injectPointer({10, 10}, true);
  engine::Input::injectPointer({10, 10}, false);
  frames(1);
  EXPECT_FALSE(target->activeSelf());
}

TEST_F(SmallPropsTest, SceneObjectManagerWithoutTargetActsOnItsOwnObject) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Self", "components": [
    {"type": "SceneObjectManager", "onHold": true, "activate": false}]}]})"));
  frames(1);
  engine::Input::injectPointer({1, 1}, true);
  frames(1);
  // Passing true makes the search include objects that are switched off, as this one is by now.
  EXPECT_FALSE(scene().findFirst([](auto* o) { return o->name() == "Self"; }, true)->activeSelf());
}

// B starts switched off and A and C on, so the first call has to change all three; a version that
// only switched the others off would fail on B.
TEST_F(SmallPropsTest, OnOffObjectLeavesTheGivenOneOnAndTheRestOff) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "A", "id": "a"}, {"name": "B", "id": "b", "active": false}, {"name": "C", "id": "c"},
    {"name": "M", "components": [{"type": "SceneObjectManager",
       "allObjectsToOnOff": ["a", "b", "c"]}]}]})"));
  frames(1);
  auto* m = object("M")->getComponent<game::SceneObjectManager>();
  auto any = [&](const char* n) {
    return scene().findFirst([&](auto* o) { return o->name() == n; }, true);
  };
  m->OnOffObject(any("B"));
  EXPECT_FALSE(any("A")->activeSelf());
  EXPECT_TRUE(any("B")->activeSelf());
  EXPECT_FALSE(any("C")->activeSelf());
  // A null argument must not be taken as "none of them", which would switch B off too.
  m->OnOffObject(nullptr);
  EXPECT_TRUE(any("B")->activeSelf());
  // Scene wiring names the object.
  EXPECT_TRUE(m->callOperation("OnOffObject", std::string("C")));
  EXPECT_TRUE(any("C")->activeSelf());
  EXPECT_FALSE(any("B")->activeSelf());
}

TEST_F(SmallPropsTest, FindAndActivateDeactivateKeepsOnlyTheTaggedObjectSwitchedOn) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Root", "id": "root", "children": [
      {"name": "Keep", "tag": "Finish"},
      {"name": "Other", "children": [{"name": "Leaf"}]}]},
    {"name": "M", "components": [{"type": "SceneObjectManager", "objectToEffect": "root"}]}]})"));
  frames(1);
  // The switching reaches the root itself and every depth below it: Leaf, two levels down, loses
  // its own flag rather than merely being hidden by Other.
  object("M")->getComponent<game::SceneObjectManager>()->FindAndActivateDeactivateObject("Finish");
  auto any = [&](const char* n) {
    return scene().findFirst([&](auto* o) { return o->name() == n; }, true);
  };
  EXPECT_FALSE(any("Root")->activeSelf());
  EXPECT_TRUE(any("Keep")->activeSelf()) << "its own flag is kept; it hides with its parent";
  EXPECT_FALSE(any("Keep")->activeInHierarchy());
  EXPECT_FALSE(any("Other")->activeSelf());
  EXPECT_FALSE(any("Leaf")->activeSelf());
}

// The end lies straight along +x from the gun at the origin, so the expected forward vector is (1,
// 0, 0).
TEST_F(SmallPropsTest, AnimatedShootFacesItsEndPosition) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "End", "id": "end", "position": [10, 0, 0]},
    {"name": "Gun", "components": [{"type": "AnimatedShoot", "endPosition": "end"}]}]})"));
  frames(1);
  const Vec3 f = object("Gun")->forward();
  EXPECT_NEAR(f.x, 1, 1e-4f);
  EXPECT_NEAR(f.z, 0, 1e-4f);
}

TEST_F(SmallPropsTest, SwitchPanelsFollowsItsToggle) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "Menu", "id": "menu"}, {"name": "Panel", "id": "panel"},
      {"name": "Toggle", "components": [{"type": "RectTransform"}, {"type": "Toggle", "isOn": true},
        {"type": "SwitchPanels", "Menu": "menu", "Panel": "panel"}]}]}]})"));
  frames(1);
  auto any = [&](const char* n) {
    return scene().findFirst([&](auto* o) { return o->name() == n; }, true);
  };
  auto* toggle = any("Toggle")->getComponent<engine::Toggle>();
  // No frame runs between setIsOn and the checks, so the panels have to follow within the call
  // itself. Both start switched on, which means either toggle state has one panel to switch off.
  toggle->setIsOn(false);
  EXPECT_FALSE(any("Menu")->activeSelf());
  EXPECT_TRUE(any("Panel")->activeSelf());
  toggle->setIsOn(true);
  EXPECT_TRUE(any("Menu")->activeSelf());
  EXPECT_FALSE(any("Panel")->activeSelf());
}

TEST_F(SmallPropsTest, BouncerPushesAHittingBodyAwayFromThePad) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Pad", "position": [0, 0, 0], "components": [
      {"type": "BoxCollider", "size": [4, 1, 4]}, {"type": "Bouncer", "power": 8}]},
    {"name": "Ball", "position": [0, 2, 0], "components": [
      {"type": "RigidBody"}, {"type": "SphereCollider", "radius": 0.5}]}]})"));
  // The highest upward speed over the run is kept, since gravity slows the ball right after the
  // bounce and the frame of contact is not known beforehand. The start value lies far below any
  // falling speed expected here.
  float best = -100;
  for (int i = 0; i < 90; ++i) {
    frames(1);
    best = std::max(best, object("Ball")->getComponent<engine::RigidBody>()->velocity().y);
  }
  // Dropped from 1.5 above the pad it lands at about 5.4 units/s; the bounce adds 8.
  EXPECT_GT(best, 6.f);
}

}  // namespace
