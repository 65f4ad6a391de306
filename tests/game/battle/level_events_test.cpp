/*
 * Checks how a battle starts and ends, in a scene built from JSON with a chosen number of units on
 * each side. A test builds the scene, calls ResetTarget to start the battle and record both sides,
 * then lets frames or seconds pass and reads the flags, the confetti and the panels. Winning and
 * losing run on separate delays, so the timed checks look just before and just after a moment.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/render/render.h"
#include "engine/scene/scene.h"
#include "game/battle/level_events_manager.h"
#include "game/core/game_manager.h"
#include "game/props/small_props.h"
#include "game/roll/camera_follow.h"
#include "support/fixture.h"

namespace {

// A battle in a small scene: the managers, the UI panels the outcome switches, two flags with a
// "FlagDown" state, and as many player and enemy objects as a case asks for.
class BattleOutcomeTest : public test::EngineTest {
 protected:
  void build(int tanks, int enemies) {
    std::string sides;
    // Every entry starts with a comma because it is appended after the Canvas object; a count of 0
    // adds nothing and the JSON stays valid. Names count from 0, so build(1, 1) gives Tank0 and
    // Enemy0.
    for (int i = 0; i < tanks; ++i)
      sides += R"(, {"name": "Tank)" + std::to_string(i) + R"(", "tag": "Tank"})";
    for (int i = 0; i < enemies; ++i)
      sides += R"(, {"name": "Enemy)" + std::to_string(i) + R"(", "tag": "Enemy"})";
    const std::string flagDown = R"("states": [{"name": "FlagDown", "tracks": [{"path": "",
      "property": "rotation", "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [90, 0, 0]}]}]}])";
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "GM", "components": [{"type": "GameManager"}]},
      {"name": "UIM", "components": [{"type": "UIManager", "uiRefs": "refs"}]},
      {"name": "FX", "components": [{"type": "FXManager", "confettiOnLevelEnd": "confetti"}]},
      {"name": "Confetti", "id": "confetti", "components": [{"type": "ParticleSystem", "playOnAwake": false}]},
      {"name": "Events", "components": [{"type": "LevelEventsManager"}]},
      {"name": "Projection", "components": [{"type": "ProjectionRotation", "enabled": false}]},
      {"name": "View", "tag": "BattleView"},
      {"name": "Camera", "components": [{"type": "CamFollow", "avoidTarget": true}]},
      {"name": "PlayerFlag", "tag": "PlayerFlag", "components": [
        {"type": "MeshRenderer", "enabled": false}, {"type": "AnimationPlayer", )" +
                     flagDown + R"(}]},
      {"name": "EnemyFlag", "tag": "EnemyFlag", "components": [{"type": "AnimationPlayer", )" +
                     flagDown + R"(}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Refs", "id": "refs", "components": [{"type": "UIRefs", "levelStartPanel": "start",
          "gamePlayPanel": "play", "tutorial": "hint", "levelCompletePanel": "done",
          "levelFailPanel": "failed", "coinsText": "coins", "coinsToUnlockText": "price"}]},
        {"name": "Start", "id": "start"},
        {"name": "Play", "id": "play", "active": false},
        {"name": "Hint", "id": "hint", "active": false},
        {"name": "Done", "id": "done", "active": false},
        {"name": "Failed", "id": "failed", "active": false},
        {"name": "Counter", "children": [{"name": "Coins", "id": "coins", "components": [{"type": "Text"}]}]},
        {"name": "Price", "id": "price", "components": [{"type": "Text"}]}]})" +
                     sides + "]}"));
    // The scene runs one frame before the manager is handed to the test, so ResetTarget is called
    // on objects that have already ticked.
    frames(1);
    events = object("Events")->getComponent<game::LevelEventsManager>();
  }
  // The last argument makes the search include inactive objects; without it the panels that start
  // hidden could not be looked up.
  engine::SceneObject* any(const std::string& n) {
    return scene().findFirst([&](auto* o) { return o->name() == n; }, true);
  }
  bool shown(const std::string& n) { return any(n)->activeInHierarchy(); }
  // Compares the name of the current state, not the pose, so it is true as soon as the flag starts
  // to fall.
  bool flagDown(const char* n) {
    auto* p = any(n)->getComponent<engine::AnimationPlayer>();
    return p->currentState() == "FlagDown";
  }
  bool confettiPlayed() {
    return any("Confetti")->getComponent<engine::ParticleSystem>()->isPlaying();
  }
  // Points into the Events object of the current scene; build sets it again, and it must not be
  // used once that object is destroyed.
  game::LevelEventsManager* events = nullptr;
};

TEST_F(BattleOutcomeTest, StartingTheBattleSwitchesTheScreenAndRecordsBothSides) {
  build(2, 3);
  events->ResetTarget("BattleView");
  EXPECT_TRUE(game::GameManager::instance->gamePlaying);
  EXPECT_EQ(any("Camera")->getComponent<game::CamFollow>()->target.get(), any("View"));
  EXPECT_TRUE(any("Projection")->getComponent<game::ProjectionRotation>()->enabled());
  // The UI refs point at the Coins text, yet it is its parent Counter that has to disappear.
  EXPECT_FALSE(shown("Counter"));
  EXPECT_FALSE(shown("Start"));
  EXPECT_TRUE(shown("Play"));
  EXPECT_TRUE(shown("Hint"));
  EXPECT_EQ(events->allPlayers.size(), 2u);
  EXPECT_EQ(events->allEnemies.size(), 3u);
  EXPECT_TRUE(any("PlayerFlag")->getComponent<engine::MeshRenderer>()->enabled());
  // With units on both sides, 30 frames must pass without an outcome.
  frames(30);
  EXPECT_FALSE(events->gameOver);
}

TEST_F(BattleOutcomeTest, AnUnknownTagKeepsTheCamerasTarget) {
  build(1, 1);
  auto* cam = any("Camera")->getComponent<game::CamFollow>();
  // A known target is set first, so that keeping it can be told from clearing it.
  cam->target = any("Start");
  events->ResetTarget("NoSuchView");
  EXPECT_EQ(cam->target.get(), any("Start"));
  EXPECT_TRUE(game::GameManager::instance->gamePlaying) << "the battle starts all the same";
}

TEST_F(BattleOutcomeTest, NoEnemiesWinsWithFlagConfettiAndTheCompletePanelInGameTime) {
  build(1, 0);
  events->ResetTarget("BattleView");
  frames(1);
  EXPECT_TRUE(events->gameOver);
  EXPECT_TRUE(flagDown("EnemyFlag"));
  EXPECT_FALSE(flagDown("PlayerFlag"));
  // The confetti is due 1 s after the win: still silent at 0.9 s, playing at 1.1 s.
  simulate(0.9f);
  EXPECT_FALSE(confettiPlayed());
  simulate(0.2f);
  EXPECT_TRUE(confettiPlayed());
  simulate(3.8f);  // 4.9 s: the level-complete sequence waits its own 2 s after the 3 s
  EXPECT_FALSE(shown("Done"));
  // Brings the total to 5.1 s, just past the 3 s + 2 s at which the panel is due.
  simulate(0.2f);
  EXPECT_TRUE(shown("Done"));
  EXPECT_FALSE(shown("Failed"));
}

TEST_F(BattleOutcomeTest, NoTanksLosesAfterTwoSecondsAndTheWaitStretchesInSlowMotion) {
  // The delay runs in game time. At scale 0.5 the first wait is 1.9 / 0.5 = 3.8 s, which is 1.9 s
  // of the game, and the second brings it to 4.2 s, or 2.1 s of the game.
  for (float scale : {1.f, 0.5f}) {
    SCOPED_TRACE(scale);
    build(0, 2);
    rt().setTimeScale(scale);
    events->ResetTarget("BattleView");
    frames(1);
    EXPECT_TRUE(flagDown("PlayerFlag"));
    // ResetTarget switches this component on, so finding it off shows that the loss switched it
    // off again.
    EXPECT_FALSE(any("Projection")->getComponent<game::ProjectionRotation>()->enabled());
    simulate(1.9f / scale);
    EXPECT_FALSE(shown("Failed"));
    simulate(0.2f / scale);
    EXPECT_TRUE(shown("Failed"));
    EXPECT_FALSE(flagDown("EnemyFlag"));
    // Goes over a copy of the root list, as destroying roots may change the list itself. The scene
    // has to be emptied because the next pass builds objects with the same names.
    for (auto* r : std::vector<engine::SceneObject*>(scene().roots())) engine::destroy(r);
    frames(1);
    rt().setTimeScale(1);
  }
}

TEST_F(BattleOutcomeTest, BothSidesGoneRunsBothOutcomes) {
  build(0, 0);
  events->ResetTarget("BattleView");
  frames(1);
  EXPECT_TRUE(flagDown("PlayerFlag"));
  EXPECT_TRUE(flagDown("EnemyFlag"));
  // The loss shows its panel after 2 s, while the win, started in the same frame, is still
  // waiting.
  simulate(2.1f);
  EXPECT_TRUE(shown("Failed"));
  EXPECT_FALSE(shown("Done"));
  simulate(3);  // the complete sequence started at 3 s shows its panel at 5 s
  EXPECT_TRUE(shown("Done"));
}

TEST_F(BattleOutcomeTest, AHiddenUnitKeepsItsSideAliveUntilDestroyed) {
  build(1, 1);
  events->ResetTarget("BattleView");
  // Inactive is not gone: the recorded entry still refers to a living object, so a whole second
  // passes without a loss.
  any("Tank0")->setActive(false);
  simulate(1);
  EXPECT_FALSE(events->gameOver);
  engine::destroy(any("Tank0"));
  frames(1);
  EXPECT_TRUE(events->gameOver) << "a destroyed entry counts as gone in the frame it is destroyed";
  EXPECT_TRUE(flagDown("PlayerFlag"));
}

TEST_F(BattleOutcomeTest, ASecondResetTargetRecordsTheSidesAgain) {
  build(1, 1);
  events->ResetTarget("BattleView");
  // This load adds to the scene instead of replacing it: Enemy0 is still there afterwards.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Late", "tag": "Enemy"}]})"));
  frames(1);
  events->ResetTarget("BattleView");
  // Enemy0 and Late make 2. Appending to the old record would count Enemy0 twice and give 3.
  EXPECT_EQ(events->allEnemies.size(), 2u);
  engine::destroy(any("Enemy0"));
  simulate(0.5f);
  EXPECT_FALSE(events->gameOver) << "the late enemy now counts";
  engine::destroy(any("Late"));
  frames(1);
  EXPECT_TRUE(flagDown("EnemyFlag"));
}

}  // namespace
