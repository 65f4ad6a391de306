// Rigid bodies: forces and their modes, the explosion force, kinematic switching, compound
// bodies, convex hulls, and the scene and the world agreeing.
#include <cmath>

#include "engine/content/loader.h"
#include "physics_fixture.h"

namespace test {
using namespace engine;

using BodiesTest = PhysicsTest;

namespace {
// Adds the same push to its body in every physics tick.
class Pusher : public Component {
  ENGINE_COMPONENT(Pusher)
 public:
  Vec3 force{0};
  Vec3 torque{0};
  ForceMode mode = ForceMode::Force;
  void physicsTick() override {
    // Needs a RigidBody on the same object whenever force or torque is non-zero.
    auto* rb = getComponent<RigidBody>();
    if (force != Vec3(0)) rb->addForce(force, mode);
    if (torque != Vec3(0)) rb->addTorque(torque, mode);
  }
};
}  // namespace

// A continuous push F acting over one step of length dt must change the velocity as much as an
// instant push of F * dt given in that step. Two bodies receive the two forms side by side and are
// compared.
TEST_F(BodiesTest, ContinuousForceChangesVelocityPerStepAsMuchAsItsImpulseEquivalent) {
  const float dt = Runtime::kFixedDeltaTime;
  struct Case {
    ForceMode continuous;
    ForceMode instant;
    bool torque;
  } cases[] = {
      {ForceMode::Force, ForceMode::Impulse, false},
      {ForceMode::Acceleration, ForceMode::VelocityChange, false},
      {ForceMode::Force, ForceMode::Impulse, true},
  };
  for (const Case& c : cases) {
    // Packs the case into one number for failure output: the mode's value times ten, plus 1 for
    // torque.
    SCOPED_TRACE(int(c.continuous) * 10 + c.torque);
    // Each case gets a fresh world, so bodies of the previous case cannot interfere. Tearing down
    // first keeps the calls paired with the SetUp and TearDown that the test framework makes
    // around the test.
    TearDown();
    SetUp();
    auto make = [&](const char* name, float x, ForceMode mode, float scale) {
      SceneObject* o = box(name, {x, 0, 0}, {1, 1, 1});
      RigidBody* rb = body(o, 2);
      // Gravity and angular drag are turned off so that the pusher's force or torque is what
      // shapes the result.
      rb->setUseGravity(false);
      rb->setAngularDrag(0);
      auto* p = o->addComponent<Pusher>();
      p->mode = mode;
      (c.torque ? p->torque : p->force) = Vec3(0, 3, 4) * scale;
      return rb;
    };
    RigidBody* a = make("Continuous", -5, c.continuous, 1);
    // Scaling by dt turns the push per second into the push for one step.
    RigidBody* b = make("Instant", 5, c.instant, dt);
    frames(10);
    Vec3 va = c.torque ? a->angularVelocity() : a->velocity();
    Vec3 vb = c.torque ? b->angularVelocity() : b->velocity();
    // Without this check, two bodies that never moved would agree and pass.
    EXPECT_GT(glm::length(va), 0.1f);
    EXPECT_NEAR(va.y, vb.y, 1e-5f);
    EXPECT_NEAR(va.z, vb.z, 1e-5f);
    if (!c.torque) {  // 10 steps of 5 units of push per second, on 2 kg unless mass-free
      // The push (0, 3, 4) has length 5, so ten steps give 50 * dt; in Force mode the 2 kg halve
      // that to 25 * dt.
      float expected = 10 * 5 * dt / (c.continuous == ForceMode::Force ? 2.f : 1.f);
      EXPECT_NEAR(glm::length(va), expected, 1e-4f);
    }
  }
}

TEST_F(BodiesTest, ExplosionFallsOffLinearlyToTheRadiusAndLeavesKinematicBodiesAlone) {
  // A ball of radius 0.5 and 2 kg whose nearest surface point is `gap` from the centre (origin);
  // an impulse of 10 with radius 4 gives it 5 units/s at full strength.
  struct Case {
    const char* name;
    // May be negative: at -0.5 the ball's centre sits exactly on the explosion centre.
    float gap;
    bool kinematic;
    // In the last case the two centres coincide, so there is no sideways direction and the lift
    // alone sends the ball straight up.
    float upwards;
    // Velocity at once after the push: 5 * (1 - gap / 4), with nothing left from the radius on. A
    // gap of 2 gives 2.5 and a gap of 4 gives 0.
    Vec3 expected;
  } cases[] = {
      {"next to the centre", 0.0001f, false, 0, {5, 0, 0}},
      {"half the radius", 2, false, 0, {2.5f, 0, 0}},
      {"at the radius", 4, false, 0, {0, 0, 0}},
      {"beyond the radius", 5, false, 0, {0, 0, 0}},
      {"kinematic", 0.0001f, true, 0, {0, 0, 0}},
      {"centre inside, lifted", -0.5f, false, 1, {0, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Adding the radius to the gap puts the nearest surface point, not the centre, at x = gap.
    SceneObject* o = ball("Jar", {c.gap + 0.5f, 0, 0}, 0.5f);
    RigidBody* rb = body(o, 2, c.kinematic);
    rb->setUseGravity(false);
    rb->addExplosionForce(10, Vec3(0), 4, c.upwards, ForceMode::Impulse);
    if (c.kinematic) rb->setKinematic(false);  // would show a stored push
    // Read before any frame runs, since an impulse changes the velocity immediately.
    Vec3 v = rb->velocity();
    EXPECT_NEAR(v.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-3f);
    EXPECT_NEAR(v.z, 0, 1e-4f);
    frames(1);
    if (c.kinematic) {
      // The body is dynamic by now and has no gravity, so a push kept from its kinematic time
      // would have moved it in this frame.
      EXPECT_FLOAT_EQ(o->position().x, c.gap + 0.5f);
    }
  }
}

TEST_F(BodiesTest, KinematicToDynamicAndBackInFlight) {
  // The top face lies at y = -0.5 + 0.5 = 0, so a unit crate rests with its centre at 0.5.
  box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* o = box("Crate", {0, 10, 0}, {1, 1, 1});
  RigidBody* rb = body(o);
  Recorder* rec = recorder(o);
  simulate(0.5f);
  float y0 = o->position().y;
  EXPECT_LT(y0, 9);

  rb->setKinematic(true);
  // The switch drops the falling speed at once, so the later fall starts from rest.
  EXPECT_EQ(rb->velocity(), Vec3(0));
  simulate(0.5f);
  EXPECT_FLOAT_EQ(o->position().y, y0);  // held where it was

  rb->setKinematic(false);  // falls again: gravity is back
  simulate(0.3f);
  EXPECT_LT(rb->velocity().y, -2);
  EXPECT_LT(o->position().y, y0 - 0.3f);
  simulate(3);
  EXPECT_NEAR(o->position().y, 0.5f, 0.02f);
  // Neither switch in the air caused an event; the landing is the only change. Stays are not part
  // of changes().
  EXPECT_EQ(rec->changes(), std::vector<std::string>{"contactBegins Ground"});
}

TEST_F(BodiesTest, ChildCollidersMakeOneCompoundBodyWithTheNearestRigidBodyAbove) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Ground", "position": [0, -0.5, 0],
     "components": [{"type": "BoxCollider", "size": [20, 1, 20]}]},
    {"name": "Bottle", "position": [0, 3, 0],
     "components": [{"type": "RigidBody", "mass": 3}],
     "children": [
       {"name": "Left", "position": [-1, 0, 0],
        "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
       {"name": "Right", "position": [1, 0, 0],
        "components": [{"type": "SphereCollider", "radius": 0.5}]},
       {"name": "Loose", "position": [0, 2, 0],
        "components": [{"type": "RigidBody"}, {"type": "SphereCollider", "radius": 0.25}]}
     ]}
  ]})"));
  SceneObject* bottle = object("Bottle");
  SceneObject* left = object("Left");
  SceneObject* right = object("Right");
  SceneObject* loose = object("Loose");
  auto* rb = bottle->getComponent<RigidBody>();
  EXPECT_EQ(left->getComponent<Collider>()->attachedRigidBody(), rb);
  EXPECT_EQ(right->getComponent<Collider>()->attachedRigidBody(), rb);
  // Loose carries a RigidBody of its own, which is nearer than the bottle's, so its sphere is not
  // part of the bottle's compound.
  EXPECT_EQ(loose->getComponent<Collider>()->attachedRigidBody(), loose->getComponent<RigidBody>());
  // Centre of mass between the parts (the box holds more volume), on the bottle's axis.
  Vec3 com = rb->worldCenterOfMass();
  // By volume the box counts 1 and the sphere about 0.52, which puts x near (0.52 - 1) / 1.52 =
  // -0.31.
  EXPECT_LT(com.x, 0);
  EXPECT_GT(com.x, -1);
  EXPECT_NEAR(com.y, 3, 1e-4f);

  simulate(3);
  // Both parts rest on the ground, moved as one; the children follow their body.
  EXPECT_NEAR(left->position().y, 0.5f, 0.03f);
  // The box's half height and the sphere's radius are both 0.5, so the two sides touch down
  // together and the bottle stays level.
  EXPECT_NEAR(right->position().y, 0.5f, 0.03f);
  EXPECT_NEAR(right->position().x - left->position().x, 2, 1e-3f);
  EXPECT_NEAR(bottle->position().y, 0.5f, 0.03f);

  RaycastHit hit;
  ASSERT_TRUE(raycast({-1, 5, 0}, {0, -1, 0}, 10, hit));
  EXPECT_EQ(hit.collider.get(), left->getComponent<Collider>());
  EXPECT_EQ(hit.object.get(), left);
  // The hit names two objects: `object` holds the collider, `rigidBodyObject` holds the body that
  // the collider belongs to.
  EXPECT_EQ(hit.rigidBodyObject.get(), bottle);
  EXPECT_NEAR(hit.point.y, 1, 0.03f);
  // Loose fell on its own and may have shifted, so the ray is aimed at its present x.
  ASSERT_TRUE(raycast({loose->position().x, 10, 0}, {0, -1, 0}, 20, hit));
  EXPECT_EQ(hit.rigidBodyObject.get(), loose);
}

