// The battle levels on the real content, played through the pointer as a person would.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_controller.h"
#include "game/battle/parabola_jump.h"
#include "game/board/player_references.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec3;

class BattleLevelTest : public test::GameTest {
 protected:
  // Level index 3 is the first battle; `board` puts units of these kinds on the first tiles.
  void startAt(int level, const std::vector<int>& kinds) {
    std::map<std::string, int> keys{{"Level", level}, {"Manual", 1}};
    const char* tiles[] = {"Tile_r0c0", "Tile_r0c1", "Tile_r0c2", "Tile_r1c0", "Tile_r1c1",
                           "Tile_r1c2", "Tile_r2c0", "Tile_r2c1", "Tile_r2c2"};
    for (size_t i = 0; i < kinds.size(); ++i) keys[tiles[i]] = kinds[i];
    restart(keys);
    frames(3);
  }
  game::BattleRules* rules() { return engine::findObjectOfType<game::BattleRules>(); }
  game::LevelEventsManager* events() { return game::LevelEventsManager::instance.get(); }
  void beginBattle() {
    ASSERT_TRUE(click("PlayButton"));
    frames(2);
    ASSERT_TRUE(shown("BattleButton"));
    tapUi("BattleButton");
    frames(2);
    ASSERT_TRUE(events()->gameStarted);
  }
  // The pointer x that makes the reach land on world z (reach = x / 35 on a 1080-wide screen).
  static float pointerXFor(float z) {
    return z * 35 * float(engine::Screen::width()) / game::ParabolaJump::kAimWidth;
  }
  // Holds the pointer over a few moves and releases it: one shot (apex height 6).
  void shoot(float landingZ, float py = 150) {
    const float px = pointerXFor(landingZ);
    for (int i = 0; i < 6; ++i) {
      engine::Input::injectPointer({px - 30 + 6.f * float(i), py}, true);
      frames(1);
    }
    engine::Input::injectPointer({px, py}, true);
    frames(2);
    engine::Input::injectPointer({px, py}, false);
    frames(1);
  }
  // Waits for the flight in the air to land (or for the outcome).
  void waitForLanding() {
    for (int i = 0; i < 600 && rules()->flyingUnit(); ++i) frames(1);
  }
  engine::SceneObject* enemyNamed(const char* n) { return findAny(n); }
};

TEST_F(BattleLevelTest, TheFirstBattleIsMetWithinTheFirstFourLevels) {
  const auto& list = levels().levels;
  int firstBattle = -1, battles = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name.find("_roll") == std::string::npos) {
      ++battles;
      if (firstBattle < 0) firstBattle = int(i);
    }
  EXPECT_GE(battles, 3);
  EXPECT_GE(firstBattle, 0);
  EXPECT_LT(firstBattle, 4);
  EXPECT_FALSE(shown("BattleButton")) << "a roll level has no battle control";
}

TEST_F(BattleLevelTest, AimingShowsBothReadoutsAndTheDots) {
  startAt(test::levelIndex("levels/04_battle"), {4, 3, 2});
  EXPECT_FALSE(engine::findWithTag("Roll")) << "the roll spot is off on a battle level";
  beginBattle();
  EXPECT_TRUE(shown("Tutorial"));
  EXPECT_FALSE(shown("BuyButton"));
  engine::Input::injectPointer({pointerXFor(12.5f), 300}, true);
  frames(2);
  EXPECT_TRUE(shown("AimPanel"));
  EXPECT_FALSE(shown("LiftUpMessage")) << "the roll hint under the readouts";
  EXPECT_EQ(text("AngleText").rfind("Angle ", 0), 0u) << text("AngleText");
  EXPECT_EQ(text("PowerText"), "Power 100%");
  auto* controller = findAny("Launcher")->getComponent<game::ParabolaController>();
  EXPECT_EQ(controller->objectList.size(), 30u);
  engine::Input::injectPointer({pointerXFor(12.5f), 300}, false);
  frames(1);
  EXPECT_FALSE(shown("AimPanel"));
  EXPECT_TRUE(rules()->flyingUnit()) << "the release flies the next unit";
}

