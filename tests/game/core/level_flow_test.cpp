// The spine on the real main scene: first start, stored levels, next level and restart reloads,
// test mode, slow motion and the level-complete sequence.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "game/support/game_fixture.h"

namespace {

using engine::ProgressionStatus;

// Runs the real main scene and checks what ends up in the store, on the labels and among the
// scene's root objects. Most tests put keys in the store and load the scene again, because the
// level to play is picked while the scene starts. The stored index counts from zero but labels and
// level objects count from one, so index 1 is "Level 2" and the root object Level2. Buttons write
// to the store at the click, and finishReload() then brings up the new scene. The derived WonLevel
// fixture repeats this with a store in a file and a level won by a real roll.
class LevelFlow : public test::GameTest {
 protected:
  // Steps frames until `seconds` of game time have passed since the call.
  void runGameTime(double seconds) {
    // Game time follows the time scale, so slow motion needs more frames for the same span, and a
    // scale of zero would never finish. The 1e-6 in the loop keeps rounding in the summed frame
    // times from costing an extra frame.
    double end = rt().time() + seconds;
    while (rt().time() + 1e-6 < end) frames(1);
  }
  // Reloads the main scene, applying `levelJson` to the level manager before it starts.
  void reloadWithLevelManager(std::string_view levelJson) {
    // ASSERT in a helper leaves only the helper, so the calling test goes on after a failure here.
    ASSERT_TRUE(rt().loadSceneNow(0));
    // The fields go in after the load and before the first frame, so the level manager finds them
    // when it starts. One frame later the level would already be chosen.
    ASSERT_TRUE(engine::SceneLoader::applyFields(levels(), levelJson, "test"));
    frames(1);
  }
  bool placed(std::string_view levelName) {
    // Only root objects are searched, and one already being destroyed doesn't count as placed.
    for (engine::SceneObject* r : scene().roots())
      if (r->name() == levelName && !r->isDestroying()) return true;
    return false;
  }
  int placedLevels() {
    int n = 0;
    // rfind with position 0 is a prefix test. LevelManager is also a root whose name starts with
    // "Level", so it has to be left out of the count.
    for (engine::SceneObject* r : scene().roots())
      if (r->name().rfind("Level", 0) == 0 && r->name() != "LevelManager") ++n;
    return n;
  }
};

TEST_F(LevelFlow, FirstStartWithAnEmptyStoreWritesItsKeysAndShowsLevelOne) {
  EXPECT_EQ(store().getInt("Level", -1), 0);
  EXPECT_EQ(store().getInt("FakeLevel", -1), 1);
  EXPECT_EQ(store().getInt("Coin", -1), 1000);
  EXPECT_EQ(store().getInt("CoinLevel", -1), 1);
  EXPECT_EQ(text("LevelText"), "Level 1");
  EXPECT_EQ(text("CoinsToUnlockText"), "300$");
  EXPECT_EQ(text("CoinsText"), "1K");
  EXPECT_EQ(refs().upgradeInfos[0].levelText->text, "Lvl: 1 / 3");
  EXPECT_TRUE(placed("Level1"));
  EXPECT_EQ(placedLevels(), 1);
  EXPECT_EQ(rt().targetFrameRate(), 60);
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f);

  EXPECT_TRUE(shown("StartPanel"));
  EXPECT_FALSE(shown("GamePlayPanel"));
  EXPECT_FALSE(shown("LevelCompletePanel"));
  EXPECT_FALSE(shown("LevelFailPanel"));
  EXPECT_FALSE(gm().gamePlaying);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0) << "the main scene logs no error";
}

TEST_F(LevelFlow, StoredIndexPicksTheLevelShownAndPlaced) {
  // Index 0 comes last, so showing Level 1 again proves that the stored value is read on each load
  // and nothing is left over from index 2.
  for (int index : {1, 2, 0}) {
    store().setInt("Level", index);
    ASSERT_TRUE(loadMain());
    std::string number = std::to_string(index + 1);
    EXPECT_EQ(text("LevelText"), "Level " + number);
    EXPECT_TRUE(placed("Level" + number)) << index;
    EXPECT_EQ(placedLevels(), 1) << index;
    EXPECT_EQ(game::LevelManager::currentLevel, index);
  }
}

