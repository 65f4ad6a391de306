// The cannon level and the drawing level on the real content, played through the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/autoplay_battle.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "game/battle/drawn_lines.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
#include "game/board/player_references.h"
#include "game/core/game_manager.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec3;

// Plays both shot levels from a seeded store to the win or loss panel, and checks the shot
// counter, the payment for a loss and what a level leaves behind. A test calls startAt, then
// beginBattle, and then shoots either through playCleanly or with tapFire and waitForBalls in
// turn. outcome comes last, as it runs frames until a panel shows. The battle and event singletons
// are looked up again at each use, because a restart or reload replaces them.
const int kCannonLevel = test::levelIndex("levels/06_cannon");
const int kDrawingLevel = test::levelIndex("levels/10_drawing");

// Helpers that use ASSERT return void, as gtest requires of fatal assertions; outcome returns a
// value and so uses EXPECT.
class ShotLevelTest : public test::GameTest {
 protected:
  void startAt(int level) {
    // "Manual" marks a later run, so the board is restored from the tile keys, here a kind 3 and a
    // kind 2 unit, instead of from the hand-placed units.
    restart({{"Level", level}, {"Manual", 1}, {"Tile_r0c0", 3}, {"Tile_r0c1", 2}});
    frames(3);
    ASSERT_NE(battle(), nullptr);
    EXPECT_TRUE(shown("ShotCounter")) << "the shots are known before the fight";
  }
  // Null on a level without shots, as the roll level test below checks.
  game::ShotBattle* battle() { return game::ShotBattle::instance.get(); }
  game::LevelEventsManager* events() { return game::LevelEventsManager::instance.get(); }
  void beginBattle() {
    ASSERT_TRUE(click("PlayButton"));
    frames(2);
    ASSERT_TRUE(shown("BattleButton"));
    tapUi("BattleButton");
    frames(100);  // the camera swings round to the field
    ASSERT_TRUE(events()->gameStarted);
  }
  void tapFire() {
    tapUi("FireButton");
    frames(1);
  }
  // Holds the joystick down for two seconds: the barrel levels off, and shots hit the wall in
  // front.
  void pitchStickDown() {
    const Vec2 stick =
        refs().joystick->getComponent<engine::RectTransform>()->screenRect().center();
    engine::Input::injectPointer(stick, true);
    frames(1);
    // The press gets a frame of its own at the centre before the pointer moves, so the stick sees
    // a press followed by a drag.
    engine::Input::injectPointer(stick + Vec2{0, -90}, true);
    frames(120);
    engine::Input::injectPointer(stick, false);
    frames(1);
  }
  // The shot counter as it should read with `left` shots left.
  std::string counter(int left) {
    // The total comes from the running battle, which must exist: with 4 shots and 1 left this
    // gives "Shots left: 1 / 4".
    return "Shots left: " + std::to_string(left) + " / " + std::to_string(battle()->shots);
  }
  void waitForBalls() {
    // Returns at once when nothing is in flight, so it belongs after a shot. The 600 frame limit
    // keeps a ball that never ends from hanging the test.
    for (int i = 0; i < 600 && battle() && battle()->ballsInFlight() > 0; ++i) frames(1);
  }
  // Waits for the outcome panel; true when the level was won.
  bool outcome() {
    for (int i = 0; i < 900 && !shown("LevelCompletePanel") && !shown("LevelFailPanel"); ++i)
      frames(1);
    // Running out of frames also returns false, so this check keeps a missing panel from passing
    // as a loss.
    EXPECT_TRUE(shown("LevelCompletePanel") || shown("LevelFailPanel")) << "no outcome";
    return shown("LevelCompletePanel");
  }
  // Plays the level as the autoplay does, aiming without a person's spread.
  int playCleanly() {
    // The fixed seed gives the same random sequence on every run.
    engine::RandomStream rng(7);
    return app::playShots(
        rt(), [this] { frames(1); }, rng, 60 * 120, 0.f);
  }
};

