// Queries: sphere casts that start inside the caster, overlap spheres, raycasts.
#include "physics_fixture.h"

namespace test {
using namespace engine;

using QueriesTest = PhysicsTest;

TEST_F(QueriesTest, SphereCastDownFromInsideAUnitReportsWhatLiesBelowNotTheUnit) {
  box("Ground", {0, -3, 0}, {10, 1, 10});
  box("Tile", {0, -1, 0}, {2, 0.2f, 2}, true);
  SceneObject* unit = box("Unit", {0, 0.5f, 0}, {1, 1, 1});
  body(unit, 1, true);
  SceneObject* detector = box("Detector", {0, 1, 0}, {1.2f, 1.2f, 1.2f}, false, unit);

  struct Case {
    QueryTriggers triggers;
    float maxDistance;
    const char* hitName;  // null: nothing
    float distance;
  } cases[] = {
      {QueryTriggers::Include, kInfinity, "Tile", 0.9f},   // trigger volumes count
      {QueryTriggers::Ignore, kInfinity, "Ground", 2.5f},  // down to the ground's top at -2.5
      {QueryTriggers::Include, 0.5f, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitName ? c.hitName : "nothing");
    RaycastHit hit;
    bool found =
        sphereCast(detector->position(), 1, -detector->up(), hit, c.maxDistance, c.triggers);
    ASSERT_EQ(found, c.hitName != nullptr);
    if (!found) continue;
    EXPECT_EQ(hit.object->name(), c.hitName);
    EXPECT_EQ(hit.rigidBodyObject.get(), nullptr);
    EXPECT_NEAR(hit.distance, c.distance, 0.01f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
  }
  // A plain ray from inside the unit does not stop at the unit's own box from within either.
  RaycastHit hit;
  ASSERT_TRUE(raycast(detector->position(), {0, -1, 0}, 10, hit, QueryTriggers::Ignore));
  EXPECT_EQ(hit.object->name(), "Ground");
}

TEST_F(QueriesTest, SphereCastLeavesOutOnlyWhatItsSphereTouchesWhereItStarts) {
  // A sphere of radius 1 at y = 3 cast down; its bottom is at y = 2.
  struct Case {
    const char* what;
    float firstTop;   // the top of a box under the start (its bottom at 1)
    const char* hit;  // the name expected
    float distance;
  } cases[] = {
      {"shallow overlap", 2.4f, "Floor", 2.0f},  // the centre outside the box, the sphere in it
      {"touching", 2.0f, "Floor", 2.0f},
      {"a hair below", 1.995f, "First", 0.005f},  // not touching: the nearest hit
      {"clear below", 1.5f, "First", 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    box("Floor", {0, -0.5f, 0}, {10, 1, 10});  // top at 0
    float h = c.firstTop - 1;
    box("First", {0, 1 + h / 2, 0}, {1.5f, h, 1.5f}, true);
    frames(1);
    RaycastHit hit;
    ASSERT_TRUE(sphereCast({0, 3, 0}, 1, {0, -1, 0}, hit));
    EXPECT_EQ(hit.object->name(), c.hit);
    EXPECT_NEAR(hit.distance, c.distance, 2e-3f);
  }

  // A body's child that the sphere starts in is left out, its other child below is not.
  SceneObject* crate = scene().createObject("Crate");
  crate->setPosition({20, 0, 0});
  body(crate, 1, true);
  box("Upper", {20, 2.2f, 0}, {1.5f, 0.4f, 1.5f}, false, crate);
  box("Lower", {20, 0.5f, 0}, {1.5f, 0.4f, 1.5f}, false, crate);
  frames(1);
  RaycastHit hit;
  ASSERT_TRUE(sphereCast({20, 3, 0}, 1, {0, -1, 0}, hit));
  EXPECT_EQ(hit.object->name(), "Lower");
  EXPECT_EQ(hit.rigidBodyObject.get(), crate);
  EXPECT_NEAR(hit.distance, 3 - 0.7f - 1, 2e-3f);
}

TEST_F(QueriesTest, SphereCastPassesThroughTheCollidersOfTheObjectItIsToldToIgnore) {
  box("Floor", {0, -0.5f, 0}, {10, 1, 10});                            // top at 0
  SceneObject* caster = box("Caster", {0, 1, 0}, {1, 0.2f, 1}, true);  // clear below the start
  SceneObject* crate = scene().createObject("Crate");
  crate->setPosition({5, 0, 0});
  body(crate, 1, true);
  SceneObject* lid = box("Lid", {5, 1, 0}, {1, 0.2f, 1}, false, crate);
  box("Base", {5, 0.3f, 0}, {1, 0.2f, 1}, false, crate);
  frames(1);
  struct Case {
    Vec3 from;
    const SceneObject* ignore;
    const char* hit;
  } cases[] = {
      {{0, 3, 0}, nullptr, "Caster"}, {{0, 3, 0}, caster, "Floor"}, {{5, 3, 0}, nullptr, "Lid"},
      {{5, 3, 0}, lid, "Base"},   // one child of a body left out, its other child not
      {{5, 3, 0}, crate, "Lid"},  // only the colliders on the object itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hit) + (c.ignore ? " past " + c.ignore->name() : ""));
    RaycastHit hit;
    ASSERT_TRUE(sphereCast(c.from, 0.4f, {0, -1, 0}, hit, kInfinity, QueryTriggers::Include,
                           nullptr, c.ignore));
    EXPECT_EQ(hit.object->name(), c.hit);
  }
}

TEST_F(QueriesTest, ACollidersPlaceFollowsEveryAncestorMovedWithoutPhysicsOfItsOwn) {
  SceneObject* top = scene().createObject("Top");
  SceneObject* middle = scene().createObject("Middle", top);
  SceneObject* unrelated = scene().createObject("Unrelated");
  SceneObject* wall = box("Wall", {0, 0, 3}, {1, 1, 1}, false, middle);
  RaycastHit hit;
  ASSERT_TRUE(raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
  struct Case {
    SceneObject* moved;
    Vec3 to;
    float distance;  // to the wall's near face along +z
  } cases[] = {
      {unrelated, {0, 0, 50}, 2.5f},  {middle, {0, 0, 2}, 4.5f}, {top, {0, 0, -1}, 3.5f},
      {wall, {0, 0, 2}, 2.5f},  // its own place, under the moved ancestors: z 3 in the world
      {unrelated, {0, 0, -50}, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved->name());
    c.moved->setLocalPosition(c.to);
    ASSERT_TRUE(raycast({0, 0, -10}, {0, 0, 1}, 100, hit));  // no frame in between
    EXPECT_EQ(hit.object.get(), wall);
    EXPECT_NEAR(hit.distance, 10 + c.distance, 1e-3f);
    frames(1);
    ASSERT_TRUE(raycast({0, 0, -10}, {0, 0, 1}, 100, hit));
    EXPECT_NEAR(hit.distance, 10 + c.distance, 1e-3f);
  }
}

TEST_F(QueriesTest, OverlapSphereFindsEveryColliderItTouchesWithOrWithoutTriggers) {
  box("Solid", {0, 0, 0}, {1, 1, 1});
  box("Trigger", {1, 0, 0}, {0.5f, 0.5f, 0.5f}, true);
  body(ball("Ball", {-1, 0, 0}, 0.3f));
  box("Far", {10, 0, 0}, {1, 1, 1});
  auto names = [](const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->object()->name());
    return out;
  };
  EXPECT_EQ(names(overlapSphere({0, 0, 0}, 1.2f)),
            (std::vector<std::string>{"Solid", "Trigger", "Ball"}));
  EXPECT_EQ(names(overlapSphere({0, 0, 0}, 1.2f, false)),
            (std::vector<std::string>{"Solid", "Ball"}));
  EXPECT_TRUE(overlapSphere({5, 0, 0}, 1).empty());
  EXPECT_TRUE(overlapSphere({0, 0, 0}, -1).empty());
  EXPECT_TRUE(loggedError("overlapSphere with radius -1"));
}

TEST_F(QueriesTest, RaycastNamesTheNearestColliderAndSeesTransformsWrittenThisFrame) {
  SceneObject* near = box("Near", {0, 0, 3}, {1, 1, 1}, true);
  box("Behind", {0, 0, 6}, {1, 1, 1});
  RaycastHit hit;
  ASSERT_TRUE(raycast({0, 0, 0}, {0, 0, 2}, 100, hit));  // the direction need not be unit
  EXPECT_EQ(hit.object.get(), near);
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
  ASSERT_TRUE(raycast({0, 0, 0}, {0, 0, 1}, kInfinity, hit, QueryTriggers::Ignore));
  EXPECT_EQ(hit.object->name(), "Behind");
  EXPECT_FALSE(raycast({0, 0, 0}, {0, 0, 1}, 5, hit, QueryTriggers::Ignore));

  near->setPosition({0, 0, 1.5f});  // no frame in between
  ASSERT_TRUE(raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
  EXPECT_NEAR(hit.distance, 1, 1e-3f);
  EXPECT_FALSE(raycast({0, 0, 0}, {0, 0, 0}, 100, hit));
}

}  // namespace test
