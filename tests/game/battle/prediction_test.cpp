/*
 * Tests trajectory prediction and the components that step physics themselves. PredictionManager
 * copies the colliding obstacles into a separate scene; predict() launches a copy of the ball
 * there, steps that scene and writes the path into a line and optional dots. Shooter asks for such
 * a prediction when it starts or turns and fires a real ball, while MyParabola records a dummy
 * flying in the live world instead. Fixtures load a scene and run a frame before they read
 * components, and stepping passes back to the engine when the last component that does it is
 * destroyed.
 */
#include "game/battle/prediction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/battle/parabola_ray.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;
using game::PredictionManager;

constexpr const char* kBall =
    R"({"name": "Ball", "components": [{"type": "SphereCollider", "radius": 0.2},
        {"type": "RigidBody"}, {"type": "MeshRenderer", "mesh": "sphere"}]})";

// SetUp() registers the templates but loads no scene. pm stays null until loadManager() has run,
// so line() must not be called before it.
class PredictionTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine::SceneLoader::defineTemplate("test/ball", kBall));
    ASSERT_TRUE(
        engine::SceneLoader::defineTemplate("test/dot", R"({"name": "Dot", "position": [0, -50, 0],
          "components": [{"type": "MeshRenderer", "mesh": "sphere"}]})"));
  }
  // A manager over a wall, a decoration without a collider and a crate that would fall.
  void loadManager(int maxIterations, int numberOfDots) {
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Manager", "id": "m", "components": [
        {"type": "PredictionManager", "obstacles": "obs", "maxIterations": )" +
                     std::to_string(maxIterations) + R"(, "numberOfDots": )" +
                     std::to_string(numberOfDots) + R"(, "pathDotPrefab": "test/dot"},
        {"type": "LineRenderer"}, {"type": "Myscript"}]},
      {"name": "Obstacles", "id": "obs", "children": [
        {"name": "Wall", "position": [0, 0, 6], "components": [
          {"type": "BoxCollider", "size": [10, 10, 1]}, {"type": "MeshRenderer"}],
         "children": [{"name": "Trim", "components": [{"type": "MeshRenderer"}]}]},
        {"name": "Deco", "position": [3, 0, 0], "components": [{"type": "MeshRenderer"}]},
        {"name": "Crate", "position": [30, 5, 0], "components": [
          {"type": "BoxCollider"}, {"type": "RigidBody"}]}]}]})"));
    frames(1);
    pm = PredictionManager::instance();
  }
  // Hands out the template object itself, which is not part of the level; predict() launches from
  // it without changing the scene's contents.
  const engine::SceneObject& ball() { return *engine::SceneLoader::getTemplate("test/ball").get(); }
  engine::LineRenderer& line() { return *pm->lineRenderer; }
  PredictionManager* pm = nullptr;
};

