// The roll levels with moving props, on the real content: each is won through the pointer with
// a strong unit, its carried jars and path props move while it is played, and a route that stops
// the movers of one level leaves the next level's movers moving. Turrets follow the rolling
// bottle, bounce pads kick it and spinning blockers turn their solid bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"
#include "game/props/waypoint_controller.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;
using States = game::WaypointController::MovementStates;

class PropLevels : public test::BoardTest {
 protected:
  std::vector<game::WaypointController*> movers() {
    return engine::findObjectsOfType<game::WaypointController>();
  }
  std::vector<Vec3> moverPositions() {
    std::vector<Vec3> out;
    for (auto* m : movers()) out.push_back(m->object()->position());
    return out;
  }
  template <class F>
  bool runUntil(F&& done, float seconds) {
    const float t0 = rt().time();
    while (!done()) {
      if (rt().time() - t0 > seconds) return false;
      frames(1);
    }
    return true;
  }
  // Drags the unit over the roll spot (x offset dx) until it turns into its bottle.
  bool roll(game::PlayerReferences* unit, float dx) {
    engine::Ref<game::PlayerReferences> held(unit);
    const Vec3 from = unit->object()->position();
    const Vec3 spot = engine::findWithTag("Roll")->position() + Vec3(dx, 0, 0);
    pickUp(unit);
    for (int i = 1; i <= 20 && held; ++i) {
      Vec3 at = from + (spot - from) * (float(i) / 20.f);
      dragTo({at.x, kLift, at.z});
    }

    releaseHere();
    return !held;
  }
  // Plays the stored level through the pointer, rolling the one unit from five points; whether
  // the complete panel came before the fail panel.
  bool playToTheEnd() {
    tapUi("PlayButton");
    frames(5);
    for (float dx : {0.f, 0.5f, -0.5f, 0.9f, -0.9f}) {
      if (units().empty()) {
        ADD_FAILURE() << "no unit to roll";
        return false;
      }
      const int before = gm().noOfChances;
      if (!roll(units().front(), dx)) {
        // A bottle of an earlier roll, still moving, may end the level in the meantime.
        if (!gm().gamePlaying) break;
        ADD_FAILURE() << "the unit never became a bottle";
        return false;
      }
      runUntil(
          [&] {
            return shown("LevelCompletePanel") || shown("LevelFailPanel") ||
                   gm().noOfChances > before;
          },
          12);
      // An outcome stops play at once; its panel follows (the complete panel 2 s later).
      if (!gm().gamePlaying) {
        runUntil([&] { return shown("LevelCompletePanel") || shown("LevelFailPanel"); }, 6);
        break;
      }
      frames(70);  // the camera's way back
      if (!gm().gamePlaying) {
        runUntil([&] { return shown("LevelCompletePanel") || shown("LevelFailPanel"); }, 6);
        break;
      }
    }
    runUntil([&] { return shown("LevelCompletePanel") || shown("LevelFailPanel"); }, 6);
    return shown("LevelCompletePanel");
  }
  // The level started with one strong unit on the board, play pressed.
  void startWithOneUnit(const char* level) {
    restart({{"Manual", 1}, {"Level", test::levelIndex(level)}, {"Tile_r2c1", 10}, {"Coin", 0}});
    tapUi("PlayButton");
    frames(5);
  }
  static game::BottleRollController* bottle() {
    return engine::findObjectOfType<game::BottleRollController>();
  }
};

TEST_F(PropLevels, EachPropLevelIsWonThroughThePointerWhileItsPropsMove) {
  for (const char* name :
       {"levels/11_roll", "levels/13_roll", "levels/14_roll", "levels/15_roll"}) {
    const int level = test::levelIndex(name);
    SCOPED_TRACE(name);
    restart({{"Manual", 1}, {"Level", level}, {"Tile_r2c1", 10}, {"Coin", 0}});
    ASSERT_EQ(game::LevelManager::currentLevel, level);
    ASSERT_FALSE(movers().empty());
    EXPECT_EQ(game::WaypointController::movementState, States::running);
    const std::vector<Vec3> before = moverPositions();
    frames(30);
    const std::vector<Vec3> after = moverPositions();
    int moved = 0;
    for (size_t i = 0; i < before.size(); ++i) moved += glm::distance(before[i], after[i]) > 0.2f;
    EXPECT_GE(moved, 2) << "carried jars move";
    EXPECT_TRUE(playToTheEnd());
  }
}

