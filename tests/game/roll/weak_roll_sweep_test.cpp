// A sweep of weak rolls over every roll level of the real content: bottles of the weakest kinds
// are made where a roll start makes them (the zone's middle and edges), a few seconds apart as a
// player rolls them, and watched for half a minute of game time after the last, the time in
// which a wedged bottle used to climb a rail and fall out. Counted: bottles that leave the
// track (past the rails' outer faces, below the landing, behind the back wall) and carried jars,
// still standing, that run out of the lane.
//
// CI runs one attempt per level. ROLLMERGE_ROLL_SWEEP=N runs N attempts per level (5 rolls
// each) and prints a line per level; ROLLMERGE_ROLL_SWEEP_LEVELS=7,8,10 limits it to those
// level files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "game/board/player_references.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/props/waypoint_controller.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;

constexpr float kRailOuter = 1.84f;  // the rails' outer faces
constexpr float kLane = 0.9f;        // a carried jar's route stays within |x| of this
constexpr int kRollsPerAttempt = 5;
constexpr float kRollGap = 6.f;      // game seconds between rolls: the camera's way back and a drag
constexpr float kWatchAfter = 30.f;  // game seconds after the last roll

struct SweepCount {
  int rolls = 0;
  int exits = 0;
  int jarsPastLane = 0;  // attempts in which a standing carried jar left the lane
  std::string firstExit;
  std::string firstJar;
};

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class WeakRollSweep : public test::GameTest {
 protected:
  void startLevel(int index) {
    restart({{"Manual", 1}, {"Level", index}});
    ASSERT_TRUE(click("PlayButton"));
    frames(1);
  }
  bool rollsAt(float x, float z, float height) {
    engine::RaycastHit hit;
    return engine::sphereCast({x, 2.f + height, z}, game::RayCastHitDetection::kCastRadius,
                              {0, -1, 0}, hit) &&
           hit.collider && hit.collider->object()->compareTag("Roll");
  }
  // The zone's middle and its farthest reach on either side, ahead and behind, where a held
  // unit floats (2 above the ground) and its bottle is made 0.5 higher.
  std::vector<Vec3> dropPoints() {
    const engine::TemplateRef* unit = game::unitTemplateOfKind(1);
    auto* det =
        unit ? unit->get()->getComponentInChildren<game::RayCastHitDetection>(true) : nullptr;
    const float height = det ? det->object()->localPosition().y : 0;
    engine::SceneObject* spot = engine::findWithTag("Roll");
    if (!spot) return {};
    const Vec3 mid = spot->getComponent<engine::Collider>()->bounds().center();
    std::vector<Vec3> out = {{mid.x, 2.5f, mid.z}};
    for (Vec3 dir : {Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 0, 1)}) {
      float d = 0;
      while (d < 3 && rollsAt(mid.x + dir.x * (d + 0.01f), mid.z + dir.z * (d + 0.01f), height))
        d += 0.01f;
      out.push_back({mid.x + dir.x * d, 2.5f, mid.z + dir.z * d});
    }
    return out;
  }
  engine::SceneObject* make(int kind, const Vec3& at) {
    const engine::TemplateRef* unit = game::unitTemplateOfKind(kind);
    if (!unit) return nullptr;
    const engine::TemplateRef& bottle =
        unit->get()->getComponent<game::PlayerReferences>()->rollableBotle;
    return engine::instantiate(bottle, at, bottle.get()->rotation());
  }

  // One attempt at level `index`: five weak rolls, `seed` choosing kinds, drop points and the
  // moment of the first roll (so that the carried jars stand elsewhere each time).
  void attempt(int index, int seed, SweepCount& count) {
    startLevel(index);
    const std::vector<Vec3> points = dropPoints();
    ASSERT_FALSE(points.empty());
    engine::SceneObject* landing = findAny("Landing");
    engine::SceneObject* back = findAny("BackWall");
    ASSERT_TRUE(landing && back) << "a track with its landing and back wall";
    const float below = landing->position().y - 1.5f;
    const float behind = back->position().z + 1.f;
    // A carried jar placed outside the lane by the level (a slow gate coming in from the side)
    // is held to where it started.
    std::vector<std::pair<engine::Ref<engine::SceneObject>, float>> carried;
    for (auto* m : engine::findObjectsOfType<game::WaypointController>())
      carried.emplace_back(m->object(), std::max(kLane, std::abs(m->object()->position().x)));

    simulate(0.7f * float(seed % 5));
    std::vector<engine::Ref<engine::SceneObject>> bottles;
    std::vector<bool> out;
    bool pastLane = false;
    const int kinds[] = {1, 1, 2, 3};
    const float t0 = rt().time();
    const float end = (kRollsPerAttempt - 1) * kRollGap + kWatchAfter;
    for (float t = 0; t < end; t = rt().time() - t0) {
      if (int(bottles.size()) < kRollsPerAttempt && t >= float(bottles.size()) * kRollGap) {
        const size_t n = bottles.size();
        const int kind = kinds[(size_t(seed) + n) % std::size(kinds)];
        const Vec3 at = points[(size_t(seed) * 3 + n) % points.size()];
        bottles.emplace_back(make(kind, at));
        out.push_back(false);
        ++count.rolls;
      }
      frames(1);
      for (size_t i = 0; i < bottles.size(); ++i) {
        if (out[i] || !bottles[i]) continue;
        const Vec3 p = bottles[i]->position();
        if (std::abs(p.x) > kRailOuter || p.y < below || p.z > behind) {
          out[i] = true;
          ++count.exits;
          if (count.firstExit.empty()) {
            std::ostringstream s;
            s << "level " << index + 1 << " attempt " << seed << " roll " << i << " at t "
              << t - float(i) * kRollGap << " s, (" << p.x << ", " << p.y << ", " << p.z << ")";
            count.firstExit = s.str();
          }
        }
      }
      for (const auto& [jar, lane] : carried)
        if (jar && jar->compareTag("Bottle") && std::abs(jar->position().x) > lane + 1e-3f) {
          if (!pastLane && count.firstJar.empty()) {
            std::ostringstream s;
            s << "level " << index + 1 << " attempt " << seed << " " << jar->name() << " at x "
              << jar->position().x << ", t " << t << " s";
            count.firstJar = s.str();
          }
          pastLane = true;
        }
    }
    if (pastLane) ++count.jarsPastLane;
  }

  std::vector<int> levelsToSweep() {
    const std::vector<std::string> list = test::levelList();
    std::set<std::string> only;
    if (const char* v = std::getenv("ROLLMERGE_ROLL_SWEEP_LEVELS")) {
      std::stringstream s(v);
      for (std::string n; std::getline(s, n, ',');) only.insert("levels/level" + n);
    }
    std::vector<int> out;
    for (int i : test::rollLevelIndices())
      if (only.empty() || only.count(list[size_t(i)])) out.push_back(i);
    return out;
  }
};

