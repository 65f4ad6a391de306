// A board tile: a trigger volume that records the unit standing on it (by the overlap of the
// unit's "Tank" collider) and persists that unit's kind in the preferences store under tileId.
//
// Store format: key tileId -> playerId of the unit on the tile; no key means an empty tile.
// Inactive tiles (spots not yet bought) are neither saved nor cleared.
#pragma once
#include <string>

#include "engine/scene/scene.h"

namespace game {

class TileReferences : public engine::Component {
  ENGINE_COMPONENT(TileReferences)
 public:
  engine::Ref<engine::SceneObject> objectOnTile;  // root of the unit on the tile, or none
  std::string tileId;                             // the tile's store key; unique per tile
  bool avoidSave = false;                         // raised when a unit becomes a bottle; unread

  // Stores the playerId of objectOnTile under tileId, or deletes the key when the tile is empty.
  void SavePlayer();
  // SavePlayer on every tile of an active object of `loop`, in search order.
  static void SaveAllTiles(engine::Loop& loop);
  // Runs a board save that an overlap scheduled and that is still waiting, now, and lets the
  // waiting calls do nothing; without one pending, nothing is saved. Called when a unit is
  // lifted and when the app quits or its page is hidden.
  static void SavePendingTiles(engine::Loop& loop);
  // Delay of the save scheduled by each "Tank" overlap, seconds of real time.
  static constexpr float kSaveDelay = 0.05f;

  void fields(engine::FieldVisitor& v) override;
  void tick() override;
  void triggerBegins(engine::Collider& other) override;
  void triggerStays(engine::Collider& other) override;
  void triggerEnds(engine::Collider& other) override;

 private:
  int pendingSaves_ = 0;  // saves this tile scheduled that have not run yet
};

}  // namespace game
