// The roll levels with moving props, on the real content: each is won through the pointer with
// a strong unit, its carried jars and path props move while it is played, and a route that stops
// the movers of one level leaves the next level's movers moving.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/props/waypoint_controller.h"
#include "game/roll/bottle_roll_controller.h"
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
};

TEST_F(PropLevels, EachPropLevelIsWonThroughThePointerWhileItsPropsMove) {
  for (const char* name : {"levels/level7", "levels/level8", "levels/level9", "levels/level10"}) {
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
  restart(
      {{"Manual", 1}, {"Level", test::levelIndex("levels/level9")}, {"Tile_r2c1", 1}, {"Coin", 0}});
  ASSERT_TRUE(runUntil([] { return game::WaypointController::movementState == States::stop; }, 30))
      << "the gate's route ends";
  const std::vector<Vec3> stopped = moverPositions();
  frames(60);
  EXPECT_EQ(moverPositions(), stopped) << "every mover of the level stands";
  refs().levelCompletePanel->setActive(true);
  ASSERT_TRUE(click("NextLevelButton"));
  finishReload();
  ASSERT_EQ(game::LevelManager::currentLevel, test::levelIndex("levels/level10"));
  EXPECT_EQ(game::WaypointController::movementState, States::running);
  const std::vector<Vec3> start = moverPositions();
  frames(30);
  const std::vector<Vec3> later = moverPositions();
  ASSERT_EQ(start.size(), later.size());
  EXPECT_NE(start, later) << "the next level's movers move";
}

}  // namespace
