// A win the player did not watch: an earlier bottle reaching the finish while the board is shown
// brings the camera to it before the level-complete panel comes; a win during a roll leaves the
// camera on its way to the run.
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

class LateWin : public test::BoardTest {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("Level", 1);
    store().setInt("Tile_r2c1", 1);
    store().setInt("Tile_r2c0", 1);
  }
  engine::Ref<game::BottleRollController> roll(std::string_view tileId) {
    pickUp(unitOn(tileId));
    for (int i = 0; i < 4 && bottles() == before_; ++i) pointAtRollPad();
    releaseHere();
    before_ = bottles();
    auto all = engine::findObjectsOfType<game::BottleRollController>();
    return engine::Ref<game::BottleRollController>(all.empty() ? nullptr : all.back());
  }
  size_t bottles() { return engine::findObjectsOfType<game::BottleRollController>().size(); }
  // Puts the bottle inside the finish's trigger, as if it had rolled there.
  void reachFinish(game::BottleRollController& bottle) {
    engine::SceneObject* finish = engine::findWithTag("Finish");
    ASSERT_NE(finish, nullptr);
    bottle.object()->setPosition(finish->getComponent<engine::Collider>()->bounds().center());
  }
  // Distance in pixels of the object's middle from the middle of the screen.
  static float offCentre(engine::SceneObject* o) {
    const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(o->position());
    if (s.z <= 0) return 1e9f;
    return glm::length(engine::Vec2(s.x, s.y) - engine::Vec2(270, 480));
  }
  engine::Vec3 camera() { return engine::Camera::main()->object()->position(); }
  size_t before_ = 0;
};

TEST_F(LateWin, WinWhileTheBoardIsShownBringsTheCameraToTheWinnerWithinOneAndAHalfSeconds) {
  play();
  auto bottle = roll("Tile_r2c1");
  ASSERT_TRUE(bottle);
  simulate(6.5f);  // the roll came back: the board is shown
  ASSERT_FALSE(gm().rollOut());
  ASSERT_GT(offCentre(bottle->object()), 200.f) << "the bottle is not in the middle already";
  reachFinish(*bottle);
  const float won = rt().realTime();
  frames(2);
  ASSERT_FALSE(gm().gamePlaying);
  float arrived = -1;
  while (rt().realTime() - won < 3 && !shown("LevelCompletePanel")) {
    frames(1);
    if (arrived < 0 && bottle && offCentre(bottle->object()) < 60) arrived = rt().realTime() - won;
  }
  ASSERT_GE(arrived, 0) << "the camera never framed the winner";
  EXPECT_LE(arrived, 1.5f);
  // The panel keeps its own time: two seconds of game time after the win, slow motion included.
  while (!shown("LevelCompletePanel") && rt().realTime() - won < 5) frames(1);
  EXPECT_TRUE(shown("LevelCompletePanel"));
  EXPECT_NEAR(rt().realTime() - won, 2 + 0.25f / 0.3f - 0.25f, 0.1f);
}

TEST_F(LateWin, WinDuringARollLeavesTheCameraOnItsWayToTheRun) {
  play();
  auto first = roll("Tile_r2c1");
  ASSERT_TRUE(first);
  simulate(6.5f);
  auto second = roll("Tile_r2c0");
  ASSERT_TRUE(second);
  ASSERT_TRUE(gm().rollOut());
  reachFinish(*first);
  frames(2);
  ASSERT_FALSE(gm().gamePlaying);
  simulate(3.8f);  // the move's 3 s of game time, the win's slow motion included
  const engine::Vec3 runView = findAny("RunView")->position();
  EXPECT_LT(glm::distance(camera(), runView), 0.05f);
}

}  // namespace