TEST_F(BattleLevelTest, TheAimHintShowsInTheFirstBattleUntilTheFirstShotAndNeverAgain) {
  startAt(test::levelIndex("levels/04_battle"), {4, 2});
  EXPECT_FALSE(shown("AimHint")) << "not before the fight";
  beginBattle();
  EXPECT_TRUE(shown("AimHint"));
  shoot(12.5f);
  EXPECT_FALSE(shown("AimHint"));
  EXPECT_EQ(store().getInt("AimHint", 0), 1);
  restart({{"Level", test::levelIndex("levels/08_battle")},
           {"Manual", 1},
           {"Tile_r0c0", 4},
           {"AimHint", 1}});
  frames(3);
  beginBattle();
  EXPECT_FALSE(shown("AimHint")) << "the next battle trusts the player";
}

TEST_F(BattleLevelTest, AStrongArmyAimedWellWins) {
  startAt(test::levelIndex("levels/04_battle"), {5, 3, 3, 2});
  beginBattle();
  // The enemies stand at z 11.2 and 13.5: one shot between them reaches both, and the first
  // unit out (power 16) is stronger than either.
  shoot(12.5f);
  waitForLanding();
  for (int i = 0; i < 400 && !events()->gameOver; ++i) frames(1);
  ASSERT_TRUE(events()->gameOver);
  EXPECT_FALSE(enemyNamed("Enemy0"));
  EXPECT_FALSE(enemyNamed("Enemy1"));
  simulate(6);
  EXPECT_TRUE(shown("LevelCompletePanel"));
  EXPECT_FALSE(shown("LevelFailPanel"));
}

TEST_F(BattleLevelTest, ABadAimLosesTheWholeArmy) {
  startAt(test::levelIndex("levels/04_battle"), {2, 1});
  beginBattle();
  // Every shot falls short, far from the enemies; their turrets pick the units off.
  for (int shot = 0; shot < 4 && !events()->gameOver; ++shot) {
    shoot(0);  // the shortest reach, 10: two units short of the nearest enemy's blast
    waitForLanding();
  }
  for (int i = 0; i < 60 * 60 && !events()->gameOver; ++i) frames(1);
  ASSERT_TRUE(events()->gameOver);
  EXPECT_TRUE(enemyNamed("Enemy1")) << "the power-2 enemy survives";
  simulate(3);
  EXPECT_TRUE(shown("LevelFailPanel"));
  // The army is kept in the store: the board comes back at the retry.
  EXPECT_EQ(store().getInt("Tile_r0c0", 0), 2);
  EXPECT_EQ(store().getInt("Tile_r0c1", 0), 1);
}

// A strong army fired short of the enemies stands on the field with nothing left to fire: the
// battle is lost at once, not after the turrets have worn a power-64 unit down one shell at a time.
TEST_F(BattleLevelTest, AnArmyWithNothingLeftToFireLosesWhileItsUnitsStillStand) {
  startAt(test::levelIndex("levels/04_battle"), {7});
  beginBattle();
  shoot(0);
  waitForLanding();
  for (int i = 0; i < 60 * 5 && !events()->gameOver; ++i) frames(1);
  ASSERT_TRUE(events()->gameOver) << "over within seconds of the last landing";
  EXPECT_GT(rules()->playerStrength(), 0) << "the unit still stands";
  simulate(3);
  EXPECT_TRUE(shown("LevelFailPanel"));
}

}  // namespace