TEST_F(ShotLevelTest, TheCannonAndDrawingLevelsFollowTheFirstBattle) {
  EXPECT_GT(kCannonLevel, test::levelIndex("levels/04_battle"));
  EXPECT_GT(kDrawingLevel, test::levelIndex("levels/04_battle"));
  startAt(kCannonLevel);
  EXPECT_NE(engine::findObjectOfType<game::Shooter>(true), nullptr);
  EXPECT_NE(game::PredictionManager::instance()->predictionScene, nullptr);
  EXPECT_EQ(game::PredictionManager::instance()->dummyObstacles.size(), 4u);
  startAt(kDrawingLevel);
  EXPECT_NE(engine::findObjectOfType<game::DrawPhysicsLine>(true), nullptr);
  EXPECT_NE(engine::findObjectOfType<game::MyParabola>(true), nullptr);
}

TEST_F(ShotLevelTest, TheCannonLevelIsWonByAimingWithTheStickAndFiring) {
  startAt(kCannonLevel);
  beginBattle();
  EXPECT_TRUE(shown("FireButton"));
  EXPECT_TRUE(shown("Joystick"));
  const int shots = playCleanly();
  // The battle may be gone once the level has ended, hence the fallback of 4.
  EXPECT_LE(shots, battle() ? battle()->shots : 4);
  EXPECT_TRUE(outcome());
}

TEST_F(ShotLevelTest, TheCannonLevelIsLostWhenEveryShotGoesIntoTheWall) {
  startAt(kCannonLevel);
  beginBattle();
  auto* shooter = engine::findObjectOfType<game::Shooter>();
  ASSERT_TRUE(shooter->enabled());
  pitchStickDown();
  EXPECT_GT(shooter->pitch(), -5);
  EXPECT_EQ(shooter->shotsFired(), 0) << "letting go of the stick fires nothing";
  // With 4 shots, the first pass reads 4 before the tap and 3 after it, while the ball is still
  // flying; the last pass reads 1 and then 0.
  for (int i = 0; i < battle()->shots; ++i) {
    EXPECT_EQ(text("ShotCounter/Text"), counter(battle()->shots - i));
    tapFire();
    EXPECT_EQ(text("ShotCounter/Text"), counter(battle()->shots - i - 1)) << "counted at once";
    waitForBalls();
  }
  EXPECT_EQ(battle()->shotsLeft(), 0);
  EXPECT_EQ(text("ShotCounter/Text"), counter(0));
  EXPECT_FALSE(shown("FireButton"));
  EXPECT_FALSE(outcome());
}

TEST_F(ShotLevelTest, TheDrawingLevelIsWonByDrawingWallsThatTheShotsDropOff) {
  startAt(kDrawingLevel);
  beginBattle();
  EXPECT_FALSE(shown("Joystick"));
  playCleanly();
  auto* draw = engine::findObjectOfType<game::DrawPhysicsLine>();
  ASSERT_NE(draw, nullptr);
  // At least one drawn segment ties the win to a wall; the next test fires the same level's shots
  // without one and loses.
  EXPECT_GE(draw->segmentCount(), 1);
  EXPECT_TRUE(outcome());
}

TEST_F(ShotLevelTest, TheDrawingLevelIsLostWithoutAWallToStopTheShots) {
  startAt(kDrawingLevel);
  beginBattle();
  // Read once up front, so the expected counter does not depend on the battle during the loop.
  const int shots = battle()->shots;
  for (int i = 0; i < shots; ++i) {
    tapFire();
    waitForBalls();
    EXPECT_EQ(text("ShotCounter/Text"), counter(shots - i - 1));
  }
  EXPECT_EQ(engine::findAllWithTag("Enemy").size(), 2u) << "every shot came down past them";
  EXPECT_FALSE(outcome());
}

TEST_F(ShotLevelTest, ALossPaysTheLevelsShareOfTheStrongestUnitNotItsWholePower) {
  for (int level : {kCannonLevel, kDrawingLevel}) {
    SCOPED_TRACE(level);
    startAt(level);
    float strongest = 0;
    for (auto* u : engine::findObjectsOfType<game::PlayerReferences>())
      strongest = std::max(strongest, u->playerPower);
    ASSERT_GT(strongest, 0);
    beginBattle();
    if (level == kCannonLevel) pitchStickDown();  // every shot goes into the wall in front
    // Taken before the first shot, so the difference read after the outcome panel is what the
    // battle paid.
    const int before = wallet().GetCoins();
    for (int i = battle()->shots; i > 0; --i) {
      tapFire();
      waitForBalls();
    }
    ASSERT_FALSE(outcome());
    const int paid = wallet().GetCoins() - before;
    // The cast comes first, so the product is not worked out in int. A strongest power of 3, a
    // bonus of 100 and a coins level of 1 give 300, and the loss must then pay between 1 and 299.
    const int64_t whole =
        int64_t(strongest) * game::GameManager::instance->levelFailBonus * wallet().coinsLevel;
    EXPECT_GT(paid, 0);
    EXPECT_LT(paid, whole) << "a loss with a strong army must not outpay the roll levels' wins";
  }
}