TEST_F(LevelFlow, StoredIndexOutsideTheLevelsPlaysTheFirstAndSaysWhy) {
  // The size is the smallest index that is too large, so this case catches an off-by-one in the
  // range check that 99 would miss.
  const int pastTheEnd = int(levels().levels.size());
  for (int bad : {pastTheEnd, 99, -2}) {
    store().setInt("Level", bad);
    ASSERT_TRUE(loadMain());
    EXPECT_TRUE(loggedError("level index " + std::to_string(bad))) << bad;
    EXPECT_EQ(text("LevelText"), "Level 1");
    EXPECT_TRUE(placed("Level1"));
    // The bad index is replaced in the store as well, so the next start doesn't meet it again.
    EXPECT_EQ(store().getInt("Level", -1), 0);
  }
}

TEST_F(LevelFlow, PlayButtonStartsPlayOnceAndTwiceAlike) {
  ASSERT_TRUE(click("PlayButton"));
  EXPECT_FALSE(shown("StartPanel"));
  EXPECT_TRUE(shown("GamePlayPanel"));
  EXPECT_TRUE(gm().gamePlaying);
  // Calls the handler directly a second time: it must set the panels to fixed states, not toggle
  // them.
  gm().PlayGame();
  frames(1);
  EXPECT_FALSE(shown("StartPanel"));
  EXPECT_TRUE(shown("GamePlayPanel"));
  EXPECT_TRUE(gm().gamePlaying);
}

TEST_F(LevelFlow, NextLevelAdvancesAndWrapsAfterTheLast) {
  struct Case {
    int stored, next;
    bool wraps;
  };
  ASSERT_TRUE(loadMain());
  const int last = int(engine::findObjectOfType<game::LevelManager>()->levels.size()) - 1;
  // With fewer than three levels, index 1 would be the last one and the case 1 to 2 would wrap.
  ASSERT_GE(last, 2);
  for (Case c : {Case{0, 1, false}, Case{1, 2, false}, Case{last, 0, true}}) {
    // Cleared for each case, so a "No more levels" line can only come from this case's click.
    engine::log::clear();
    store().setInt("Level", c.stored);
    ASSERT_TRUE(loadMain());
    // The panel is opened by hand to reach its button without a win, so here the click itself has
    // to advance the index.
    refs().levelCompletePanel->setActive(true);
    ASSERT_TRUE(click("NextLevelButton"));
    EXPECT_EQ(store().getInt("Level", -1), c.next);
    EXPECT_EQ(logged("No more levels"), c.wraps) << c.stored;
    finishReload();
    EXPECT_EQ(text("LevelText"), "Level " + std::to_string(c.next + 1));
    EXPECT_FALSE(shown("LevelCompletePanel")) << "a fresh scene";
    EXPECT_TRUE(placed("Level" + std::to_string(c.next + 1)));
  }
}

TEST_F(LevelFlow, EachWrapCountsALapOfTheListsLength) {
  ASSERT_TRUE(loadMain());
  const int size = int(levels().levels.size());
  for (int lap : {1, 2}) {
    store().setInt("Level", size - 1);
    ASSERT_TRUE(loadMain());
    refs().levelCompletePanel->setActive(true);
    ASSERT_TRUE(click("NextLevelButton"));
    EXPECT_EQ(store().getInt("Level", -1), 0);
    // The count adds up over reloads: the first wrap writes 1 and the second 2, while the length
    // is the list's size both times.
    EXPECT_EQ(store().getInt("Lap", -1), lap);
    EXPECT_EQ(store().getInt("LapLength", -1), size);
    finishReload();
    EXPECT_EQ(text("LevelText"), "Level 1") << "a lap of today's list starts again at the first";
  }
}