TEST_F(PropLevels, TheGateThatStopsTheMoversOfItsLevelLeavesTheNextLevelsMoversMoving) {
  restart({{"Manual", 1},
           {"Level", test::levelIndex("levels/14_roll")},
           {"Tile_r2c1", 1},
           {"Coin", 0}});
  ASSERT_TRUE(runUntil([] { return game::WaypointController::movementState == States::stop; }, 30))
      << "the gate's route ends";
  const std::vector<Vec3> stopped = moverPositions();
  frames(60);
  EXPECT_EQ(moverPositions(), stopped) << "every mover of the level stands";
  refs().levelCompletePanel->setActive(true);
  ASSERT_TRUE(click("NextLevelButton"));
  finishReload();
  ASSERT_EQ(game::LevelManager::currentLevel, test::levelIndex("levels/15_roll"));
  EXPECT_EQ(game::WaypointController::movementState, States::running);
  const std::vector<Vec3> start = moverPositions();
  frames(30);
  const std::vector<Vec3> later = moverPositions();
  ASSERT_EQ(start.size(), later.size());
  EXPECT_NE(start, later) << "the next level's movers move";
}

TEST_F(PropLevels, TurretsWaitOnTheRollZoneThenFollowTheBottleDownTheTrack) {
  int turretsSeen = 0;
  for (const char* name :
       {"levels/11_roll", "levels/13_roll", "levels/14_roll", "levels/15_roll"}) {
    SCOPED_TRACE(name);
    startWithOneUnit(name);
    std::vector<game::Turret*> turrets = engine::findObjectsOfType<game::Turret>();
    ASSERT_FALSE(turrets.empty());
    turretsSeen += int(turrets.size());
    // How far a yaw part's heading is off the direction to a point.
    auto off = [](game::Turret* t, const Vec3& at) {
      const float h = engine::eulerFromQuat(engine::lookRotation(at - t->yaw->position())).y;
      return std::fabs(game::turretDeltaAngle(t->yaw->localEulerAngles().z, h));
    };
    simulate(2);
    for (game::Turret* t : turrets) {
      ASSERT_TRUE(t->target) << "a rest point while no bottle is out";
      EXPECT_LT(t->target->position().z, 11.f) << "the rest point lies on the roll zone";
      EXPECT_LT(off(t, t->target->position()), 1.f) << "and the turret faces it";
    }
    std::vector<float> start;
    for (game::Turret* t : turrets) start.push_back(t->yaw->localEulerAngles().z);
    ASSERT_TRUE(roll(units().front(), 0));
    ASSERT_NE(bottle(), nullptr);
    std::vector<float> worst(turrets.size(), 0), swept(turrets.size(), 0);
    const float t0 = rt().time();
    while (rt().time() - t0 < 3 && bottle() && gm().gamePlaying) {
      frames(1);
      for (size_t i = 0; i < turrets.size(); ++i) {
        EXPECT_EQ(turrets[i]->target.get(), bottle()->object());
        swept[i] = std::max(swept[i], std::fabs(game::turretDeltaAngle(
                                          start[i], turrets[i]->yaw->localEulerAngles().z)));
        if (rt().time() - t0 > 0.5f)
          worst[i] = std::max(worst[i], off(turrets[i], bottle()->object()->position()));
      }
    }
    for (size_t i = 0; i < turrets.size(); ++i) {
      SCOPED_TRACE(turrets[i]->object()->name());
      // A weak bottle stops among the first jars, so a turret far down the track turns the
      // least (under 30 degrees in the browser build's arithmetic); one that held would not.
      EXPECT_GT(swept[i], 20.f) << "it turns with the bottle";
      EXPECT_LT(worst[i], 20.f) << "and keeps it in its sights";
    }
  }
  EXPECT_GE(turretsSeen, 5);
}

