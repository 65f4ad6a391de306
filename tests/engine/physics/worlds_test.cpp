// Worlds: one per scene, stepped automatically or by hand, moving objects between them, and
// handles that know when their world is gone.
#include "physics_fixture.h"

namespace test {
using namespace engine;

using WorldsTest = PhysicsTest;

TEST_F(WorldsTest, ASecondWorldSteppedByHandWhileAutomaticSteppingIsOffLeavesTheFirstStill) {
  SceneObject* still = ball("Still", {0, 5, 0}, 0.5f);
  body(still);
  SceneObject* obstacle = box("Ground", {0, -0.5f, 0}, {20, 1, 20});
  SceneObject* shot = ball("Shot", {0, 1, 0}, 0.25f);
  body(shot);
  frames(1);
  EXPECT_LT(still->position().y, 5);  // the first scene's world steps by itself
  still->setPosition({0, 5, 0});
  still->getComponent<RigidBody>()->setVelocity(Vec3(0));

  setAutoSimulation(false);
  EXPECT_FALSE(autoSimulation());
  Scene& prediction = rt().createScene("Prediction");
  PhysicsWorld& hidden = worldOf(prediction);
  EXPECT_FALSE(hidden.autoStep());
  PhysicsWorldHandle handle = hidden.handle();
  EXPECT_TRUE(handle.isValid());
  EXPECT_NE(handle, worldOf(scene()).handle());

  // Copies of the obstacle and the projectile go into the hidden scene; the originals leave.
  scene().moveObjectTo(instantiate(*obstacle, obstacle->position(), kIdentity), prediction);
  destroy(obstacle);
  SceneObject* dummy = instantiate(*shot, {0, 1, 0}, kIdentity);
  scene().moveObjectTo(dummy, prediction);
  destroy(shot);
  dummy->getComponent<RigidBody>()->addForce({2, 0, 0}, ForceMode::Impulse);
  std::vector<float> heights;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(handle.step(Runtime::kFixedDeltaTime));
    heights.push_back(dummy->position().y);
  }
  EXPECT_NEAR(heights[9], 1 - 9.81f * 0.0004f * 55, 1e-3f);  // free flight: 10 steps of 0.02 s
  EXPECT_NEAR(heights.back(), 0.25f, 0.02f);                 // then on the hidden world's ground
  EXPECT_GT(dummy->position().x, 1);

  Vec3 predicted = dummy->position();
  frames(30);
  EXPECT_EQ(still->position(), Vec3(0, 5, 0));  // nothing stepped the first world
  EXPECT_EQ(dummy->position(), predicted);
  ASSERT_TRUE(worldOf(scene()).handle().step(Runtime::kFixedDeltaTime));  // by hand it moves
  EXPECT_LT(still->position().y, 5);

  hidden.step(0);
  EXPECT_TRUE(loggedError("needs a positive time"));
  rt().unloadScene(prediction);
  EXPECT_FALSE(handle.isValid());
  EXPECT_FALSE(handle.step(Runtime::kFixedDeltaTime));
}

TEST_F(WorldsTest, AMovingBodyKeepsItsVelocityWhenMovedToAnotherScene) {
  SceneObject* o = ball("Ball", {0, 0, 0}, 0.5f);
  RigidBody* rb = body(o);
  rb->setUseGravity(false);
  rb->setVelocity({3, 0, 0});
  frames(1);
  Scene& other = rt().createScene("Other");
  scene().moveObjectTo(o, other);
  EXPECT_NEAR(rb->velocity().x, 3, 1e-5f);
  worldOf(other).step(0.5f);
  EXPECT_NEAR(o->position().x, 3 * 0.52f, 1e-3f);
  frames(5);  // an extra scene's world is stepped by hand only
  EXPECT_NEAR(o->position().x, 3 * 0.52f, 1e-3f);
  RaycastHit hit;
  EXPECT_FALSE(raycast({o->position().x, 5, 0}, {0, -1, 0}, 10, hit));  // gone from the first
  EXPECT_TRUE(
      raycast({o->position().x, 5, 0}, {0, -1, 0}, 10, hit, QueryTriggers::Include, &other));
}

TEST_F(WorldsTest, AHandlerThatUnloadsItsOwnWorldsSceneEndsTheDeliverySafely) {
  class Unloader : public Component {
    ENGINE_COMPONENT(Unloader)
   public:
    Scene* target = nullptr;
    int calls = 0;
    void contactBegins(const Collision&) override {
      ++calls;
      Runtime::current().unloadScene(*target);
    }
  };
  Scene& extra = rt().createScene("Extra");
  SceneObject* ground = extra.createObject("Ground");
  ground->setPosition({0, -0.5f, 0});
  ground->addComponent<BoxCollider>()->setSize({10, 1, 10});
  SceneObject* a = extra.createObject("A");
  a->addComponent<SphereCollider>();
  a->addComponent<RigidBody>();
  auto* u = a->addComponent<Unloader>();
  u->target = &extra;
  ground->addComponent<Unloader>()->target = &extra;
  PhysicsWorldHandle h = worldOf(extra).handle();
  frames(1);  // starts the components
  for (int i = 0; i < 20 && h.isValid(); ++i) h.step(Runtime::kFixedDeltaTime);
  EXPECT_FALSE(h.isValid());
  EXPECT_EQ(rt().scenes().size(), 1u);
}

}  // namespace test