TEST_F(BodiesTest, ConvexHullFromVerticesRestsOnItsLowestPointAndCanChangeAtRunTime) {
  box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  // A jar-like hull: three rings of 16 points, the bottom ring at local y = 0.
  std::vector<Vec3> jar;
  for (float y : {0.f, 0.6f, 1.f})
    for (int i = 0; i < 16; ++i) {
      // The 16 points are 22.5 degrees apart. Comparing y with 0.6f exactly works because y takes
      // its value from the same literal; only that ring gets the wider radius of 0.4.
      float a = float(i) * 6.2831853f / 16, r = y == 0.6f ? 0.4f : 0.25f;
      jar.push_back({r * std::cos(a), y, r * std::sin(a)});
    }
  SceneObject* o = scene().createObject("Jar");
  o->setPosition({0, 2, 0});
  auto* mesh = o->addComponent<MeshCollider>();
  mesh->setConvexVertices(jar);
  body(o);
  simulate(2);
  // The hull's lowest points are at local y = 0, so the object's origin, not its middle, comes to
  // rest at ground level.
  EXPECT_NEAR(o->position().y, 0, 0.02f);  // the hull margin is small
  // Point 4 of the wide ring stands at 90 degrees, at local (0, 0.6, 0.4), and is the nearest one
  // to the query.
  EXPECT_NEAR(mesh->closestPoint({0, 0.6f, 3}).z, 0.4f, 0.02f);
  EXPECT_EQ(mesh->closestPoint({0, 0.5f, 0}), Vec3(0, 0.5f, 0));  // inside

  // A bigger hull at run time: the jar stands taller.
  for (Vec3& v : jar) v *= 2;
  mesh->setConvexVertices(jar);
  RaycastHit hit;
  // No frame has run since the change, so the ray must already meet the new hull. Its flat top is
  // at local y = 2 after the doubling.
  ASSERT_TRUE(raycast({0, 5, 0}, {0, -1, 0}, 10, hit));
  EXPECT_NEAR(hit.point.y, o->position().y + 2, 0.02f);
}