TEST_F(WeakRollSweep, WeakBottlesStayOnTheTrackAndCarriedJarsInTheirLane) {
  const int attempts = std::max(1, envInt("ROLLMERGE_ROLL_SWEEP", 1));
  const bool report = std::getenv("ROLLMERGE_ROLL_SWEEP") != nullptr;
  const std::vector<std::string> list = test::levelList();
  SweepCount total;
  for (int index : levelsToSweep()) {
    SweepCount level;
    for (int seed = 0; seed < attempts; ++seed) {
      attempt(index, seed, level);
      if (HasFatalFailure()) return;
    }
    if (report)
      std::printf(
          "%s (screen %d): %d rolls, %d exits, %d of %d attempts with a jar past |x| %.1f\n",
          list[size_t(index)].c_str(), index + 1, level.rolls, level.exits, level.jarsPastLane,
          attempts, kLane);
    total.rolls += level.rolls;
    total.exits += level.exits;
    total.jarsPastLane += level.jarsPastLane;
    if (total.firstExit.empty()) total.firstExit = level.firstExit;
    if (total.firstJar.empty()) total.firstJar = level.firstJar;
  }
  if (report)
    std::printf("total: %d rolls, %d exits, %d attempts with a jar past the lane\n", total.rolls,
                total.exits, total.jarsPastLane);
  EXPECT_EQ(total.exits, 0) << "first: " << total.firstExit;
  EXPECT_EQ(total.jarsPastLane, 0) << "first: " << total.firstJar;
}

}  // namespace