// Division drops the remainder, so 105 / 10 is 10 and 9 / 10 is 0. Zero dots must give 0 without
// dividing.
TEST(PredictionDotsTest, GapIsTheTruncatedQuotientAndZeroWithoutDots) {
  struct Case {
    int iterations, dots, gap;
  } cases[] = {{100, 10, 10}, {105, 10, 10}, {10, 0, 0}, {9, 10, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(PredictionManager::gapFor(c.iterations, c.dots), c.gap)
        << c.iterations << " / " << c.dots;
}

TEST_F(PredictionTest, DotsFollowEveryGapStepsAndDotZeroStays) {
  for (int iterations : {100, 105}) {
    SCOPED_TRACE(iterations);
    loadManager(iterations, 10);
    ASSERT_EQ(pm->dotsGap, 10);
    ASSERT_EQ(pm->dotsList.size(), 10u);
    pm->predict(ball(), {0, 1, 0}, {0, 4, 3});
    ASSERT_EQ(line().positionCount(), iterations);
    // Dot 0 is where the template put it; dot k sits on the line at step 10k. Step 100 of the
    // longer prediction would be dot 10, which does not exist: dot 9 stays at step 90.
    EXPECT_EQ(pm->dotsList[0]->position(), Vec3(0, -50, 0));
    for (int k = 1; k < 10; ++k)
      EXPECT_EQ(pm->dotsList[size_t(k)]->position(), line().getPosition(10 * k)) << k;
    EXPECT_EQ(line().getPosition(0), Vec3(0, 1, 0)) << "no cannon: the launch point";
    // The next pass loads the same names again into the same scene, so the old manager and
    // obstacles have to be gone first.
    engine::destroy(object("Manager"));
    engine::destroy(object("Obstacles"));
    frames(1);
  }
}

TEST_F(PredictionTest, WithoutDotsOnlyTheLineIsDrawn) {
  loadManager(10, 0);
  EXPECT_EQ(pm->dotsGap, 0);
  EXPECT_TRUE(pm->dotsList.empty());
  pm->predict(ball(), {0, 1, 0}, {0, 4, 3});
  EXPECT_EQ(line().positionCount(), 10);
  EXPECT_LT(line().getPosition(9).y, line().getPosition(1).y + 1.f);
}

TEST_F(PredictionTest, CopiesOnlyCollidingObstaclesWithoutRenderersAndLeavesNoProjectile) {
  loadManager(100, 10);
  ASSERT_EQ(pm->dummyObstacles.size(), 2u) << "the decoration has no collider";
  engine::Scene& prediction = *pm->predictionScene;
  EXPECT_EQ(prediction.name(), "Prediction");
  EXPECT_NE(&prediction, &scene());
  // Predicting twice shows that a projectile left over from one call does not pile up with the
  // next.
  pm->predict(ball(), {0, 1, 0}, {0, 2, 6});
  pm->predict(ball(), {0, 1, 0}, {0, 2, 6});
  frames(1);
  for (const auto& copy : pm->dummyObstacles) {
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->scene(), &prediction);
    // Looks through children as well: the wall's Trim carries a renderer of its own, which has to
    // be stripped from the copy too.
    EXPECT_TRUE(copy->getComponentsInChildren<engine::MeshRenderer>(true).empty()) << copy->name();
  }
  EXPECT_EQ(prediction.roots().size(), 2u) << "only the obstacle copies are left";
  EXPECT_FALSE(pm->dummy);
  // The wall at z = 6 stopped the predicted ball: the line turns back before it.
  float furthest = 0;
  // The wall's near face is at z 5.5 and the ball has radius 0.2, so its centre should turn back
  // at about 5.3.
  for (int i = 0; i < line().positionCount(); ++i)
    furthest = std::max(furthest, line().getPosition(i).z);
  EXPECT_LT(furthest, 5.7f);
}

TEST_F(PredictionTest, ThePredictionWorldMovesOnlyInsidePredict) {
  loadManager(100, 0);
  // Copies keep the order of the obstacles; Deco is skipped, so the crate has index 1.
  engine::SceneObject* crate = pm->dummyObstacles[1].get();
  ASSERT_EQ(crate->name(), "Crate");
  const Vec3 before = crate->position();
  // A second of game time steps the level but must leave the prediction scene frozen.
  simulate(1.f);
  EXPECT_EQ(crate->position(), before);
  pm->predict(ball(), {0, 1, 0}, {0, 0, 0});
  EXPECT_LT(crate->position().y, before.y - 10) << "99 steps of falling";
  // The level's own crate, stepped by the manager every physics tick, fell as well.
  EXPECT_LT(object("Crate")->position().y, before.y - 3);
}

TEST_F(PredictionTest, APlottedLaunchLandsWithinTwoPercentOfTheTarget) {
  loadManager(200, 0);
  game::ParabolaRay ray;
  const Vec3 from{0, 0, 0}, to{10, 0, 0};
  // The range at speed 10 is 100 / 9.81 = 10.19, so a target at 10 is just within reach. The
  // flight runs along x at z 0 and misses the wall.
  ray.Plot(from, to, 10, {0, -9.81f, 0}, true);
  pm->predict(ball(), from, ray.GetStartVelocity());  // mass 1: the impulse is the velocity
  float landed = -1;
  for (int i = 2; i < line().positionCount() && landed < 0; ++i) {
    const Vec3 a = line().getPosition(i - 1), b = line().getPosition(i);
    // Interpolates where the segment crosses height 0: with a.y = 0.1 and b.y = -0.1 the landing
    // is halfway between a and b. If there is no crossing, landed stays -1 and the check below
    // fails.
    if (a.y >= 0 && b.y < 0) landed = a.x + (b.x - a.x) * a.y / (a.y - b.y);
  }
  EXPECT_NEAR(landed, 10, 0.2f);
}

// ---- automatic stepping

class SteppingTest : public PredictionTest {};

TEST_F(SteppingTest, IsOffOnlyWhileAComponentThatStepsTheWorldItselfExists) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Faller", "position": [0, 100, 0], "components": [
      {"type": "SphereCollider"}, {"type": "RigidBody"}]},
    {"name": "Manager", "components": [{"type": "PredictionManager"}]},
    {"name": "Launcher", "components": [{"type": "MyParabola"}]}]})"));
  frames(1);
  engine::SceneObject* faller = object("Faller");
  EXPECT_FALSE(engine::autoSimulation());
  const size_t scenes = rt().scenes().size();
  float y = faller->position().y;
  simulate(0.5f);
  EXPECT_LT(faller->position().y, y - 0.5f) << "the manager steps the world";
  y = faller->position().y;
  simulate(0.5f);
  // Free fall covers 4.9 - 1.2 = 3.7 in the second half second. Two steps per tick would make it
  // about 14.7, far over the bound.
  EXPECT_GT(faller->position().y, y - 4.5f) << "stepped once per tick, not twice";

  engine::destroy(object("Manager"));
  frames(1);
  EXPECT_EQ(rt().scenes().size(), scenes - 1) << "the prediction scene went with it";
  // With the manager gone, MyParabola alone has to keep automatic stepping off, otherwise the
  // world would be stepped by both.
  EXPECT_FALSE(engine::autoSimulation()) << "the launcher still steps the world";
  y = faller->position().y;
  simulate(0.5f);
  EXPECT_LT(faller->position().y, y - 0.5f) << "the launcher steps it now";

  engine::destroy(object("Launcher"));
  frames(1);
  EXPECT_TRUE(engine::autoSimulation());
  y = faller->position().y;
  simulate(0.5f);
  EXPECT_LT(faller->position().y, y - 0.5f) << "the engine steps it again";
}