namespace {

TEST_F(BattleLevelTest, AShotPastTheFieldsEdgeLosesItsUnit) {
  startAt(test::levelIndex("levels/04_battle"), {4, 2});
  beginBattle();
  engine::SceneObject* first =
      rules()->unitsLeftToFire() ? findAny("Launcher")->children().back() : nullptr;
  ASSERT_NE(first, nullptr);
  engine::Ref<engine::SceneObject> unit(first);
  shoot(20);  // the widest reach the screen gives, beyond the far edge
  EXPECT_EQ(rules()->flyingUnit(), unit.get());
  waitForLanding();
  frames(1);
  EXPECT_FALSE(unit) << "destroyed, not hidden";
  EXPECT_TRUE(findAny("Enemy0"));
  EXPECT_TRUE(findAny("Enemy1"));
}

// The landing rule on its own: enemies within the blast of power up to the unit's go, stronger
// ones lose that much, those outside are untouched.
class LandingRuleTest : public test::EngineTest {};

TEST_F(LandingRuleTest, ABlastDestroysWhatItOutpowersAndWeakensTheRest) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Events", "components": [{"type": "LevelEventsManager"}]},
    {"name": "Launcher", "id": "launcher"},
    {"name": "Rules", "components": [{"type": "BattleRules", "launcher": "launcher", "blastRadius": 2}]},
    {"name": "Weak", "tag": "Enemy", "position": [0, 0, 10], "components": [{"type": "BattleUnit", "power": 2}]},
    {"name": "Strong", "tag": "Enemy", "position": [1, 0, 11], "components": [{"type": "BattleUnit", "power": 8}]},
    {"name": "Far", "tag": "Enemy", "position": [0, 0, 14], "components": [{"type": "BattleUnit", "power": 1}]},
    {"name": "Tank", "tag": "Tank"}]})"));
  frames(1);
  game::LevelEventsManager::instance->ResetTarget("none");
  frames(1);
  auto* rules = engine::findObjectOfType<game::BattleRules>();
  engine::Ref<engine::SceneObject> weak(object("Weak")), strong(object("Strong")),
      far(object("Far"));
  auto power = [](const engine::Ref<engine::SceneObject>& o) {
    return o->getComponent<game::BattleUnit>()->power;
  };
  EXPECT_EQ(rules->ResolveLanding({0.2f, 0, 10.5f}, 4), 1);
  EXPECT_TRUE(weak->isDestroying());
  EXPECT_FLOAT_EQ(power(strong), 4);
  frames(1);
  EXPECT_EQ(rules->ResolveLanding({0.2f, 0, 10.5f}, 3), 0);
  EXPECT_FLOAT_EQ(power(strong), 1);
  EXPECT_EQ(rules->ResolveLanding({0.2f, 0, 10.5f}, 1), 1) << "equal power is enough";
  frames(1);
  EXPECT_FALSE(strong);
  EXPECT_FLOAT_EQ(power(far), 1) << "outside the blast";
}

}  // namespace

namespace {

// The enemy's shells by the same rule as a landing unit, and never at the unit on the pad.
class ShellRuleTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine::SceneLoader::defineTemplate(
        "test/warning", R"({"name": "Warning", "scale": [2, 0.02, 2]})"));
  }
  // The strongest unit (16) goes on the pad at the launcher; the rest stand on the field.
  void loadField(float firstShotDelay) {
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Events", "components": [{"type": "LevelEventsManager"}]},
      {"name": "Launcher", "id": "launcher", "position": [0, 0, 10]},
      {"name": "Rules", "components": [{"type": "BattleRules", "launcher": "launcher",
        "hitRadius": 1.2, "firstShotDelay": )" +
                     std::to_string(firstShotDelay) + R"(, "fireInterval": 0.5,
        "warningPrefab": "test/warning"}]},
      {"name": "Gun", "tag": "Enemy", "position": [0, 0, 14], "components": [{"type": "BattleUnit", "power": 4}]},
      {"name": "Pad", "tag": "Tank", "position": [0, 0, -4], "components": [{"type": "PlayerReferences", "playerPower": 16}]},
      {"name": "Weak", "tag": "Tank", "position": [0, 0, 3], "components": [{"type": "PlayerReferences", "playerPower": 4}]},
      {"name": "Strong", "tag": "Tank", "position": [0.5, 0, 3.5], "components": [{"type": "PlayerReferences", "playerPower": 8}],
       "children": [{"name": "Touch", "tag": "Tank"}]},
      {"name": "Far", "tag": "Tank", "position": [5, 0, 3], "components": [{"type": "PlayerReferences", "playerPower": 1}]}]})"));
    frames(1);
    game::LevelEventsManager::instance->ResetTarget("none");
    frames(1);
    rules = engine::findObjectOfType<game::BattleRules>();
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->loadedUnit(), object("Pad"));
  }
  float power(const char* n) {
    return object(n)->getComponent<game::PlayerReferences>()->playerPower;
  }
  game::BattleRules* rules = nullptr;
};