TEST_F(BodiesTest, ClosestPointOnBoxAndSphereCollidersWithScaleAndRotation) {
  SceneObject* b = box("Box", {1, 0, 0}, {2, 2, 2});
  b->setLocalScale({2, 1, 1});
  b->setEulerAngles({0, 90, 0});  // local x now along world -z
  // Scale makes the box 4 long in local x, and the rotation turns that length along world z. With
  // its centre at (1, 1, 0) the box spans 0 to 2 in x and y, and -2 to 2 in z.
  b->getComponent<Collider>()->setCenter({0, 1, 0});
  SceneObject* s = ball("Ball", {0, 5, 0}, 0.5f);
  // A sphere stays round under uneven scale and takes the largest axis: 0.5 * 3 = 1.5.
  s->setLocalScale({1, 3, 1});
  struct Case {
    Collider* collider;
    Vec3 query, expected;
  } cases[] = {
      {b->getComponent<Collider>(), {1, 1, 10}, {1, 1, 2}},       // the long side faces +z
      {b->getComponent<Collider>(), {5, 5, 0}, {2, 2, 0}},        // a corner
      {b->getComponent<Collider>(), {1, 1.5f, 0}, {1, 1.5f, 0}},  // inside
      {s->getComponent<Collider>(), {0, 5, -9}, {0, 5, -1.5f}},   // the largest scale axis
  };
  for (const Case& c : cases) {
    Vec3 p = c.collider->closestPoint(c.query);
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
  }
}