// Stores that went round a list of `length` levels, started with today's longer list.
TEST_F(LevelFlow, AfterALapOfAShorterListTheNextStartGoesOnToTheFirstLevelAddedSince) {
  ASSERT_TRUE(loadMain());
  const int size = int(levels().levels.size());
  ASSERT_GT(size, 16);
  struct Case {
    int lap, length, stored, plays;  // -1: no such key
    bool error;
  };
  // A start is sent on only when a lap was finished, its length is shorter than today's list and
  // the stored index lies below that length. For lap 1 of 15 at index 3, it plays index 15, shown
  // as "Level 16"; at index 20 it stays, since 20 is already past the old end.
  for (Case c : {Case{1, 15, 3, 15, false},      // went round fifteen, replaying: on to 16
                 Case{2, 15, 0, 15, false},      // the same on its third lap
                 Case{1, 15, 20, 20, false},     // already among the new levels
                 Case{1, size, 3, 3, false},     // went round today's list
                 Case{-1, -1, 3, 3, false},      // a store from before laps were counted
                 Case{0, 15, 3, 3, false},       // no lap finished
                 Case{1, size + 5, 3, 3, true},  // a longer list than today's: said, kept
                 Case{1, 0, 3, 3, true}}) {      // a damaged length
    SCOPED_TRACE("lap " + std::to_string(c.lap) + " of " + std::to_string(c.length) + " at " +
                 std::to_string(c.stored));
    engine::log::clear();
    // Wipes the previous row's keys. Without this, the row that writes no lap keys would inherit
    // them from the row before.
    store().deleteAll();
    store().setInt("Manual", 1);
    store().setInt("Level", c.stored);
    if (c.lap >= 0) store().setInt("Lap", c.lap);
    if (c.length >= 0) store().setInt("LapLength", c.length);
    ASSERT_TRUE(loadMain());
    EXPECT_EQ(game::LevelManager::currentLevel, c.plays);
    EXPECT_EQ(text("LevelText"), "Level " + std::to_string(c.plays + 1));
    EXPECT_EQ(store().getInt("Level", -1), c.plays);
    // An impossible length is reported, but the stored level is still played. A missing length or
    // a lap count of 0 is not an error.
    EXPECT_EQ(loggedError("lap length"), c.error);
    if (c.plays != c.stored) {
      // Storing today's size marks the move as done. If 15 stayed, a later index below 15 would be
      // sent on again.
      EXPECT_EQ(store().getInt("LapLength", -1), size) << "sent on once";
      ASSERT_TRUE(loadMain());
      EXPECT_EQ(game::LevelManager::currentLevel, c.plays) << "the next start stays";
    }
  }
}

TEST_F(LevelFlow, TestModeIsNeverSentOnNorCountsALap) {
  store().setInt("Lap", 1);
  store().setInt("LapLength", 15);
  // TestLevel counts from one, so 4 plays index 3. The lap keys above would send a normal start on
  // to index 15.
  reloadWithLevelManager(R"({"TestLevel": 4})");
  EXPECT_EQ(game::LevelManager::currentLevel, 3);
  EXPECT_EQ(store().getInt("LapLength", -1), 15);
}

// A real roll won by the strongest bottle, on a store kept in a file as the game keeps it.
class WonLevel : public LevelFlow {
 protected:
  void beforeLoad() override {
    path = tempPath("prefs.db");
    // The path is set before the writes, so that both keys go to the file-backed store the scene
    // will load from.
    engine::setCurrentPrefsPath(path);
    store().setInt("Manual", 1);
    store().setInt("Level", 1);
  }
  // Rolls the strongest unit's bottle from the roll spot and runs until the complete panel.
  void winTheRoll() {
    // Play has to start first: the loop below takes gamePlaying turning false as the moment of the
    // win, and it is false before play too.
    ASSERT_TRUE(click("PlayButton"));
    const auto& kinds = gm().allTanksPrefabs;
    ASSERT_FALSE(kinds.empty());
    // The list's last entry is taken as the strongest unit. Its bottle is read from the template,
    // so no unit has to be placed on the board.
    auto* unit = kinds.back().get()->getComponent<game::PlayerReferences>();
    engine::SceneObject* spot = engine::findWithTag("Roll");
    ASSERT_NE(spot, nullptr);
    engine::Vec3 at = spot->getComponent<engine::Collider>()->bounds().center();
    at.y = 2.5f;
    const engine::TemplateRef& bottle = unit->rollableBotle;
    ASSERT_TRUE(engine::instantiate(bottle, at, bottle.get()->rotation()));
    paidAtWin = -1;
    // Gives up after 900 frames, so a roll that never wins fails the check below instead of
    // hanging.
    for (int i = 0; i < 60 * 15 && !shown("LevelCompletePanel"); ++i) {
      frames(1);
      // Keeps the coin total from the first frame after play ends, before the panel shows. Tests
      // compare later totals with it to catch a second payment.
      if (paidAtWin < 0 && !gm().gamePlaying) paidAtWin = store().getInt("Coin", -1);
    }
    ASSERT_TRUE(shown("LevelCompletePanel"));
  }
  // What a new start finds in the file, without this process's memory.
  int inFile(const char* key) {
    // A separate store object opened on the same path sees only what has reached the file; -1
    // means the key isn't there.
    engine::PreferencesStore file;
    EXPECT_TRUE(file.open(path));
    return file.getInt(key, -1);
  }
  std::string path;
  int paidAtWin = -1;
};