TEST_F(ShotLevelTest, ARollLevelPlayedAfterTheCannonLevelRollsItsBottle) {
  startAt(kCannonLevel);
  EXPECT_FALSE(engine::autoSimulation()) << "the prediction manager steps the world";
  // Counted while the prediction scene is loaded, so one fewer is expected after the reload.
  const size_t scenes = rt().scenes().size();
  // The next level comes with a reload of the main scene, as the panels' buttons do it.
  store().setInt("Level", test::levelIndex("levels/05_roll"));
  rt().loadScene(0);
  finishReload();
  EXPECT_EQ(game::ShotBattle::instance.get(), nullptr);
  EXPECT_FALSE(shown("ShotCounter")) << "a roll level counts rolls, not shots";
  // The flag is engine-wide and not part of a scene. If it stayed off with the prediction manager
  // gone, nothing would step the bottle's physics below.
  EXPECT_TRUE(engine::autoSimulation());
  EXPECT_EQ(rt().scenes().size(), scenes - 1) << "the prediction scene went with the level";

  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  game::PlayerReferences* unit = nullptr;
  for (auto* u : engine::findObjectsOfType<game::PlayerReferences>())
    if (!unit || u->playerPower > unit->playerPower) unit = u;
  ASSERT_NE(unit, nullptr);
  engine::SceneObject* spot = engine::findWithTag("Roll");
  ASSERT_NE(spot, nullptr);
  const Vec3 from = unit->object()->position(), to = spot->position();
  pressAt(from);
  // Ten equal steps carry the unit to the roll spot, 0.6 above the straight line; step 5 is
  // halfway. The roll begins while the unit is held over the spot, before the release.
  for (int i = 1; i <= 10; ++i) dragTo(from + (to - from) * (float(i) / 10.f) + Vec3{0, 0.6f, 0});
  releaseAt(to + Vec3{0, 0.6f, 0});
  frames(5);
  auto* bottle = engine::findObjectOfType<game::BottleRollController>();
  ASSERT_NE(bottle, nullptr) << "the unit became a bottle";
  // Sampled after the bottle exists, so only its own movement over the next 60 frames counts.
  const float z = bottle->object()->position().z;
  frames(60);
  ASSERT_TRUE(bottle->object());
  EXPECT_GT(bottle->object()->position().z, z + 1) << "it rolls down the lane";
}

}  // namespace

namespace {
TEST_F(ShotLevelTest, AShapeDrawnOnTheBoardFallsOntoTheFieldAndDrawsNoSegment) {
  startAt(kDrawingLevel);
  beginBattle();
  engine::SceneObject* board = findAny("DrawingBoard");
  ASSERT_NE(board, nullptr);
  const Vec3 c = board->position();
  // Points are offsets from the board's centre, so the stroke starts on the board and becomes a
  // shape instead of a wall segment.
  pressAt(c + Vec3{-1, -0.5f, 0});
  for (const Vec3& d :
       {Vec3{-0.5f, 0.6f, 0}, Vec3{0, -0.4f, 0}, Vec3{0.6f, 0.6f, 0}, Vec3{1, -0.5f, 0}})
    dragTo(c + d);
  releaseAt(c + Vec3{1, -0.5f, 0});
  EXPECT_EQ(engine::findObjectOfType<game::DrawPhysicsLine>()->segmentCount(), 0);
  ASSERT_NE(board->getComponent<engine::RigidBody>(), nullptr);
  simulate(3.f);
  // The two bounds work as a pair: below 3 shows that the board left its place, above -0.5 that
  // the field stopped it.
  EXPECT_LT(board->position().y, 3.f) << "it fell";
  EXPECT_GT(board->position().y, -0.5f) << "onto the field, not through it";
}
}  // namespace
