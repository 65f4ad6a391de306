// Tile occupancy and the saved board, on small scenes: which overlaps record or clear a tile,
// and what SavePlayer writes.
#include <gtest/gtest.h>

#include "engine/platform/prefs.h"
#include "game/board/level_references.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "support/fixture.h"

namespace {

// A tile at the origin and three movable bodies parked far away: two units of kinds 4 and 7
// and a stranger whose collider is not tagged "Tank".
constexpr const char* kScene = R"({"objects": [
  {"name": "Tile", "tag": "Tile", "components": [
    {"type": "BoxCollider", "isTrigger": true, "center": [0, 0.3, 0], "size": [1.8, 0.6, 1.8]},
    {"type": "TileReferences", "tileId": "T1"}]},
  {"name": "UnitA", "position": [20, 0, 0], "components": [
    {"type": "PlayerReferences", "playerId": 4, "playerPower": 8},
    {"type": "RigidBody", "isKinematic": true, "useGravity": false}],
   "children": [{"name": "Touch", "tag": "Tank", "position": [0, 0.7, 0], "components": [
    {"type": "BoxCollider", "isTrigger": true, "size": [1.3, 1.4, 1.3]}]}]},
  {"name": "UnitB", "position": [40, 0, 0], "components": [
    {"type": "PlayerReferences", "playerId": 7, "playerPower": 64},
    {"type": "RigidBody", "isKinematic": true, "useGravity": false}],
   "children": [{"name": "Touch", "tag": "Tank", "position": [0, 0.7, 0], "components": [
    {"type": "BoxCollider", "isTrigger": true, "size": [1.3, 1.4, 1.3]}]}]},
  {"name": "Stranger", "position": [60, 0, 0], "components": [
    {"type": "RigidBody", "isKinematic": true, "useGravity": false},
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]}]})";

class Tile : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(load(kScene));
    frames(1);
    tile = object("Tile")->getComponent<game::TileReferences>();
  }
  void moveTo(const char* name, engine::Vec3 p) {
    object(name)->setPosition(p);
    frames(2);
  }
  engine::SceneObject* recorded() { return tile->objectOnTile.get(); }
  engine::PreferencesStore& store() { return engine::prefs(); }
  game::TileReferences* tile = nullptr;
};

TEST_F(Tile, UnitArrivingIsRecordedAndTheBoardIsSavedAFiftiethOfASecondLater) {
  moveTo("UnitA", {0, 0, 0});
  EXPECT_EQ(recorded(), object("UnitA"));
  EXPECT_EQ(object("UnitA")->getComponent<game::PlayerReferences>()->currentTile.get(),
            object("Tile"));
  EXPECT_FALSE(store().hasKey("T1"));
  advanceRealTime(0.06f);
  EXPECT_EQ(store().getInt("T1", -1), 4);
  // Lifted off: the record goes at once, the key stays until the next save.
  moveTo("UnitA", {0, 3, 0});
  EXPECT_EQ(recorded(), nullptr);
  advanceRealTime(0.1f);
  EXPECT_EQ(store().getInt("T1", -1), 4);
}

TEST_F(Tile, TheUnitWhoseOverlapCameLastIsRecorded) {
  moveTo("UnitA", {0, 0, 0});
  moveTo("UnitB", {0.2f, 0, 0});
  EXPECT_EQ(recorded(), object("UnitB"));
  advanceRealTime(0.06f);
  EXPECT_EQ(store().getInt("T1", -1), 7);
}

TEST_F(Tile, AStrangerOverlappingEmptiesTheRecordAndTheNextSaveDeletesTheKey) {
  moveTo("UnitA", {0, 0, 0});
  advanceRealTime(0.06f);
  ASSERT_EQ(store().getInt("T1", -1), 4);
  moveTo("Stranger", {0.5f, 0.2f, 0.5f});
  EXPECT_EQ(recorded(), nullptr);  // and stays empty while the stranger stays
  // The next save comes with the next unit overlap anywhere: here UnitB's, which records it.
  moveTo("Stranger", {60, 0, 0});
  moveTo("UnitB", {0, 0, 0.3f});
  frames(1);
  EXPECT_EQ(recorded(), object("UnitB"));
  advanceRealTime(0.06f);
  EXPECT_EQ(store().getInt("T1", -1), 7);
}

TEST_F(Tile, AStrangerLeavingDoesNotEmptyTheTile) {
  moveTo("Stranger", {0.5f, 0.2f, 0.5f});
  moveTo("UnitA", {0, 0, 0});
  moveTo("Stranger", {60, 0, 0});
  // The unit's own stays record it again; the stranger's end event clears nothing.
  frames(2);
  EXPECT_EQ(recorded(), object("UnitA"));
}

TEST_F(Tile, AHiddenUnitLeavesTheTileAtTheNextTickAndItsKeyAtTheNextSave) {
  moveTo("UnitA", {0, 0, 0});
  advanceRealTime(0.06f);
  object("UnitA")->setActive(false);
  frames(1);
  EXPECT_EQ(recorded(), nullptr);
  EXPECT_EQ(store().getInt("T1", -1), 4);
  game::TileReferences::SaveAllTiles(rt());
  EXPECT_FALSE(store().hasKey("T1"));
}

TEST_F(Tile, SavePlayerOnAnEmptyTileWithoutAKeyChangesNothing) {
  store().setInt("Other", 3);
  tile->SavePlayer();
  EXPECT_FALSE(store().hasKey("T1"));
  EXPECT_EQ(store().getInt("Other"), 3);
}

TEST_F(Tile, SavePlayerTreatsADestroyedUnitAsAnEmptyTile) {
  moveTo("UnitA", {0, 0, 0});
  advanceRealTime(0.06f);
  ASSERT_TRUE(store().hasKey("T1"));
  engine::destroy(object("UnitA"));
  frames(1);
  tile->SavePlayer();
  EXPECT_FALSE(store().hasKey("T1"));
}

TEST_F(Tile, BoundsWithNoDragInTheLevelFindNothing) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Level", "components": [
    {"type": "LevelReferences", "positionLimits": [3, 0, 9]}]}]})"));
  simulate(0.6f);
  ASSERT_TRUE(game::LevelReferences::instance);
  EXPECT_TRUE(game::LevelReferences::instance->allDragAbles.empty());
}

}  // namespace