TEST_F(ShellRuleTest, AShellDestroysUnitsUpToItsPowerWeakensStrongerOnesAndSparesThePad) {
  loadField(1000);
  engine::Ref<engine::SceneObject> weak(object("Weak")), pad(object("Pad"));
  EXPECT_FLOAT_EQ(rules->playerStrength(), 29);
  EXPECT_FLOAT_EQ(rules->enemyStrength(), 4);
  EXPECT_EQ(rules->ResolveShell({0.2f, 0, 3.2f}, 4), 1) << "equal power is enough";
  frames(1);
  EXPECT_FALSE(weak);
  EXPECT_FLOAT_EQ(power("Strong"), 4) << "struck once, through either of its colliders";
  EXPECT_FLOAT_EQ(power("Far"), 1) << "outside the blast";
  EXPECT_EQ(rules->ResolveShell(pad->position(), 100), 0);
  frames(1);
  EXPECT_TRUE(pad) << "the unit waiting on the pad is never hit";
  EXPECT_FLOAT_EQ(power("Pad"), 16);
  EXPECT_FLOAT_EQ(rules->playerStrength(), 21);
}

TEST_F(ShellRuleTest, TurretsAimAtTheFieldNeverAtThePadAndWarnWhereTheShellWillLand) {
  loadField(0.1f);
  engine::SceneObject* gun = object("Gun");
  EXPECT_NE(rules->targetFor(gun->position()), object("Pad"));
  simulate(0.2f);
  ASSERT_EQ(rules->shellsInFlight(), 1u);
  engine::SceneObject* warning = object("Warning");
  ASSERT_NE(warning, nullptr) << "the landing spot shows while the shell flies";
  EXPECT_NEAR(warning->position().y, 0, 0.05f);
  // Only the pad unit left: the turrets hold their fire.
  for (const char* n : {"Weak", "Strong", "Far"}) engine::destroy(object(n));
  simulate(4);
  EXPECT_EQ(rules->targetFor(gun->position()), nullptr);
  EXPECT_EQ(rules->shellsInFlight(), 0u);
  EXPECT_EQ(object("Warning"), nullptr) << "gone with its shell";
  EXPECT_TRUE(object("Pad"));
  EXPECT_FALSE(game::LevelEventsManager::instance->gameOver);
}

}  // namespace

namespace {

// After the outcome the aim is over: a press on the end panel's button shows no readout, and a
// press that leaves the button before its release fires nothing behind the panel.
TEST_F(BattleLevelTest, APressOnTheEndPanelsButtonIsTheButtonsAlone) {
  startAt(test::levelIndex("levels/04_battle"), {4, 3, 2});
  beginBattle();
  for (const auto& unit : events()->allPlayers)
    if (unit) engine::destroy(unit.get());
  for (int i = 0; i < 60 && !events()->gameOver; ++i) frames(1);
  ASSERT_TRUE(events()->gameOver);
  simulate(3);
  ASSERT_TRUE(shown("RestartButton"));
  const std::string angle = text("AngleText");
  auto* r = findAny("RestartButton")->getComponent<engine::RectTransform>();
  const Vec2 onButton = r->screenRect().center();
  for (int i = 0; i < 4; ++i) {
    engine::Input::injectPointer(onButton + Vec2{0, float(i)}, true);
    frames(1);
    EXPECT_FALSE(shown("AimPanel"));
  }
  engine::Input::injectPointer({pointerXFor(12.5f), 300}, true);
  frames(2);
  engine::Input::injectPointer({pointerXFor(12.5f), 300}, false);
  frames(2);
  EXPECT_FALSE(shown("AimPanel"));
  EXPECT_EQ(text("AngleText"), angle);
  EXPECT_FALSE(rules()->flyingUnit());
  // A press on the open field behind the panel aims nothing either.
  shoot(12.5f);
  EXPECT_FALSE(shown("AimPanel"));
  EXPECT_EQ(text("AngleText"), angle);
  EXPECT_FALSE(rules()->flyingUnit());
  EXPECT_TRUE(shown("LevelFailPanel"));
}

}  // namespace

namespace {

TEST_F(BattleLevelTest, EachKindOfLevelSaysItsOwnWordsOnItsEndPanels) {
  struct Case {
    const char* level;
    const char* complete;
    const char* fail;
  } cases[] = {
      {"levels/01_roll", "Well rolled!", "Out of rolls. Try again!"},
      {"levels/04_battle", "Enemy flag down!", "Your army fell. Try again!"},
      {"levels/06_cannon", "Every target down!", "Out of shots. Try again!"},
      {"levels/10_drawing", "Well drawn!", "Out of shots. Draw again!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    startAt(test::levelIndex(c.level), {2});
    EXPECT_EQ(text("LevelCompletePanel/Card/Line"), c.complete);
    EXPECT_EQ(text("LevelFailPanel/Card/Line"), c.fail);
  }
}

}  // namespace