TEST_F(PropLevels, BouncePadsKickTheRollingBottleUpAndOnWithoutThrowingItOffTheTrack) {
  for (const char* name : {"levels/13_roll", "levels/14_roll"}) {
    SCOPED_TRACE(name);
    // The same roll twice, with the pads live and with their kick taken away: the two runs match
    // until the bottle first meets a pad. Where a strong bottle goes after the jars it breaks is
    // chaotic (one more collider anywhere in the level changes it), so rolls from a few points
    // of the spot are tried until one meets a pad.
    struct Sample {
      Vec3 position, velocity;
    };
    bool metAPad = false;
    for (float dx : {0.f, 0.3f, -0.3f, 0.6f, -0.6f}) {
      SCOPED_TRACE(dx);
      std::vector<Sample> runs[2];
      float padZ[2] = {0, 0};
      game::BottleRollController::Outcome outcome{};
      for (int live : {1, 0}) {
        startWithOneUnit(name);
        std::vector<game::Bouncer*> pads = engine::findObjectsOfType<game::Bouncer>();
        ASSERT_FALSE(pads.empty());
        padZ[0] = 1e9f;
        for (game::Bouncer* pad : pads) {
          EXPECT_GT(pad->power, 0.f);
          padZ[0] = std::min(padZ[0], pad->object()->position().z);
          padZ[1] = std::max(padZ[1], pad->object()->position().z);
          if (!live) pad->power = 0;
        }
        ASSERT_TRUE(roll(units().front(), dx));
        engine::Ref<game::BottleRollController> b(bottle());
        const float t0 = rt().time();
        while (b && rt().time() - t0 < 6 && gm().gamePlaying) {
          frames(1);
          if (b)
            runs[live].push_back(
                {b->object()->position(), b->getComponent<engine::RigidBody>()->velocity()});
        }
        if (live && b) outcome = b->outcome();
      }
      size_t split = 0;
      while (split < runs[0].size() && split < runs[1].size() &&
             glm::distance(runs[0][split].velocity, runs[1][split].velocity) < 0.3f)
        ++split;
      if (split >= std::min(runs[0].size(), runs[1].size())) continue;  // it met no pad
      const Sample& kicked = runs[1][split];
      const Sample& plain = runs[0][split];
      if (kicked.velocity.y - plain.velocity.y <= 1.f) continue;  // passed over it
      metAPad = true;
      EXPECT_GT(kicked.position.z, padZ[0] - 1.f) << "the runs part on a pad";
      EXPECT_LT(kicked.position.z, padZ[1] + 1.f);
      EXPECT_GT(kicked.velocity.z - plain.velocity.z, 0.f) << "and on down the track";
      float worstX = 0;
      for (const Sample& s : runs[1]) worstX = std::max(worstX, std::fabs(s.position.x));
      EXPECT_LT(worstX, 1.6f) << "between the rails";
      EXPECT_EQ(outcome, game::BottleRollController::Outcome::finishWin);
      break;
    }
    EXPECT_TRUE(metAPad) << "no roll was kicked up by a pad";
  }
}

// A weak bottle holes a carried jar by switching its intact shell off for a while: the jar must
// still register its arrivals and turn where it turned before, not run on to the route's end.
TEST_F(PropLevels, AHoledCarriedJarStillTurnsAtItsRouteEnds) {
  for (const char* name : {"levels/11_roll", "levels/13_roll", "levels/15_roll"}) {
    SCOPED_TRACE(name);
    startWithOneUnit(name);
    std::vector<game::WaypointController*> carried = movers();
    ASSERT_FALSE(carried.empty());
    std::vector<int> turns(carried.size(), 0), last(carried.size());
    std::vector<float> widest(carried.size(), 0);
    for (size_t i = 0; i < carried.size(); ++i) {
      auto* jar = carried[i]->getComponent<game::JarBreakEffect>();
      ASSERT_NE(jar, nullptr);
      jar->EnableBrokenJar();
      last[i] = carried[i]->currentIndex();
    }
    // Within the five seconds the hole lasts.
    for (int f = 0; f < 4 * 60; ++f) {
      frames(1);
      for (size_t i = 0; i < carried.size(); ++i) {
        widest[i] = std::max(widest[i], std::abs(carried[i]->object()->position().x));
        if (carried[i]->currentIndex() != last[i]) ++turns[i];
        last[i] = carried[i]->currentIndex();
      }
    }
    for (size_t i = 0; i < carried.size(); ++i) {
      SCOPED_TRACE(carried[i]->object()->name());
      EXPECT_GE(turns[i], 2);
      EXPECT_LT(widest[i], 0.75f) << "it ran on past its turning point";
    }
  }
}

TEST_F(PropLevels, SpinningBlockersTurnTheirSolidBarsEveryFrame) {
  for (const char* name : {"levels/11_roll", "levels/14_roll"}) {
    SCOPED_TRACE(name);
    startWithOneUnit(name);
    std::vector<game::Rotator*> spinners;
    for (game::Rotator* r : engine::findObjectsOfType<game::Rotator>())
      if (r->getComponent<engine::RigidBody>()) spinners.push_back(r);
    ASSERT_FALSE(spinners.empty());
    for (game::Rotator* r : spinners) {
      engine::SceneObject* o = r->object();
      // Straight down onto the spot half a bar's length out along the first bar.
      const Vec3 along = o->right() * 0.5f;
      auto barBelow = [&] {
        engine::RaycastHit hit;
        const Vec3 from = o->position() + along + o->up() * 2.f;
        return engine::raycast(from, -o->up(), 2.5f, hit) && hit.collider &&
               hit.collider->object()->parent() == o;
      };
      const float step = r->speed.y;
      ASSERT_GT(step, 0.f);
      const int quarter = int(std::lround(90.f / step));
      const int eighth = int(std::lround(45.f / step));
      EXPECT_TRUE(barBelow());
      const float y0 = o->localEulerAngles().y;
      frames(eighth);
      EXPECT_NEAR(std::fabs(game::turretDeltaAngle(y0, o->localEulerAngles().y)), eighth * step,
                  0.01f);
      EXPECT_FALSE(barBelow()) << "the bars turned away from the spot";
      frames(quarter - eighth);
      EXPECT_TRUE(barBelow()) << "the other bar came round";
    }
  }
}

}  // namespace
