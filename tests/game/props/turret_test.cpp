/*
 * Checks how the turret turns its yaw part and barrels towards a target, and how the sight chooses
 * that target. The first fixture builds a turret from JSON with a chosen number of barrels, moves
 * the target and reads local Euler angles after some frames. The second adds bottles to a loaded
 * scene and lets the sight set the turret's target, so choice and turning are checked together.
 * Yaw is read from local z: 0 faces +z and 90 faces +x. Tests about direction rather than pace
 * raise the speed caps to 1000 so that a short run is enough.
 */
#include "game/props/turret.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scene/scene.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;

// A turret at the origin: pivot, yaw part, and barrels below it. The angles are read back from the
// parts' local Euler angles, whatever way the model is laid out.
class TurretTest : public test::EngineTest {
 protected:
  // Barrels get the ids b0, b1 and so on, listed both as children of the yaw part and in "pitch":
  // two barrels give "b0","b1", and none leaves both lists empty. The text in extra goes inside
  // the Turret component right after that list, so it must begin with a comma.
  game::Turret* build(const char* extra = "", int barrels = 2) {
    std::string pitch;
    std::string children;
    for (int i = 0; i < barrels; ++i) {
      children += std::string(i ? "," : "") + R"({"name": "Barrel)" + std::to_string(i) +
                  R"(", "id": "b)" + std::to_string(i) + R"(", "position": [0, 0, 0.2]})";
      pitch += std::string(i ? "," : "") + "\"b" + std::to_string(i) + "\"";
    }
    const std::string json = R"({"objects": [
      {"name": "Target", "id": "target", "position": [0, 0, 10]},
      {"name": "Turret", "components": [{"type": "Turret", "target": "target", "pivot": "pivot",
         "yaw": "yaw", "pitch": [)" +
                             pitch + "]" + extra + R"(}],
       "children": [{"name": "Pivot", "id": "pivot", "children": [
         {"name": "Yaw", "id": "yaw", "children": [)" +
                             children + R"(]}]}]}]})";
    EXPECT_TRUE(load(json));
    return object("Turret")->getComponent<game::Turret>();
  }
  engine::SceneObject* part(const char* name) {
    return scene().findFirst([&](auto* o) { return o->name() == name; }, true);
  }
};

// Results lie above -180 and up to 180 inclusive. From 0 to 181 wraps to -179, from 10 to 350 is
// 340 - 360 = -20, and 0 to 540 drops one full turn and stays at 180 instead of becoming -180.
TEST(TurretDeltaAngle, WrapsIntoTheHalfOpenRangeKeeping180Positive) {
  struct Case {
    float a, b, expected;
  };
  for (const Case& c : {Case{0, 180, 180}, Case{0, 181, -179}, Case{350, 10, 20},
                        Case{10, 350, -20}, Case{0, 540, 180}, Case{90, 90, 0}}) {
    EXPECT_NEAR(game::turretDeltaAngle(c.a, c.b), c.expected, 1e-4f) << c.a << " -> " << c.b;
  }
}

TEST_F(TurretTest, TurnsTheShorterWayAndPositiveAtExactly180) {
  struct Case {
    Vec3 target;
    float sign;
  };
  // Heading 180 (straight behind) turns positive; just past it (181 = -179) turns negative.
  for (const Case& c :
       {Case{{0, 0, -10}, 1},
        Case{{-std::sin(glm::radians(1.f)) * 10, 0, -std::cos(glm::radians(1.f)) * 10}, -1}}) {
    game::Turret* t = build();
    t->yawSpeed = 1000;
    t->target->setPosition(c.target);
    frames(1);
    frames(1);
    float z = part("Yaw")->localEulerAngles().z;
    // Local Euler angles read back from 0 to 360, so a small negative turn shows up as, say, 359
    // and has to be brought back to -1 before its sign means anything.
    if (z > 180) z -= 360;
    EXPECT_GT(z * c.sign, 0.f) << "target at " << c.target.x << ", " << c.target.z;
    engine::destroy(object("Turret"));
    engine::destroy(object("Target"));
    frames(1);
  }
}

// No yawSpeed is given, so the default cap of 10 degrees per second applies: about 0.167 degrees a
// frame and at most 20 over the 120 frames. The target straight behind keeps the turn positive, so
// the angle climbs from 0 and the differences never cross the 360 wrap.
TEST_F(TurretTest, YawNeverTurnsFasterThanItsSpeedCap) {
  game::Turret* t = build();
  t->target->setPosition({0, 0, -10});  // 180 degrees away
  frames(1);
  float last = 0;
  for (int i = 0; i < 120; ++i) {
    frames(1);
    const float z = part("Yaw")->localEulerAngles().z;
    EXPECT_LE(std::fabs(z - last), 10.f / 60.f + 1e-3f) << "frame " << i;
    last = z;
  }
  EXPECT_GT(last, 15.f) << "it does turn, close to the cap once the spring is under way";
  EXPECT_LE(last, 20.f);
}

TEST_F(TurretTest, WithYawOffOnlyTheBarrelsMoveAndAllTiltAlike) {
  game::Turret* t = build(R"(, "enableYaw": false, "pitchSpeed": 1000)", 3);
  t->target->setPosition({0, 10, 10});
  simulate(1);
  EXPECT_NEAR(part("Yaw")->localEulerAngles().z, 0, 1e-4f);
  const Vec3 first = part("Barrel0")->localEulerAngles();
  // A negative tilt reads back as 360 minus its size, for example -40 as 320, hence the test
  // against 180.
  EXPECT_GT(first.x, 180.f) << "raised towards the target above: a negative x tilt";
  for (const char* b : {"Barrel1", "Barrel2"}) {
    const Vec3 e = part(b)->localEulerAngles();
    EXPECT_NEAR(e.x, first.x, 1e-3f) << b;
    EXPECT_NEAR(e.y, first.y, 1e-3f) << b;
    EXPECT_NEAR(e.z, first.z, 1e-3f) << b;
  }
}

// With no barrels to aim, the yaw part must still turn by itself; the target on +x is at heading
// 90.
TEST_F(TurretTest, AnEmptyPitchListTurnsOnlyTheYawPart) {
  game::Turret* t = build(R"(, "yawSpeed": 1000)", 0);
  t->target->setPosition({10, 0, 0});
  simulate(1);
  EXPECT_NEAR(part("Yaw")->localEulerAngles().z, 90, 0.5f);
}

TEST_F(TurretTest, FillsItsChainFromTheModel) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "T", "components": [{"type": "Turret"}],
    "children": [{"name": "P", "children": [{"name": "Y", "children": [{"name": "B1"},
      {"name": "B2"}]}]}]}]})"));
  auto* t = object("T")->getComponent<game::Turret>();
  // The chain is read by depth: the turret's child becomes the pivot, the child below it the yaw
  // part, and that part's children the barrels, in their order.
  t->FillFromChain();
  EXPECT_EQ(t->pivot.get(), part("P"));
  EXPECT_EQ(t->yaw.get(), part("Y"));
  ASSERT_EQ(t->pitch.size(), 2u);
  EXPECT_EQ(t->pitch[1].get(), part("B2"));
}

}  // namespace