// ---- the cannon

class ShooterTest : public PredictionTest {
 protected:
  void SetUp() override {
    // Needed first, as it registers the test/ball template that the cannon uses as ballPrefab.
    PredictionTest::SetUp();
    engine::Screen::setSize(540, 960);
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Manager", "components": [{"type": "PredictionManager", "maxIterations": 20},
        {"type": "LineRenderer"}]},
      {"name": "Cannon", "rotation": [9, 0, 0], "components": [
        {"type": "Shooter", "firePoint": "muzzle", "ballPrefab": "test/ball", "power": 5,
         "rotationSpeed": 60}],
       "children": [{"name": "Muzzle", "id": "muzzle", "position": [0, 0, 1]}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Fire", "components": [{"type": "RectTransform", "sizeDelta": [100, 100]},
          {"type": "Image", "raycastTarget": true}, {"type": "Button", "key": "Space"}]}]}]})"));
    frames(1);
    cannon = object("Cannon");
    shooter = cannon->getComponent<game::Shooter>();
  }
  void setPitch(float degrees) {
    // The stick is centred before the frame runs, because aim() leaves Ctrl pressed and the cannon
    // would otherwise turn away from the angle just set.
    engine::Input::setVirtualAxis("Vertical", 0);
    cannon->setLocalEulerAngles({degrees, 0, 0});
    frames(1);
  }
  // One frame with Fire1 held (left Ctrl) and the stick at `v`.
  void aim(float v) {
    engine::Input::injectKey(engine::Key::LeftCtrl, true);
    engine::Input::setVirtualAxis("Vertical", v);
    frames(1);
  }
  engine::SceneObject* cannon = nullptr;
  game::Shooter* shooter = nullptr;
};

TEST_F(ShooterTest, PitchLimitsAreExclusiveAnd350ReadsMinus10) {
  // 60 degrees per second at 1/60 s: one degree per frame at full deflection.
  struct Case {
    float from, stick, to;
  } cases[] = {
      {9, -1, 9},        // 10 would touch the upper limit: no turn
      {9, -0.5f, 9.5f},  // stays inside
      {-74, 1, -74},     // -75 would touch the lower limit
      {350, 1, -11},     // 350 is -10, well inside
      {350, -1, -9},
  };
  // A positive stick lowers the pitch: 350 is read as -10, and one degree further gives -11. A
  // turn that would reach 10 or -75 is dropped whole, not shortened to the limit.
  for (const Case& c : cases) {
    setPitch(c.from);
    aim(c.stick);
    EXPECT_NEAR(shooter->pitch(), c.to, 1e-3f) << c.from << " pushed " << c.stick;
  }
}

TEST_F(ShooterTest, ATurnAsksForAPredictionAndTheStickAloneDoesNothing) {
  auto& line = *PredictionManager::instance()->lineRenderer;
  ASSERT_EQ(line.positionCount(), 20) << "the cannon predicts when it starts";
  const Vec3 end = line.getPosition(19);
  engine::Input::setVirtualAxis("Vertical", 1);
  frames(3);
  EXPECT_NEAR(shooter->pitch(), 9, 1e-3f) << "Fire1 is not held";
  aim(1);
  EXPECT_NEAR(shooter->pitch(), 8, 1e-3f);
  EXPECT_NE(line.getPosition(19), end);
  // The muzzle moves when the cannon turns, so the line has to start at its new place and not at
  // the old one.
  EXPECT_EQ(line.getPosition(0), object("Muzzle")->position());
}