TEST_F(WonLevel, AQuitOnTheCompletePanelStartsTheNextLevelPaidOnce) {
  const int before = store().getInt("Coin", -1);
  winTheRoll();
  ASSERT_GT(paidAtWin, before);
  // Index 1 was won, so 2 is already in the file although the next-level button was never clicked.
  // currentLevel stays at 1 until the next load.
  EXPECT_EQ(inFile("Level"), 2) << "the next level is stored with the win";
  EXPECT_EQ(inFile("Coin"), paidAtWin);
  EXPECT_EQ(game::LevelManager::currentLevel, 1) << "the won level is still the one played";
  ASSERT_FALSE(analytics().events.empty());
  EXPECT_EQ(analytics().events.back().status, ProgressionStatus::Complete);
  EXPECT_EQ(analytics().events.back().progression2, "Level2") << "names the level won";

  // Killed on the panel: the next start reads the file alone.
  engine::setCurrentPrefsPath(path);
  ASSERT_TRUE(loadMain());
  EXPECT_EQ(text("LevelText"), "Level 3");
  EXPECT_TRUE(placed("Level3"));
  EXPECT_EQ(store().getInt("Coin", -1), paidAtWin);
}

TEST_F(WonLevel, NextLevelAfterAWinOnlyLoadsTheSceneItStored) {
  winTheRoll();
  ASSERT_TRUE(click("NextLevelButton"));
  finishReload();
  EXPECT_EQ(text("LevelText"), "Level 3");
  // The win already moved the index from 1 to 2. A button that advanced again would leave 3 here
  // and skip a level.
  EXPECT_EQ(store().getInt("Level", -1), 2);
  EXPECT_EQ(store().getInt("Coin", -1), paidAtWin);
}

TEST_F(LevelFlow, RestartKeepsTheLevelAndTheCoinsEarned) {
  store().setInt("Level", 1);
  ASSERT_TRUE(loadMain());
  // The first start gave 1000 coins, so the total becomes 1500 and must read "1.5K" after the
  // reload.
  wallet().IncreaseCoins(500);
  refs().levelFailPanel->setActive(true);
  ASSERT_TRUE(click("RestartButton"));
  finishReload();
  EXPECT_EQ(store().getInt("Level", -1), 1);
  EXPECT_EQ(text("LevelText"), "Level 2");
  EXPECT_TRUE(placed("Level2"));
  EXPECT_EQ(store().getInt("Coin", -1), 1500);
  EXPECT_EQ(text("CoinsText"), "1.5K");
  EXPECT_FALSE(shown("LevelFailPanel"));
}

