// Waypoint movers on small inline scenes with real trigger volumes: the step towards the
// waypoint, arrivals (current waypoint only), looping and stopping routes, the stop shared by the
// movers of a level and cleared by the next load, turning, and routes without a waypoint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "game/props/waypoint_controller.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;
using game::WaypointController;
using States = WaypointController::MovementStates;

// A waypoint object: a trigger cube of side 0.4 at a position, turned about y.
std::string waypoint(const std::string& id, Vec3 p, float yaw = 0) {
  return R"({"name": ")" + id + R"(", "id": ")" + id + R"(", "position": [)" + std::to_string(p.x) +
         "," + std::to_string(p.y) + "," + std::to_string(p.z) + R"(], "rotation": [0, )" +
         std::to_string(yaw) +
         R"(, 0], "components": [{"type": "BoxCollider", "isTrigger": true,
            "size": [0.4, 0.4, 0.4]}]})";
}

// A prop with a small kinematic box and a mover over `route` (waypoint ids).
std::string mover(const std::string& name, Vec3 p, float speed, const std::string& route,
                  const std::string& extra = "") {
  return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(p.x) + "," +
         std::to_string(p.y) + "," + std::to_string(p.z) + R"(], "components": [
           {"type": "BoxCollider", "size": [0.2, 0.2, 0.2]},
           {"type": "RigidBody", "isKinematic": true},
           {"type": "WaypointController", "movementSpeed": )" +
         std::to_string(speed) + R"(, "allWayPoints": [)" + route + "]" + extra + "}]}";
}

class Waypoints : public test::EngineTest {
 protected:
  bool build(const std::vector<std::string>& objects) {
    std::string json = R"({"objects": [)";
    for (size_t i = 0; i < objects.size(); ++i) json += (i ? "," : "") + objects[i];
    return load(json + "]}");
  }
  WaypointController* moverOf(std::string_view name) {
    engine::SceneObject* o = object(name);
    return o ? o->getComponent<WaypointController>() : nullptr;
  }
  // The waypoint indices the mover made current, in order, over `n` frames (repeats dropped).
  std::vector<int> visits(std::string_view name, int n) {
    std::vector<int> seen;
    for (int i = 0; i < n; ++i) {
      frames(1);
      const int at = moverOf(name)->currentIndex();
      if (seen.empty() || seen.back() != at) seen.push_back(at);
    }
    return seen;
  }
};

TEST_F(Waypoints, OneFrameLandsOnANearWaypointAndStepsSpeedTimesFrameTowardsAFarOne) {
  frameTime = 0.1f;
  struct Case {
    float speed, distance, after;
  };
  // Waypoint at +distance on x, far from any trigger so no arrival interferes.
  const Case cases[] = {{10, 0.5f, 0.5f}, {10, 2, 1}, {10, 1, 1}, {-10, 2, -1}, {0, 2, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " distance " << c.distance);
    const std::string id = "w" + std::to_string(n), name = "p" + std::to_string(n);
    const float z = 10.f * float(n++);
    ASSERT_TRUE(build({waypoint(id, {c.distance, 0, z}),
                       R"({"name": ")" + name + R"(", "position": [0, 0, )" + std::to_string(z) +
                           R"(], "components": [{"type": "WaypointController", "movementSpeed": )" +
                           std::to_string(c.speed) + R"(, "allWayPoints": [")" + id + R"("]}]})"}));
    frames(1);
    const Vec3 p = object(name)->position();
    EXPECT_FLOAT_EQ(p.x, c.after);
    EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_FLOAT_EQ(p.z, z);
  }
}

TEST_F(Waypoints, PassingAWaypointThatIsNotCurrentChangesNothing) {
  // The mover heads for "far" through "near", the second waypoint of its route.
  ASSERT_TRUE(build({waypoint("far", {4, 0, 0}), waypoint("near", {2, 0, 0}),
                     mover("Prop", {0, 0, 0}, 3, R"("far", "near")")}));
  frames(50);  // 2.5 units at 3 per second: through "near", not yet at "far"
  WaypointController* m = moverOf("Prop");
  EXPECT_NEAR(object("Prop")->position().x, 2.5f, 1e-4f);
  EXPECT_EQ(m->currentIndex(), 0);
  EXPECT_EQ(m->currentTarget.get(), object("far"));
  frames(30);  // into the trigger of "far"
  EXPECT_EQ(m->currentIndex(), 1) << "the arrival at the current waypoint advances";
  EXPECT_EQ(m->currentTarget.get(), object("near"));
}

