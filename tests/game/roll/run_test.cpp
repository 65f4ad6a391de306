// The run's physics on every level of the real content: bottles made where a roll start makes
// them (over the middle and the edges of the roll zone) reach the finish in time and stay
// between the rails, and the strongest bottle is never stopped by what it breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/board/player_references.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;
using Outcome = game::BottleRollController::Outcome;

// Inner faces of the rails; the track's bottles keep their ends inside them.
constexpr float kRailInner = 1.6f;

struct RunResult {
  float finishSeconds = -1;  // game seconds from the drop to the finish, -1 if never
  float winSeconds = -1;     // to a win of either kind (every jar broken counts too)
  float worstX = 0;          // farthest the bottle's centre strayed from the track's middle
  float lowestY = 1e9f;      // lowest the bottle's centre went before the finish
  float worstTilt = 0;       // degrees between the bottle's long axis and the track's width
  bool offTrack = false;
};

class Run : public test::GameTest {
 protected:
  // Level `index` loaded and play started; with `jars` false the level's jars are taken away.
  void startLevel(int index, bool jars) {
    restart({{"Manual", 1}, {"Level", index}});
    ASSERT_TRUE(click("PlayButton"));
    frames(1);
    // Set aside, not away: they still count, so no clearing win ends the run.
    if (!jars)
      for (engine::SceneObject* jar : engine::findAllWithTag("Bottle"))
        jar->setPosition(jar->position() + Vec3(40, 0, 0));
  }

  // Whether a held unit standing over (x, z) would start a roll: the detection's own cast, from
  // where its object sits on a held unit.
  bool rollsAt(float x, float z) {
    engine::RaycastHit hit;
    const Vec3 from{x, 2.f + detectionHeight(), z};
    return engine::sphereCast(from, game::RayCastHitDetection::kCastRadius, {0, -1, 0}, hit) &&
           hit.collider && hit.collider->object()->compareTag("Roll");
  }
  float detectionHeight() {
    const engine::TemplateRef* unit = game::unitTemplateOfKind(1);
    auto* det =
        unit ? unit->get()->getComponentInChildren<game::RayCastHitDetection>(true) : nullptr;
    EXPECT_NE(det, nullptr);
    return det ? det->object()->localPosition().y : 0;
  }
  // Where a roll start makes its bottle (0.5 above a held unit, itself 2 above the ground): over
  // the zone's middle and at its farthest reach on either side and ahead and behind.
  std::vector<Vec3> dropPoints() {
    engine::SceneObject* spot = engine::findWithTag("Roll");
    EXPECT_NE(spot, nullptr);
    if (!spot) return {};
    const Vec3 mid = spot->getComponent<engine::Collider>()->bounds().center();
    EXPECT_TRUE(rollsAt(mid.x, mid.z));
    std::vector<Vec3> out = {{mid.x, 2.5f, mid.z}};
    for (Vec3 dir : {Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 0, 1)}) {
      float d = 0;
      while (d < 3 && rollsAt(mid.x + dir.x * (d + 0.01f), mid.z + dir.z * (d + 0.01f))) d += 0.01f;
      out.push_back({mid.x + dir.x * d, 2.5f, mid.z + dir.z * d});
    }
    return out;
  }

  // Makes the bottle of the unit of `kind` at `at` and runs `seconds` of game time.
  RunResult drop(int kind, const Vec3& at, float seconds) {
    RunResult r;
    const engine::TemplateRef* unit = game::unitTemplateOfKind(kind);
    EXPECT_NE(unit, nullptr) << kind;
    if (!unit) return r;
    const engine::TemplateRef& bottleRef =
        unit->get()->getComponent<game::PlayerReferences>()->rollableBotle;
    engine::SceneObject* made = engine::instantiate(bottleRef, at, bottleRef.get()->rotation());
    engine::Ref<game::BottleRollController> bottle(
        made->getComponent<game::BottleRollController>());
    const float t0 = rt().time();
    while (rt().time() - t0 < seconds && bottle) {
      frames(1);
      const Outcome o = bottle->outcome();
      if (o == Outcome::finishWin || o == Outcome::clearingWin) {
        r.winSeconds = rt().time() - t0;
        if (o == Outcome::finishWin) r.finishSeconds = r.winSeconds;
        break;
      }
      const Vec3 p = bottle->object()->position();
      r.worstX = std::max(r.worstX, std::abs(p.x));
      r.lowestY = std::min(r.lowestY, p.y);
      if (std::abs(p.x) > kRailInner) r.offTrack = true;
      const float along = std::min(1.f, std::abs(bottle->object()->up().x));
      r.worstTilt = std::max(r.worstTilt, glm::degrees(std::acos(along)));
    }
    if (std::getenv("ROLLMERGE_RUN_REPORT"))
      std::printf("level %d kind %d at (%.2f, %.2f): finish %.2f s, win %.2f s, |x| <= %.2f\n",
                  game::LevelManager::currentLevel + 1, kind, at.x, at.z, r.finishSeconds,
                  r.winSeconds, r.worstX);
    return r;
  }
};

TEST_F(Run, UnobstructedStrongBottleFromAnyPartOfTheZoneFinishesWithinFourSecondsOnTheTrack) {
  for (int level : test::rollLevelIndices()) {
    startLevel(level, false);
    const std::vector<Vec3> points = dropPoints();
    ASSERT_EQ(points.size(), 5u);
    for (const Vec3& at : points) {
      SCOPED_TRACE("level " + std::to_string(level + 1) + ", dropped at x " + std::to_string(at.x) +
                   " z " + std::to_string(at.z));
      startLevel(level, false);
      const RunResult r = drop(10, at, 6);
      EXPECT_GE(r.finishSeconds, 0) << "never reached the finish";
      EXPECT_LE(r.finishSeconds, 4.f);
      EXPECT_FALSE(r.offTrack) << "strayed to |x| " << r.worstX;
      EXPECT_LT(r.worstTilt, 5.f) << "rolls about its long axis, never yawed or end-on";
    }
  }
}

TEST_F(Run, BottleOfPower512BreaksThroughEveryLevelsJarsToTheFinish) {
  for (int level : test::rollLevelIndices()) {
    startLevel(level, true);
    const std::vector<Vec3> points = dropPoints();
    for (const Vec3& at : points) {
      SCOPED_TRACE("level " + std::to_string(level + 1) + ", dropped at x " + std::to_string(at.x) +
                   " z " + std::to_string(at.z));
      startLevel(level, true);
      const RunResult r = drop(10, at, 6);
      EXPECT_GE(r.winSeconds, 0) << "stalled before the finish";
      EXPECT_LE(r.winSeconds, 5.f) << "the win must come before the camera returns";
    }
  }
}

}  // namespace