TEST_F(ShooterTest, SpaceFiresOnlyWhileFire1IsHeld) {
  engine::Input::injectKey(engine::Key::Space, true);
  frames(1);
  engine::Input::injectKey(engine::Key::Space, false);
  frames(1);
  EXPECT_EQ(shooter->shotsFired(), 0);
  // A prediction ball left in the level would also be found by this name.
  EXPECT_EQ(object("Ball"), nullptr);

  engine::Input::injectKey(engine::Key::LeftCtrl, true);
  engine::Input::injectKey(engine::Key::Space, true);
  frames(1);
  engine::Input::injectKey(engine::Key::Space, false);
  frames(1);
  EXPECT_EQ(shooter->shotsFired(), 1);
  engine::SceneObject* shot = object("Ball");
  // Stops the case here if no ball exists, since the lines below dereference it.
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->scene(), &scene());
  // Power 5 gives a ball of mass 1 a speed of 5 along the barrel; the bound of 4 leaves room for
  // gravity in the frames since the shot.
  EXPECT_GT(glm::dot(shot->getComponent<engine::RigidBody>()->velocity(), cannon->forward()), 4);
}

TEST_F(ShooterTest, TheOnScreenFireControlHoldsSpaceAndItsReleaseFires) {
  // The middle of the 540 x 960 screen, where the Fire button lies. No key is injected in this
  // case: the pointer alone holds Space and leads to the shot.
  const engine::Vec2 centre{270, 480};
  engine::Input::injectPointer(centre, true);
  frames(1);
  EXPECT_TRUE(engine::Input::getKey(engine::Key::Space));
  EXPECT_EQ(shooter->shotsFired(), 0);
  engine::Input::injectPointer(centre, false);
  frames(1);
  EXPECT_FALSE(engine::Input::getKey(engine::Key::Space));
  EXPECT_EQ(shooter->shotsFired(), 1);
  frames(2);
  EXPECT_EQ(shooter->shotsFired(), 1) << "one release, one shot";
}

// ---- the live-world predictor

TEST_F(PredictionTest, MyParabolaRecordsFromLaunchToFirstContactAndKeepsTheLine) {
  ASSERT_TRUE(engine::SceneLoader::defineTemplate(
      "test/dummy", R"({"name": "Dummy", "components": [{"type": "SphereCollider",
        "radius": 0.1}, {"type": "RigidBody"}, {"type": "DummyCollision"}]})"));
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Ground", "position": [0, -0.5, 0], "components": [
      {"type": "BoxCollider", "size": [100, 1, 100]}]},
    {"name": "Launcher", "id": "launcher", "position": [0, 1, 0], "rotation": [-45, 0, 0],
     "components": [{"type": "MyParabola", "power": 6, "firePoint": "muzzle",
       "dummyTemplate": "test/dummy", "lineRenderer": "launcher"}, {"type": "LineRenderer"}],
     "children": [{"name": "Muzzle", "id": "muzzle", "position": [0, 0, 0.5]}]}]})"));
  frames(1);
  auto* mp = object("Launcher")->getComponent<game::MyParabola>();
  auto* line = object("Launcher")->getComponent<engine::LineRenderer>();
  EXPECT_EQ(game::MyParabola::instance.get(), mp);
  EXPECT_TRUE(mp->startFollowingDummy);
  // The recording ends when the dummy touches something. The limit of 300 frames, 5 s, keeps a
  // dummy that misses the ground from hanging the test.
  for (int i = 0; i < 300 && mp->startFollowingDummy; ++i) frames(1);
  ASSERT_FALSE(mp->startFollowingDummy) << "the dummy touched the ground";
  const int count = line->positionCount();
  ASSERT_GT(count, 20);
  // The line is filled from dummyPath at the contact, so the two have the same number of points.
  EXPECT_EQ(count, int(mp->dummyPath.size()));
  EXPECT_NEAR(line->getPosition(0).z, object("Muzzle")->position().z, 0.2f);
  // The ground's top is at y 0 and the dummy has radius 0.1, so its centre should end near 0.1.
  EXPECT_LT(line->getPosition(count - 1).y, 0.4f);
  const float reach = line->getPosition(count - 1).z;
  EXPECT_GT(reach, 2);

  frames(30);
  EXPECT_EQ(line->positionCount(), count) << "kept until the next contact";

  // A turn relaunches: the recording starts over, the old line stays until that flight lands.
  object("Launcher")->setLocalEulerAngles({-60, 0, 0});
  frames(2);
  EXPECT_TRUE(mp->startFollowingDummy);
  // Two frames after the turn just a few points can have been recorded, which proves that the path
  // was cleared and not continued.
  EXPECT_LT(mp->dummyPath.size(), 3u);
  EXPECT_EQ(line->positionCount(), count);
  for (int i = 0; i < 300 && mp->startFollowingDummy; ++i) frames(1);
  ASSERT_FALSE(mp->startFollowingDummy);
  // The steeper launch must land at another distance, so an equal z would mean that the old line
  // was still there.
  EXPECT_NE(line->getPosition(line->positionCount() - 1).z, reach);
}

}  // namespace
