// The merge board on the real content, driven by the pointer through the main camera: the first
// run and later starts, purchases and the buy button, drops, merges, returns, bounds, the roll
// start and its return, and the haptics of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/platform/haptics.h"
#include "game/board/drag.h"
#include "game/board/level_references.h"
#include "game/board/merge_hint.h"
#include "game/board/player_spawn_manager.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/camera_move.h"
#include "game/support/game_fixture.h"

namespace {

using engine::HapticEffect;
using engine::Vec3;
using Store = std::map<std::string, int>;

void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The hand-placed units of the first run, as board/board.json places them.
const Store kHandPlaced = {{"Tile_r1c0", 1}, {"Tile_r1c2", 1}, {"Tile_r2c1", 2}};

class Board : public test::BoardTest {
 protected:
  // The tile keys in the store.
  Store tileKeys() {
    Store out;
    for (auto* t : engine::findObjectsOfType<game::TileReferences>())
      if (store().hasKey(t->tileId)) out[t->tileId] = store().getInt(t->tileId);
    return out;
  }
  // Tiles and the kinds of the units they record.
  Store recorded() {
    Store out;
    for (auto* t : engine::findObjectsOfType<game::TileReferences>())
      if (auto* u = unitOn(t->tileId)) out[t->tileId] = u->playerId;
    return out;
  }
  std::vector<HapticEffect> played() { return haptics().played; }
  engine::SceneObject* bottle() {
    auto* b = engine::findObjectOfType<game::BottleRollController>();
    return b ? b->object() : nullptr;
  }
};

// Starts from a later run: "Manual" stored and the given board.
class LaterBoard : public Board {
 protected:
  void SetUp() override {
    seed = later;
    seed["Manual"] = 1;
    Board::SetUp();
  }
  Store later;
};

TEST_F(Board, FirstRunTakesOverTheHandPlacedUnitsAndMakesNone) {
  frames(2);

  EXPECT_EQ(store().getInt("Manual", -1), 1);
  EXPECT_EQ(units().size(), kHandPlaced.size());
  EXPECT_EQ(recorded(), kHandPlaced);
  for (const auto& [tileId, kind] : kHandPlaced) {
    expectNear(unitOn(tileId)->object()->position(), tilePos(tileId));
    EXPECT_EQ(unitOn(tileId)->powerUI->text, kind == 1 ? "1" : "2");  // power 1 and 2
  }
  settle();
  EXPECT_EQ(tileKeys(), kHandPlaced);
  EXPECT_EQ(units().size(), kHandPlaced.size());
}

TEST_F(Board, AFirstLaunchCutShortKeepsTheStartingUnits) {
  frames(2);  // killed before the delayed board save would have run
  Store left = tileKeys();
  ASSERT_TRUE(store().hasKey("Manual"));
  left["Manual"] = store().getInt("Manual");
  EXPECT_EQ(tileKeys(), kHandPlaced) << "the board is stored with \"Manual\"";
  restart(left);
  frames(2);
  EXPECT_EQ(recorded(), kHandPlaced);
  EXPECT_EQ(units().size(), kHandPlaced.size());
}

TEST_F(Board, LaterStartRestoresTheBoardFromTheTileKeysAndHidesTheHandPlacedUnits) {
  restart({{"Manual", 1}, {"Tile_r0c0", 3}, {"Tile_r4c2", 10}, {"Tile_r3c1", 99}});
  frames(2);
  EXPECT_EQ(recorded(), (Store{{"Tile_r0c0", 3}, {"Tile_r4c2", 10}}));
  expectNear(unitOn("Tile_r0c0")->object()->position(), tilePos("Tile_r0c0"));
  EXPECT_EQ(units().size(), 2u);  // the hand-placed ones are hidden
  EXPECT_FALSE(shown("Placed1_unit1"));
  // A stored kind that no template has leaves its tile empty, named in the log.
  EXPECT_TRUE(logged("Tile_r3c1"));
  EXPECT_TRUE(logged("kind 99"));
  EXPECT_EQ(unitOn("Tile_r3c1"), nullptr);
  settle();
  EXPECT_EQ(tileKeys(), (Store{{"Tile_r0c0", 3}, {"Tile_r4c2", 10}}));
}

TEST_F(Board, LaterStartWithNoTileKeysLeavesTheBoardEmpty) {
  restart({{"Manual", 1}});
  settle();
  EXPECT_TRUE(units().empty());
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(tileKeys().empty());
}

// Bought spots are switched on before the board is filled: their tiles take part in restoring,
// saving and purchases; the others keep their keys untouched.
TEST_F(Board, BoughtSpotsJoinTheBoardAndTheOthersKeepTheirKeys) {
  restart({{"Manual", 1}, {"spotLevel", 3}, {"Tile_r5c0", 4}, {"Tile_r6c2", 6}});
  frames(2);
  EXPECT_TRUE(shown("Spot1"));
  EXPECT_TRUE(shown("Spot2"));
  EXPECT_FALSE(shown("Spot3"));
  EXPECT_EQ(recorded(), (Store{{"Tile_r5c0", 4}}));
  settle();
  EXPECT_EQ(store().getInt("Tile_r5c0", -1), 4);
  EXPECT_EQ(store().getInt("Tile_r6c2", -1), 6);  // on a spot not bought: neither saved nor cleared
}

TEST_F(Board, TwoPurchasesFillTheFirstTwoFreeTilesAndCostTwiceThePrice) {
  frames(2);
  play();
  std::vector<std::string> freeTiles;
  for (auto* t : engine::findObjectsOfType<game::TileReferences>())
    if (!t->objectOnTile) freeTiles.push_back(t->tileId);
  ASSERT_GE(freeTiles.size(), 2u);
  const int before = wallet().GetCoins();
  const int price = gm().coinsToUnlock;
  ASSERT_GE(before, 2 * price);
  ASSERT_TRUE(click("BuyButton"));
  frames(1);
  ASSERT_TRUE(click("BuyButton"));
  settle();
  EXPECT_EQ(wallet().GetCoins(), before - 2 * price);
  ASSERT_NE(unitOn(freeTiles[0]), nullptr);
  ASSERT_NE(unitOn(freeTiles[1]), nullptr);
  EXPECT_EQ(unitOn(freeTiles[0])->playerId, 1);
  EXPECT_EQ(unitOn(freeTiles[1])->playerId, 1);
  expectNear(unitOn(freeTiles[1])->object()->position(), tilePos(freeTiles[1]));
  EXPECT_EQ(units().size(), kHandPlaced.size() + 2);
  EXPECT_EQ(tileKeys().size(), kHandPlaced.size() + 2);
}

TEST_F(Board, BuyButtonNeedsAFreeTileAndTheBalance) {
  struct Case {
    const char* what;
    bool fullBoard;
    int balance;
    bool pressable;
  };
  const Case cases[] = {{"free tiles, balance exactly the price", false, 300, true},
                        {"free tiles, balance one short", false, 299, false},
                        {"every tile full, rich", true, 100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store keys = {{"Manual", 1}, {"Coin", c.balance}};
    if (c.fullBoard)
      for (int r = 0; r < 5; ++r)
        for (int col = 0; col < 3; ++col)
          keys["Tile_r" + std::to_string(r) + "c" + std::to_string(col)] = 1;
    restart(keys);
    frames(3);
    play();
    frames(1);
    EXPECT_EQ(button("BuyButton")->interactable, c.pressable);
    if (c.pressable) {
      ASSERT_TRUE(click("BuyButton"));
      frames(1);
      EXPECT_EQ(wallet().GetCoins(), 0);
      EXPECT_FALSE(button("BuyButton")->interactable);
    }
  }
}

TEST_F(Board, UnitDroppedOnAFreeTileStandsExactlyOnIt) {
  settle();
  play();
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  pickUp(unit);
  EXPECT_EQ(played(), std::vector<HapticEffect>{HapticEffect::MediumImpact});
  holdOverTile("Tile_r0c1");
  // Lifted off its tile, over the free one: highlighted in the hit colour at the tile.
  EXPECT_NEAR(unit->object()->position().y, 2 * kLift, 1e-3f);
  EXPECT_EQ(unitOn("Tile_r1c0"), nullptr);
  ASSERT_TRUE(highlightShown());
  EXPECT_EQ(highlightColor(), gm().hitColor);
  EXPECT_NEAR(highlight()->position().x, tilePos("Tile_r0c1").x, 1e-4f);
  EXPECT_NEAR(highlight()->position().z, tilePos("Tile_r0c1").z, 1e-4f);
  releaseHere();
  EXPECT_EQ(unit->object()->position(), tilePos("Tile_r0c1"));
  EXPECT_EQ(unit->currentTile.get(), tile("Tile_r0c1")->object());
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(played(),
            (std::vector<HapticEffect>{HapticEffect::MediumImpact, HapticEffect::Success}));
  settle();
  EXPECT_EQ(tileKeys(), (Store{{"Tile_r0c1", 1}, {"Tile_r1c2", 1}, {"Tile_r2c1", 2}}));
}

TEST_F(Board, TwoEqualUnitsMergeIntoTheNextKindOnTheTargetsTile) {
  settle();
  play();
  const int coins = wallet().GetCoins();
  game::PlayerReferences* held = unitOn("Tile_r1c0");
  game::PlayerReferences* target = unitOn("Tile_r1c2");
  engine::Ref<engine::SceneObject> heldObject = held->object(), targetObject = target->object();
  pickUp(held);
  holdOverTile("Tile_r1c2");
  ASSERT_TRUE(highlightShown());
  EXPECT_EQ(highlightColor(), gm().hitColor);
  EXPECT_TRUE(
      held->object()->find("Touch")->getComponent<game::RayCastHitDetection>()->mergePlayers);
  releaseHere();
  frames(1);
  EXPECT_FALSE(heldObject);
  EXPECT_FALSE(targetObject);
  // Frames until the new unit's overlap records it; the keys change 0.05 s of real time later.
  for (int i = 0; i < 5 && !unitOn("Tile_r1c2"); ++i) frames(1);
  game::PlayerReferences* made = unitOn("Tile_r1c2");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->playerId, 2);
  EXPECT_EQ(made->object()->position(), tilePos("Tile_r1c2"));
  EXPECT_EQ(made->currentTile.get(), tile("Tile_r1c2")->object());
  EXPECT_EQ(unitOn("Tile_r1c0"), nullptr);
  EXPECT_EQ(units().size(), 2u);
  EXPECT_EQ(tileKeys(), kHandPlaced);
  advanceRealTime(0.03f);
  EXPECT_EQ(tileKeys(), kHandPlaced);
  advanceRealTime(0.03f);
  EXPECT_EQ(tileKeys(), (Store{{"Tile_r1c2", 2}, {"Tile_r2c1", 2}}));
  EXPECT_EQ(wallet().GetCoins(), coins);
  EXPECT_EQ(played(),
            (std::vector<HapticEffect>{HapticEffect::MediumImpact, HapticEffect::Success}));
}

TEST_F(Board, ReleaseOverAnotherPowerOrOverNothingSendsTheUnitBackExactly) {
  struct Case {
    const char* what;
    float x, z;  // where the unit is held
    bool highlighted;
  };
  const Case cases[] = {{"over a unit of power 2", 0, -2, true},
                        {"over the empty ground beyond the tiles", 0, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart({});
    settle();
    play();
    haptics().played.clear();
    game::PlayerReferences* unit = unitOn("Tile_r1c0");
    const Vec3 from = unit->object()->position();
    pickUp(unit);
    holdOver(c.x, c.z);
    EXPECT_EQ(highlightShown(), c.highlighted);
    if (c.highlighted) {
      EXPECT_EQ(highlightColor(), gm().dangerColor);
      EXPECT_NEAR(highlight()->position().x, c.x, 1e-4f);
      EXPECT_NEAR(highlight()->position().z, c.z, 1e-4f);
    }
    releaseHere();
    EXPECT_EQ(unit->object()->position(), from);
    EXPECT_FALSE(highlightShown());
    EXPECT_EQ(played(),
              (std::vector<HapticEffect>{HapticEffect::MediumImpact, HapticEffect::Failure}));
    settle();
    EXPECT_EQ(unitOn("Tile_r1c0"), unit);
    EXPECT_EQ(tileKeys(), kHandPlaced);
  }
}

// A unit in the hand belongs to the tile it came from until it is put down: carried over a unit of
// another kind, it must not take that tile's key (the resting unit would be gone from the save).
TEST_F(Board, UnitCarriedOverAnOccupiedTileLeavesEverySavedKindInPlace) {
  settle();
  play();
  game::PlayerReferences* resting = unitOn("Tile_r2c1");
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  pickUp(unit);
  holdOverTile("Tile_r2c1");
  settle();  // long past the save the overlap would schedule
  EXPECT_EQ(unitOn("Tile_r2c1"), resting);
  EXPECT_EQ(tileKeys(), kHandPlaced) << "a save while the unit is held";
  holdOverTile("Tile_r0c1");
  holdOver(0, 5);
  settle();
  EXPECT_EQ(unitOn("Tile_r2c1"), resting) << "the carried unit left; the resting one stays";
  EXPECT_EQ(tileKeys(), kHandPlaced);
  releaseHere();
  settle();
  EXPECT_EQ(unitOn("Tile_r1c0"), unit);
  EXPECT_EQ(unit->currentTile.get(), tile("Tile_r1c0")->object());
  EXPECT_EQ(tileKeys(), kHandPlaced);
  // Put down on a free tile after crossing others, it is saved there and only there.
  pickUp(unit);
  holdOverTile("Tile_r2c1");
  holdOverTile("Tile_r0c1");
  releaseHere();
  settle();
  EXPECT_EQ(unitOn("Tile_r0c1"), unit);
  EXPECT_EQ(tileKeys(), (Store{{"Tile_r0c1", 1}, {"Tile_r1c2", 1}, {"Tile_r2c1", 2}}));
}

// The held unit remembers the unit it found under it and the highlight it lit; both must follow
// what is under it frame by frame, and a highlight put in the old one's place.
TEST_F(Board, VerdictAndHighlightFollowEachUnitPassedOverAndAReplacedHighlight) {
  settle();
  play();
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  auto* detection = unit->object()->find("Touch")->getComponent<game::RayCastHitDetection>();
  pickUp(unit);
  struct Step {
    const char* tile;
    bool merge;
  };
  for (const Step& s : {Step{"Tile_r2c1", false}, Step{"Tile_r1c2", true}, Step{"Tile_r2c1", false},
                        Step{"Tile_r1c2", true}}) {
    SCOPED_TRACE(s.tile);
    holdOverTile(s.tile);
    ASSERT_TRUE(highlightShown());
    EXPECT_EQ(detection->mergePlayers, s.merge);
    EXPECT_EQ(highlightColor(), s.merge ? gm().hitColor : gm().dangerColor);
    EXPECT_NEAR(highlight()->position().x, tilePos(s.tile).x, 1e-4f);
    EXPECT_NEAR(highlight()->position().z, tilePos(s.tile).z, 1e-4f);
  }
  engine::SceneObject* old = highlight();
  engine::SceneObject* fresh = engine::instantiate(*old, old->position(), old->rotation());
  old->setActive(false);
  holdOverTile("Tile_r2c1");
  ASSERT_EQ(highlight(), fresh);
  EXPECT_TRUE(highlightShown());
  EXPECT_EQ(highlightColor(), gm().dangerColor);
  EXPECT_NEAR(fresh->position().z, tilePos("Tile_r2c1").z, 1e-4f);
  releaseHere();
  EXPECT_FALSE(highlightShown());
}

TEST_F(Board, HoverPassingFromATileToNothingClearsTheVerdictInTheSameFrame) {
  settle();
  play();
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  pickUp(unit);
  holdOverTile("Tile_r0c1");
  auto* drag = unit->object()->find("Touch")->getComponent<game::Drag>();
  ASSERT_TRUE(drag->avoidDragToStart);
  dragTo({0, kLift, 5});
  EXPECT_FALSE(drag->avoidDragToStart);
  EXPECT_FALSE(highlightShown());
  releaseHere();
}

class TopKind : public LaterBoard {
 protected:
  void SetUp() override {
    later = {{"Tile_r0c0", 10}, {"Tile_r0c2", 10}};
    LaterBoard::SetUp();
  }
};

TEST_F(TopKind, TwoUnitsOfTheTopKindNeverMerge) {
  settle();
  play();
  game::PlayerReferences* unit = unitOn("Tile_r0c0");
  const Vec3 from = unit->object()->position();
  pickUp(unit);
  holdOverTile("Tile_r0c2");
  EXPECT_FALSE(highlightShown());
  EXPECT_FALSE(
      unit->object()->find("Touch")->getComponent<game::RayCastHitDetection>()->mergePlayers);
  releaseHere();
  EXPECT_EQ(unit->object()->position(), from);
  settle();
  EXPECT_EQ(recorded(), (Store{{"Tile_r0c0", 10}, {"Tile_r0c2", 10}}));
}

TEST_F(Board, DragStopsAtTheBoundOnOneAxisAndFollowsThePointerOnTheOther) {
  simulate(0.6f);  // the level hands out its bounds 0.5 s after it starts
  play();
  const Vec3 limits = game::LevelReferences::instance->positionLimits;
  ASSERT_GT(limits.x, 0);
  ASSERT_GT(limits.z, 0);
  EXPECT_EQ(game::LevelReferences::instance->allDragAbles.size(), kHandPlaced.size());
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  pickUp(unit);
  holdOver(limits.x + 4, -1.5f);
  expectNear(unit->object()->position(), {limits.x, 2 * kLift, -1.5f});
  holdOver(-limits.x - 4, -3);
  expectNear(unit->object()->position(), {-limits.x, 2 * kLift, -3});
  holdOver(1, -limits.z - 3);
  expectNear(unit->object()->position(), {1, 2 * kLift, -limits.z});
  releaseHere();
}

TEST_F(Board, NothingMovesOrVibratesBeforePlayStarts) {
  settle();
  game::PlayerReferences* unit = unitOn("Tile_r1c0");
  const Vec3 from = unit->object()->position();
  pickUp(unit);
  holdOverTile("Tile_r0c1");
  EXPECT_EQ(unit->object()->position(), from);
  // Play starting while that refused press is still held picks nothing up either.
  gm().PlayGame();
  holdOverTile("Tile_r0c1");
  releaseHere();
  EXPECT_EQ(unit->object()->position(), from);
  EXPECT_TRUE(played().empty());
  EXPECT_FALSE(highlightShown());
  settle();
  EXPECT_EQ(tileKeys(), kHandPlaced);
}

// Content faults must not eat units: a merge with no next kind and a unit with no bottle.
TEST_F(Board, UnitIsKeptWhenTheNextKindOrItsBottleIsMissing) {
  settle();
  play();
  auto& prefabs = gm().allTanksPrefabs;
  prefabs.erase(
      std::remove_if(prefabs.begin(), prefabs.end(),
                     [](const engine::TemplateRef& t) { return t.name == "units/unit2"; }),
      prefabs.end());
  game::PlayerReferences* held = unitOn("Tile_r1c0");
  game::PlayerReferences* other = unitOn("Tile_r1c2");
  const Vec3 from = held->object()->position();
  pickUp(held);
  holdOverTile("Tile_r1c2");
  releaseHere();
  frames(1);
  EXPECT_TRUE(loggedError("kind 2"));
  ASSERT_EQ(unitOn("Tile_r1c2"), other);
  EXPECT_EQ(held->object()->position(), from);
  EXPECT_EQ(played().back(), HapticEffect::Failure);

  held->rollableBotle = {};
  pickUp(held);
  for (int i = 0; i < 3; ++i) pointAtRollPad();
  EXPECT_EQ(bottle(), nullptr);
  EXPECT_TRUE(loggedError("no bottle template"));
  EXPECT_TRUE(shown("GamePlayPanel"));
  releaseHere();
  EXPECT_EQ(held->object()->position(), from);
  settle();
  EXPECT_EQ(recorded(), kHandPlaced);
}

TEST_F(Board, UnitOverTheRollSpotBecomesItsBottleAndTheBoardComesBack) {
  settle();
  play();
  EXPECT_TRUE(shown("LiftUpMessage")) << "the roll hint, until the first roll";
  engine::SceneObject* rollSpot = engine::findWithTag("Roll");
  ASSERT_NE(rollSpot, nullptr);
  engine::SceneObject* label = rollSpot->find("Label");
  ASSERT_TRUE(label && label->activeInHierarchy());
  engine::SceneObject* cam = engine::Camera::main()->object();
  const Vec3 boardView = cam->position();
  const Vec3 runView = cam->getComponent<game::CameraMove>()->finalCamPos->position();

  game::PlayerReferences* unit = unitOn("Tile_r2c1");
  engine::Ref<engine::SceneObject> unitObject = unit->object();
  pickUp(unit);
  // The roll starts in the first frame the unit is over the pad, without a release.
  for (int i = 0; i < 4 && !bottle(); ++i) pointAtRollPad();
  ASSERT_NE(bottle(), nullptr);
  const float t0 = rt().realTime();
  // Runs frames until `seconds` of real time have passed since the roll start.
  auto until = [&](float seconds) {
    while (rt().realTime() < t0 + seconds - 1e-4f) frames(1);
  };
  // Made 0.5 above the held unit, which floats over the middle of the roll zone.
  const Vec3 zone = rollSpot->getComponent<engine::Collider>()->bounds().center();
  expectNear(bottle()->position(), {zone.x, 2 * kLift + 0.5f, zone.z}, 0.05f);
  EXPECT_EQ(bottle()->getComponent<game::BottleRollController>()->bottlePower, 2);
  // Keep the bottle where it is: this test is about the board, not the run.
  bottle()->getComponent<engine::RigidBody>()->setKinematic(true);
  frames(1);
  EXPECT_FALSE(unitObject);
  EXPECT_FALSE(shown("GamePlayPanel"));
  EXPECT_TRUE(gm().controls->activeInHierarchy());
  EXPECT_FALSE(label->activeInHierarchy());
  EXPECT_FALSE(highlightShown());
  releaseHere();

  until(0.95f);  // nothing rebuilt yet: the hand-placed units stand
  EXPECT_TRUE(shown("Placed1_unit1"));
  until(1.1f);
  EXPECT_FALSE(shown("Placed1_unit1"));
  // No save happened since the unit left its tile: it is back there.
  EXPECT_EQ(recorded(), kHandPlaced);
  expectNear(unitOn("Tile_r2c1")->object()->position(), tilePos("Tile_r2c1"));

  until(2.9f);
  EXPECT_GT(glm::distance(cam->position(), runView), 1e-3f);
  until(3.02f);
  expectNear(cam->position(), runView, 1e-4f);
  until(4.95f);
  EXPECT_EQ(gm().noOfChances, 0);
  EXPECT_FALSE(label->activeInHierarchy());
  until(5.02f);
  EXPECT_EQ(gm().noOfChances, 1);
  EXPECT_EQ(refs().chances[0]->color, (engine::Color{1, 0, 0, 1}));
  EXPECT_NE(refs().chances[1]->color, (engine::Color{1, 0, 0, 1}));
  EXPECT_TRUE(label->activeInHierarchy());
  until(6.05f);
  expectNear(cam->position(), boardView, 1e-4f);
  EXPECT_FALSE(shown("LevelFailPanel"));
  // The player has rolled: the hint does not come back with the board.
  EXPECT_FALSE(shown("LiftUpMessage"));
  EXPECT_TRUE(shown("BuyButton"));
}

// A unit made by a merge or a purchase and rolled before its tile's save ran comes back on that
// tile when the board is rebuilt, and a purchase keeps what it cost.
TEST_F(Board, AUnitRolledRightAfterItWasMadeComesBackOnItsTile) {
  struct Case {
    const char* what;
    const char* tileId;
    int kind;
  };
  for (Case c : {Case{"merged", "Tile_r1c2", 2}, Case{"bought", "", 1}}) {
    SCOPED_TRACE(c.what);
    restart({});
    settle();
    play();
    std::string tileId = c.tileId;
    if (tileId.empty()) {
      for (auto* t : engine::findObjectsOfType<game::TileReferences>())
        if (!t->objectOnTile && tileId.empty()) tileId = t->tileId;
      ASSERT_TRUE(click("BuyButton"));
    } else {
      pickUp(unitOn("Tile_r1c0"));
      holdOverTile(tileId);
      releaseHere();
    }
    const int coins = wallet().GetCoins();
    for (int i = 0; i < 5 && !unitOn(tileId); ++i) frames(1);
    ASSERT_NE(unitOn(tileId), nullptr);
    ASSERT_EQ(unitOn(tileId)->playerId, c.kind);
    pickUp(unitOn(tileId));  // before the save 0.05 s after its arrival
    EXPECT_EQ(store().getInt(tileId, -1), c.kind) << "the lift saved it";
    for (int i = 0; i < 4 && !bottle(); ++i) pointAtRollPad();
    ASSERT_NE(bottle(), nullptr);
    parkTheBottle();
    releaseHere();
    advanceRealTime(0.2f);
    EXPECT_EQ(store().getInt(tileId, -1), c.kind) << "no later save took it away";
    const float t0 = rt().realTime();
    while (rt().realTime() < t0 + 1.1f) frames(1);
    ASSERT_NE(unitOn(tileId), nullptr) << "rebuilt on its tile";
    EXPECT_EQ(unitOn(tileId)->playerId, c.kind);
    EXPECT_EQ(wallet().GetCoins(), coins);
  }
}

// The return that uses the fifth chance fails the level while a jar still counts.
TEST_F(Board, FifthReturnFailsTheLevelOnlyWhileAJarStillCounts) {
  for (bool jarsLeft : {true, false}) {
    SCOPED_TRACE(jarsLeft ? "a jar still stands" : "every jar untagged");
    restart({});
    settle();
    play();
    gm().noOfChances = 4;
    pickUp(unitOn("Tile_r1c0"));
    for (int i = 0; i < 4 && !bottle(); ++i) pointAtRollPad();
    ASSERT_NE(bottle(), nullptr);
    bottle()->getComponent<engine::RigidBody>()->setKinematic(true);
    releaseHere();
    ASSERT_FALSE(engine::findAllWithTag("Bottle").empty()) << "the level has jars";
    if (!jarsLeft)
      for (engine::SceneObject* jar : engine::findAllWithTag("Bottle")) jar->setTag("Untagged");
    simulate(4.8f);
    EXPECT_FALSE(shown("LevelFailPanel"));
    simulate(0.3f);
    EXPECT_EQ(gm().noOfChances, 5);
    EXPECT_EQ(shown("LevelFailPanel"), jarsLeft);
  }
}

}  // namespace

// The last unit rolled, and a save while it was held took it off the store, so the rebuild
// brings nothing back: with coins for a unit the buy row is usable again after the return; with
// none the level fails there instead of waiting for chances that can never be used.
TEST_F(Board, ReturnWithNoUnitLeftShowsTheBuyRowOrFailsWhenNoneCanBeBought) {
  for (int coins : {300, 299}) {
    SCOPED_TRACE("balance " + std::to_string(coins));
    restart({{"Manual", 1}, {"Tile_r4c1", 1}, {"Coin", coins}});
    settle();
    play();
    ASSERT_EQ(units().size(), 1u);
    pickUp(unitOn("Tile_r4c1"));
    holdOverTile("Tile_r4c1");                 // lifted: the tile no longer records it
    game::TileReferences::SaveAllTiles(rt());  // a tile's delayed save coming due mid-hold
    ASSERT_FALSE(store().hasKey("Tile_r4c1"));
    for (int i = 0; i < 4 && !bottle(); ++i) pointAtRollPad();
    ASSERT_NE(bottle(), nullptr);
    bottle()->getComponent<engine::RigidBody>()->setKinematic(true);
    releaseHere();
    simulate(5.1f);
    ASSERT_EQ(gm().noOfChances, 1);
    EXPECT_TRUE(units().empty()) << "nothing came back";
    if (coins >= gm().coinsToUnlock) {
      EXPECT_TRUE(gm().gamePlaying);
      EXPECT_FALSE(shown("LevelFailPanel"));
      EXPECT_TRUE(shown("BuyButton"));
      EXPECT_TRUE(shown("Chance4"));
      frames(1);
      ASSERT_TRUE(click("BuyButton"));
      settle();
      EXPECT_EQ(units().size(), 1u);
    } else {
      EXPECT_FALSE(gm().gamePlaying);
      EXPECT_TRUE(shown("LevelFailPanel"));
    }
  }
}

// The roll starts where the player sees the pad: with the pointer on its middle or near its
// sides a held unit rolls, and its bottle is made between the rails; a unit held beside the
// track does not. The pad glows while a unit is held and not before.
TEST_F(Board, PadsMiddleStartsARollBesideTheTrackDoesNotAndThePadGlowsWhileHeld) {
  struct Case {
    float dx;  // pointer offset from the pad's visible middle
    bool rolls;
  };
  const Case cases[] = {{0, true}, {0.8f, true}, {-0.8f, true}, {2.3f, false}, {-2.3f, false}};
  constexpr float kRailInner = 1.6f, kBottleHalfLength = 0.55f;
  for (const Case& c : cases) {
    SCOPED_TRACE("pointer " + std::to_string(c.dx) + " beside the pad's middle");
    restart({{"Manual", 1}, {"Tile_r4c1", 3}});
    settle();
    engine::SceneObject* glow = engine::findWithTag("Roll")->find("Glow");
    ASSERT_NE(glow, nullptr);
    play();
    frames(1);
    EXPECT_FALSE(glow->activeSelf()) << "nothing held";
    game::PlayerReferences* unit = unitOn("Tile_r4c1");
    engine::Ref<game::PlayerReferences> held(unit);
    pickUp(unit);
    // Sideways first, then up the screen: the unit never passes over the pad on its way.
    const Vec3 from = tilePos("Tile_r4c1"), pad = rollPadMiddle() + Vec3(c.dx, 0, 0);
    for (int i = 1; i <= 10 && held; ++i)
      dragTo({from.x + (pad.x - from.x) * float(i) / 10.f, 0, from.z});
    EXPECT_TRUE(held);
    EXPECT_TRUE(glow->activeSelf()) << "lit while held";
    for (int i = 1; i <= 10 && held; ++i)
      dragTo({pad.x, pad.y, from.z + (pad.z - from.z) * float(i) / 10.f});
    for (int i = 0; i < 3 && held; ++i) dragTo(pad);
    EXPECT_EQ(!held, c.rolls);
    if (c.rolls) {
      ASSERT_NE(bottle(), nullptr);
      EXPECT_LE(std::abs(bottle()->position().x) + kBottleHalfLength, kRailInner)
          << "made between the rails";
    } else {
      EXPECT_EQ(bottle(), nullptr);
    }
    releaseHere();
    frames(2);
    EXPECT_FALSE(glow->activeSelf()) << "dark once released";
  }
}

// A level that starts with an empty board and too few coins for a unit could never be rolled:
// such a start gets one basic unit free, stored at once; with the price in hand it gets none.
TEST_F(Board, EmptyBoardWithoutTheUnitPriceStartsWithOneFreeUnit) {
  for (int coins : {299, 300}) {
    SCOPED_TRACE("balance " + std::to_string(coins));
    restart({{"Manual", 1}, {"Coin", coins}});
    settle();
    const bool given = coins < gm().coinsToUnlock;
    ASSERT_EQ(units().size(), given ? 1u : 0u);
    EXPECT_EQ(store().getInt("Coin"), coins) << "free";
    if (given) {
      EXPECT_EQ(units().front()->playerId, 1);
      EXPECT_EQ(tileKeys().size(), 1u) << "stored with its tile";
    }
  }
}

namespace {

// The first-time hand: shows the merge drag between two equal units on the first level, hides
// while a unit is held, and never comes back once the player has merged.
TEST_F(Board, TheFirstTimeHandShowsTheMergeDragOnceOnTheFirstLevel) {
  settle();
  auto* hint = engine::findObjectOfType<game::MergeHint>();
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(shown("MergeHand")) << "not before play";
  play();
  frames(1);
  ASSERT_TRUE(shown("MergeHand"));
  game::PlayerReferences* a = unitOn("Tile_r1c0");
  engine::Ref<engine::SceneObject> b(unitOn("Tile_r1c2")->object());
  ASSERT_TRUE(hint->from() && hint->to());
  EXPECT_EQ(hint->from()->playerId, 1) << "the equal pair, not the lone kind 2";
  EXPECT_EQ(hint->to()->playerId, 1);
  // It glides from one unit to the other on the screen.
  auto* hand = findAny("MergeHand")->getComponent<engine::RectTransform>();
  const engine::Vec2 from = screenOf(hint->from()->object()->position());
  const engine::Vec2 to = screenOf(hint->to()->object()->position());
  EXPECT_LT(glm::distance(hand->screenPosition(), from), 0.2f * glm::distance(from, to));
  advanceRealTime(hint->glide);
  EXPECT_LT(glm::distance(hand->screenPosition(), to), 0.2f * glm::distance(from, to));

  pickUp(a);
  holdOverTile("Tile_r1c2");
  EXPECT_FALSE(shown("MergeHand")) << "out of the way while a unit is held";
  releaseHere();
  frames(3);
  ASSERT_EQ(unitOn("Tile_r1c2")->playerId, 2);
  EXPECT_EQ(store().getInt("MergeHand", 0), 1);
  EXPECT_FALSE(shown("MergeHand")) << "two kind-2 units stand, but the drag was learnt";
  EXPECT_FALSE(b) << "merged away";
}

TEST_F(LaterBoard, TheFirstTimeHandStaysAwayFromOtherLevels) {
  restart({{"Manual", 1}, {"Level", 1}, {"Tile_r0c0", 1}, {"Tile_r0c1", 1}});
  frames(3);
  play();
  frames(2);
  EXPECT_FALSE(shown("MergeHand"));
}

}  // namespace