TEST_F(LevelFlow, TestModePlaysItsLevelAndWritesOnlyWithSaveTest) {
  // The fixture's own first load wrote "Level", so the store is emptied to let hasKey show whether
  // test mode writes it.
  store().deleteAll();
  reloadWithLevelManager(R"({"TestLevel": 2})");
  EXPECT_EQ(text("LevelText"), "Level 2");
  EXPECT_TRUE(placed("Level2"));
  EXPECT_FALSE(store().hasKey("Level"));
  // The events name the stored level, not the one played.
  ASSERT_FALSE(analytics().events.empty());
  // With no "Level" key the stored index counts as 0, hence "Level1" while Level2 is on the board.
  EXPECT_EQ(analytics().events.back().progression2, "Level1");
  levels().IncreaseLevel();
  levels().ResetLevel();
  EXPECT_FALSE(store().hasKey("Level"));

  reloadWithLevelManager(R"({"TestLevel": 2, "saveTest": true})");
  EXPECT_TRUE(placed("Level2"));
  EXPECT_FALSE(store().hasKey("Level")) << "test mode never writes at start";
  levels().IncreaseLevel();
  // Test level 2 is index 1, so the next index, 2, is stored once saveTest is set.
  EXPECT_EQ(store().getInt("Level", -1), 2);
}

TEST_F(LevelFlow, SlowMotionRunsAQuarterSecondOfGameTimeAtPointThree) {
  double t0 = rt().time(), r0 = rt().realTime();
  gm().startSequence(gm().AddSlowMo());
  // No frame has run yet: the sequence sets the scale as soon as it is started.
  EXPECT_FLOAT_EQ(rt().timeScale(), 0.3f);
  runGameTime(0.24);
  EXPECT_FLOAT_EQ(rt().timeScale(), 0.3f);
  while (rt().timeScale() != 1.f && rt().time() - t0 < 1) frames(1);
  EXPECT_NEAR(rt().time() - t0, 0.25, 0.01);
  // The wait is counted in game time, so at scale 0.3 it lasts 0.25 / 0.3, about 0.83 s, of real
  // time.
  EXPECT_NEAR(rt().realTime() - r0, 0.25 / 0.3, 0.04);
}

TEST_F(LevelFlow, ReloadDuringSlowMotionGivesNormalSpeed) {
  gm().startSequence(gm().AddSlowMo());
  // Three frames leave the sequence unfinished, so the reload has to interrupt it.
  frames(3);
  ASSERT_FLOAT_EQ(rt().timeScale(), 0.3f);
  ui().RestartLevel();
  finishReload();
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f);
  // Another second gives a sequence surviving from the old scene time to change the scale, which
  // it must not do.
  simulate(1);
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f);
}

// A bottle with two drawn spheres, one sphere on an inactive child, and a box.
constexpr const char* kBottle = R"({"objects": [{"name": "TestBottle", "position": [0, 1, 3],
  "children": [
    {"name": "SphereA", "components": [{"type": "SphereCollider"},
                                       {"type": "MeshRenderer", "mesh": "sphere"}]},
    {"name": "Body", "components": [{"type": "BoxCollider"}, {"type": "MeshRenderer"}],
     "children": [{"name": "SphereB", "position": [0, 0.5, 0],
                   "components": [{"type": "SphereCollider"},
                                  {"type": "MeshRenderer", "mesh": "sphere"}]}]},
    {"name": "SphereOff", "active": false,
     "components": [{"type": "SphereCollider"}, {"type": "MeshRenderer", "mesh": "sphere"}]}]}]})";

int coinsInFlight(game::FXManager& fx) {
  int n = 0;
  // Empty slots count as nothing, and an active coin image counts as one in flight.
  for (auto& c : fx.coinImages) n += c && c->activeSelf();
  return n;
}