TEST_F(BodiesTest, CopiesGetTheirOwnBodyAndDestroyedOrMovedObjectsLeaveTheWorld) {
  SceneObject* ground = box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* crate = box("Crate", {0, 5, 0}, {1, 1, 1});
  body(crate);
  simulate(0.3f);
  // Copied in mid-fall, when the source has a speed that the copy must not take over.
  SceneObject* copy = instantiate(*crate, {3, 5, 0}, kIdentity);
  EXPECT_EQ(copy->getComponent<RigidBody>()->velocity(), Vec3(0));  // a copy starts at rest
  simulate(3);
  EXPECT_NEAR(crate->position().y, 0.5f, 0.02f);
  EXPECT_NEAR(copy->position().y, 0.5f, 0.02f);
  EXPECT_NEAR(copy->position().x, 3, 0.01f);

  // A static collider follows its object when moved.
  RaycastHit hit;
  ground->setPosition({0, -3, 0});
  // Cast without a frame after the move, at a spot clear of both crates. The ground's top is now
  // at -3 + 0.5 = -2.5.
  ASSERT_TRUE(raycast({4, 5, 4}, {0, -1, 0}, 20, hit));
  EXPECT_NEAR(hit.point.y, -2.5f, 1e-3f);

  destroy(copy);
  frames(1);
  // The ray ends at y = 0, above the lowered ground, so only the copy could have been hit. The
  // destroyed copy is given a frame to go, whereas the deactivated crate below is gone from the
  // world without one.
  EXPECT_FALSE(raycast({3, 5, 0}, {0, -1, 0}, 5, hit));
  crate->setActive(false);
  EXPECT_FALSE(raycast({0, 5, 0}, {0, -1, 0}, 5, hit));
}

TEST_F(BodiesTest, BadShapesAndMassesAreLoggedByObjectAndCollideWithNothing) {
  SceneObject* flat = scene().createObject("FlatJar");
  // Three points span no volume, so no hull can be made of them.
  flat->addComponent<MeshCollider>()->setConvexVertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  SceneObject* crate = box("Crate", {5, 0, 0}, {1, 1, 1});
  RigidBody* rb = body(crate);
  rb->setMass(0);
  rb->setMass(-1);
  frames(2);
  EXPECT_TRUE(loggedError("MeshCollider on 'FlatJar': 3 vertices"));
  EXPECT_TRUE(loggedError("RigidBody on 'Crate': mass 0"));
  // A rejected mass leaves the earlier value in place.
  EXPECT_FLOAT_EQ(rb->mass(), 1);
  RaycastHit hit;
  // The ray passes through x = 0, z = 0.2, on an edge of the flat triangle and far from the crate
  // at x = 5, so a miss shows that the mesh has no shape in the world.
  EXPECT_FALSE(raycast({0, 5, 0.2f}, {0, -1, 0}, 10, hit));
  // A bad mass in loaded content is logged too, but the load itself still succeeds.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Broken", "components": [
    {"type": "RigidBody", "mass": 0}, {"type": "BoxCollider"}]}]})"));
  frames(1);
  EXPECT_TRUE(loggedError("RigidBody on 'Broken': mass 0.000000 is not a positive number"));
}

TEST_F(BodiesTest, AColliderReparentedUnderABodyJoinsItAndLeavesWithItsParent) {
  box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* crate = box("Crate", {0, 3, 0}, {1, 1, 1});
  RigidBody* rb = body(crate);
  // Kinematic at first, so the crate hangs at y = 3 until the plank has joined it.
  rb->setKinematic(true);
  SceneObject* plank = box("Plank", {2, 3, 0}, {3, 0.2f, 1});  // static for now
  frames(2);
  EXPECT_EQ(plank->getComponent<Collider>()->attachedRigidBody(), nullptr);
  plank->setParent(crate);
  // Made dynamic only after the plank has joined, so both start falling as one body.
  rb->setKinematic(false);
  simulate(2);
  EXPECT_EQ(plank->getComponent<Collider>()->attachedRigidBody(), rb);
  EXPECT_LT(plank->position().y, 2);  // it fell with the crate
  plank->setParent(nullptr);          // and stays where it was left, static again
  Vec3 left = plank->position();
  simulate(0.5f);
  // Exact equality is right here: a static collider is not moved by the simulation, so not even
  // rounding may change its position.
  EXPECT_EQ(plank->position(), left);
  EXPECT_EQ(plank->getComponent<Collider>()->attachedRigidBody(), nullptr);
}

}  // namespace test