TEST_F(Waypoints, ALoopingRouteOfThreeStartsAgainFromTheFirst) {
  ASSERT_TRUE(build({waypoint("a", {0, 0, 0}), waypoint("b", {2, 0, 0}), waypoint("c", {2, 0, 2}),
                     mover("Prop", {-1, 0, 0}, 6, R"("a", "b", "c")")}));
  const std::vector<int> seen = visits("Prop", 150);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), (std::vector<int>{0, 1, 2, 0, 1}));
  EXPECT_EQ(WaypointController::movementState, States::running);
}

TEST_F(Waypoints, StopOnEndStopsEveryMoverOfTheLevelAndTheNextLoadMovesAgain) {
  // The scene as a file, so that it can be loaded again as the game loads its levels.
  const std::string scene = R"({"objects": [)" + waypoint("end", {1, 0, 0}) + "," +
                            waypoint("l0", {0, 0, 5}) + "," + waypoint("l1", {3, 0, 5}) + "," +
                            mover("Short", {0, 0, 0}, 2, R"("end")", R"(, "stopOnEnd": true)") +
                            "," + mover("Loop", {0, 0, 4}, 2, R"("l0", "l1")") + "]}";
  const std::string root = tempPath("content");
  std::filesystem::create_directories(root);
  std::ofstream(root + "/movers.json") << scene;
  engine::SceneLoader::setContentRoot(root);
  rt().setSceneList({"movers.json"});

  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(testing::Message() << "load " << load);
    ASSERT_TRUE(rt().loadSceneNow(0));
    EXPECT_EQ(WaypointController::movementState, States::running);
    frames(20);
    const Vec3 loopAt = object("Loop")->position();
    EXPECT_GT(glm::distance(loopAt, Vec3(0, 0, 4)), 0.3f) << "the looping mover moves";
    frames(40);  // the short route ends
    ASSERT_EQ(WaypointController::movementState, States::stop);
    const Vec3 stoppedAt = object("Loop")->position();
    engine::log::setDebug(true);  // a moving mover's line is a debug line
    engine::log::clear();
    frames(30);
    engine::log::setDebug(false);
    EXPECT_EQ(object("Loop")->position(), stoppedAt) << "every mover of the level stops";
    EXPECT_FALSE(logged("k")) << "stopped movers do not tick";
  }
}

TEST_F(Waypoints, TurnsTowardsTheWaypointRotationAndTakesItAtOnceWhenRateTimesFrameReachesOne) {
  frameTime = 0.1f;
  struct Case {
    float rate, expectDegrees;
  };
  const Case cases[] = {{10, 90}, {25, 90}, {5, 45}, {0, 0}, {-3, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    const std::string id = "w" + std::to_string(n), name = "p" + std::to_string(n);
    const float z = 10.f * float(n++);
    ASSERT_TRUE(build({waypoint(id, {5, 0, z}, 90),
                       R"({"name": ")" + name + R"(", "position": [0, 0, )" + std::to_string(z) +
                           R"(], "components": [{"type": "WaypointController", "rotationSpeed": )" +
                           std::to_string(c.rate) + R"(, "allWayPoints": [")" + id + R"("]}]})"}));
    frames(1);
    const engine::Quat want = engine::quatFromEuler({0, c.expectDegrees, 0});
    const engine::Quat got = object(name)->rotation();
    EXPECT_NEAR(std::abs(glm::dot(got, want)), 1.f, 1e-6f);
    if (c.rate * frameTime >= 1) {
      EXPECT_EQ(got, object(id)->rotation()) << "taken exactly";
    }
  }
}

TEST_F(Waypoints, AnEmptyRouteOrAStartOutsideItStaysIdle) {
  struct Case {
    const char* route;
    int start;
  };
  const Case cases[] = {{"", 0}, {R"("w")", 1}, {R"("w")", -1}, {R"("w", "w")", 2}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.route << "] from " << c.start);
    const std::string name = "p" + std::to_string(n);
    const Vec3 at{-2, 0, float(3 * n++)};
    ASSERT_TRUE(
        build({waypoint("w", {1, 0, at.z}),
               mover(name, at, 5, c.route,
                     R"(, "rotationSpeed": 50, "currentPoint": )" + std::to_string(c.start))}));
    frames(10);
    EXPECT_EQ(object(name)->position(), at);
    EXPECT_FALSE(moverOf(name)->currentTarget);
  }
}

}  // namespace