TEST_F(LevelFlow, LevelCompleteSequenceFliesCoinsAtOnePointTwoAndShowsThePanelAtTwo) {
  ASSERT_TRUE(load(kBottle));
  engine::SceneObject* bottle = findAny("TestBottle");
  auto drawn = [&](const char* n) {
    // Reads the renderer's own flag, not whether the object is active. SphereOff can therefore
    // count as drawn while its object is inactive.
    return findAny(n)->getComponent<engine::MeshRenderer>()->enabled();
  };
  ASSERT_TRUE(click("PlayButton"));
  // Counted after the play click, so the later checks see only events that the sequence itself
  // adds.
  size_t events = analytics().events.size();
  double t0 = rt().time();
  gm().CallTransferCoins(bottle);
  EXPECT_FLOAT_EQ(rt().timeScale(), 0.3f) << "slow motion starts with the sequence";

  // Stops just short of the 1.2 s mark: slow motion is over by now, but the spheres must still be
  // there.
  runGameTime(1.15);
  EXPECT_TRUE(drawn("SphereA"));
  EXPECT_TRUE(shown("GamePlayPanel"));
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f);
  while (drawn("SphereA") && rt().time() - t0 < 2) frames(1);
  EXPECT_NEAR(rt().time() - t0, 1.2, 0.02);
  EXPECT_FALSE(drawn("SphereB"));
  EXPECT_TRUE(drawn("SphereOff")) << "an inactive sphere sends no coin";
  EXPECT_TRUE(drawn("Body"));
  EXPECT_EQ(coinsInFlight(fx()), 0) << "a transfer's first coin leaves 0.1 s later";

  // Lands at about 1.31 s, just past the first coins' start at 1.2 + 0.1 s and well before the
  // panel at 2.0 s.
  runGameTime(0.11);
  EXPECT_EQ(coinsInFlight(fx()), 2) << "one coin from each active sphere";
  EXPECT_FALSE(shown("LevelCompletePanel"));
  EXPECT_EQ(analytics().events.size(), events);

  while (!shown("LevelCompletePanel") && rt().time() - t0 < 3) frames(1);
  EXPECT_NEAR(rt().time() - t0, 2.0, 0.02);
  EXPECT_FALSE(shown("GamePlayPanel"));
  // Exactly one event may be added, and it comes with the panel, not with the coins.
  ASSERT_EQ(analytics().events.size(), events + 1);
  EXPECT_EQ(analytics().events.back().status, ProgressionStatus::Complete);
  EXPECT_EQ(analytics().events.back().progression2, "Level1");
}

TEST_F(LevelFlow, BottleWithoutSpheresStillCompletesTheLevel) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Plain", "components": [{"type": "BoxCollider"}]}]})"));
  gm().CallTransferCoins(findAny("Plain"));
  runGameTime(2.05);
  EXPECT_TRUE(shown("LevelCompletePanel"));
  // Coins would leave after a delay, so the extra second makes sure none is merely late.
  simulate(1);
  EXPECT_EQ(coinsInFlight(fx()), 0);
  EXPECT_EQ(fx().i, 0) << "no coin image was taken";
}

TEST_F(LevelFlow, FailShowsItsPanelAtOnceAndReports) {
  ASSERT_TRUE(click("PlayButton"));
  ui().LevelFail();
  // No frame is stepped after LevelFail(), so the panels must switch within the call, unlike the
  // timed sequence after a win.
  EXPECT_TRUE(shown("LevelFailPanel"));
  EXPECT_FALSE(shown("GamePlayPanel"));
  EXPECT_EQ(analytics().events.back().status, ProgressionStatus::Fail);
}

TEST_F(LevelFlow, DestroyAllAndBottleHandOverActOnUnitsTilesAndControls) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Unit", "components": [{"type": "PlayerReferences"}],
     "children": [{"name": "Hit", "components": [{"type": "BoxCollider", "isTrigger": true}]}]},
    {"name": "TileA", "components": [{"type": "TileReferences", "tileId": "tA"}]},
    {"name": "TileOff", "active": false,
     "components": [{"type": "TileReferences", "tileId": "tOff"}]}]})"));
  // The pointer is still good after DestroyAll(), which only deactivates the unit. The trigger
  // sits on a child object, so the change has to reach below the unit itself.
  auto* box = findAny("Hit")->getComponent<engine::BoxCollider>();
  gm().DestroyAll();
  EXPECT_FALSE(box->isTrigger());
  EXPECT_FALSE(findAny("Unit")->activeSelf());

  EXPECT_FALSE(shown("Controls"));
  // Passing no bottle must still mark the active tiles and show the controls. The inactive tile is
  // passed over and keeps avoidSave false.
  gm().LoadAllMoveableBottles(nullptr);
  EXPECT_TRUE(findAny("TileA")->getComponent<game::TileReferences>()->avoidSave);
  EXPECT_FALSE(findAny("TileOff")->getComponent<game::TileReferences>()->avoidSave);
  EXPECT_TRUE(shown("Controls"));
}

}  // namespace