// The sight hands the turret the rolling bottle nearest to it, or its rest point when none is out.
class BottleSightTest : public test::EngineTest {
 protected:
  // The turret is loaded without a target of its own, so what the tests find in turret->target was
  // put there by the sight.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Rest", "id": "rest", "position": [0, 0, -10]},
      {"name": "Turret", "components": [
         {"type": "Turret", "pivot": "pivot", "yaw": "yaw", "pitch": [], "yawSpeed": 1000},
         {"type": "BottleSight", "restTarget": "rest"}],
       "children": [{"name": "Pivot", "id": "pivot", "children": [{"name": "Yaw", "id": "yaw"}]}]}
    ]})"));
    turret = object("Turret")->getComponent<game::Turret>();
  }
  // A bottle of the roll, held still where it is put.
  engine::SceneObject* bottleAt(const std::string& name, const Vec3& at) {
    // The bottle is loaded into the running scene next to the turret, which keeps the pointer from
    // SetUp usable. Names have to differ between bottles, as the new one is looked up by name.
    EXPECT_TRUE(load(R"({"objects": [{"name": ")" + name + R"(", "position": [)" +
                     std::to_string(at.x) + "," + std::to_string(at.y) + "," +
                     std::to_string(at.z) + R"(], "components": [
        {"type": "BottleRollController"}, {"type": "RigidBody", "isKinematic": true}]}]})"));
    return object(name);
  }
  // Maps the 0 to 360 reading to a signed heading: 270 becomes -90, while 180 stays 180.
  float heading() {
    float z = turret->yaw->localEulerAngles().z;
    return z > 180 ? z - 360 : z;
  }
  game::Turret* turret = nullptr;
};

TEST_F(BottleSightTest, AimsAtTheNearestBottleAndBackAtRestWhenNoneIsLeft) {
  simulate(0.5f);
  EXPECT_EQ(turret->target.get(), object("Rest")) << "no bottle out yet";
  // Straight behind, the heading may settle on either side of the wrap, as 179.9 or -179.9, so
  // only its size is compared.
  EXPECT_NEAR(std::fabs(heading()), 180, 1) << "facing the rest point behind it";

  // The farther bottle is loaded first, at distance 8 against 4, so taking the first one found
  // would fail. They lie on opposite sides, so the heading alone, 90 or -90, tells which one is
  // aimed at.
  engine::SceneObject* far = bottleAt("Far", {-8, 0, 0});
  engine::SceneObject* nearer = bottleAt("Near", {4, 0, 0});
  simulate(0.5f);
  EXPECT_EQ(turret->target.get(), nearer);
  EXPECT_NEAR(heading(), 90, 1);

  engine::destroy(nearer);
  simulate(0.5f);
  EXPECT_EQ(turret->target.get(), far) << "the other bottle, once the nearer one is gone";
  EXPECT_NEAR(heading(), -90, 1);

  engine::destroy(far);
  simulate(0.5f);
  EXPECT_EQ(turret->target.get(), object("Rest"));
  EXPECT_NEAR(std::fabs(heading()), 180, 1);
}

TEST_F(BottleSightTest, WithoutARestPointTheTurretHoldsItsLastAim) {
  turret->getComponent<game::BottleSight>()->restTarget = nullptr;
  engine::SceneObject* bottle = bottleAt("Bottle", {4, 0, 4});
  simulate(0.5f);
  EXPECT_NEAR(heading(), 45, 1);
  engine::destroy(bottle);
  simulate(0.5f);
  // Once the bottle is destroyed the target reads as empty, and the turret must keep its 45
  // degrees instead of swinging back to 0.
  EXPECT_FALSE(turret->target);
  EXPECT_NEAR(heading(), 45, 1) << "nothing to aim at: it stays as it was";
}
