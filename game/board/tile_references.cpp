#include "game/board/tile_references.h"

#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/tween/tween.h"
#include "game/board/player_references.h"

namespace game {

namespace {
constexpr const char* kUnitTag = "Tank";

bool isUnitCollider(const engine::Collider& c) {
  return c.object()->compareTag(kUnitTag);
}

// The unit a collider belongs to, or null (logged) when a "Tank" collider has none above it.
PlayerReferences* unitOf(engine::Collider& c, const TileReferences& tile, bool report) {
  auto* unit = c.object()->getComponentInParent<PlayerReferences>();
  // Only triggerBegins asks for the report, so a wrongly built unit is not logged again for as
  // long as it stays.
  if (!unit && report)
    engine::log::warning("board: tile '" + tile.tileId + "': collider on '" + c.object()->name() +
                         "' is tagged Tank but has no PlayerReferences above it");
  return unit;
}
}  // namespace

void TileReferences::fields(engine::FieldVisitor& v) {
  v.field("objectOnTile", objectOnTile);
  v.field("tileId", tileId);
  v.field("avoidSave", avoidSave);
  v.op("SavePlayer", [this] { SavePlayer(); });
}

void TileReferences::SavePlayer() {
  engine::PreferencesStore& store = engine::prefs();
  engine::SceneObject* unitObject = objectOnTile.get();
  // A unit on its way out counts as none, so the key is deleted below and the next load does not
  // bring it back.
  if (unitObject && !unitObject->isDestroying()) {
    if (auto* unit = unitObject->getComponent<PlayerReferences>()) {
      store.setInt(tileId, unit->playerId);
      return;
    }
  }
  if (store.hasKey(tileId)) store.deleteKey(tileId);
}

void TileReferences::SaveAllTiles(engine::Loop& loop) {
  // One transaction: a process killed mid-save must not leave a merge's source tile cleared
  // with its result not yet written.
  engine::PreferencesStore::Batch save(engine::prefs());
  for (TileReferences* tile : engine::findObjectsOfType<TileReferences>(loop)) tile->SavePlayer();
}

void TileReferences::SavePendingTiles(engine::Loop& loop) {
  // A mend of lost data: a unit lifted (and rolled) before the save that its merge or purchase
  // scheduled had run was saved as gone, and a quit or a closed page in those 0.05 s lost it.
  bool pending = false;
  for (TileReferences* tile : engine::findObjectsOfType<TileReferences>(loop, true)) {
    pending = pending || tile->pendingSaves_ > 0;
    tile->pendingSaves_ = 0;
  }
  if (pending) SaveAllTiles(loop);
}

void TileReferences::tick() {
  // A unit that is switched off can still be reached through the reference; kept, it would block
  // the tile and be saved.
  if (engine::SceneObject* o = objectOnTile.get(); o && !o->activeInHierarchy())
    objectOnTile.reset();
}

void TileReferences::triggerBegins(engine::Collider& other) {
  if (!isUnitCollider(other)) {
    objectOnTile.reset();
    return;
  }
  PlayerReferences* unit = unitOf(other, *this, true);
  if (!unit) return;
  objectOnTile = unit->object();
  unit->currentTile = object();
  ++pendingSaves_;
  engine::tween::delayedCall(
      kSaveDelay,
      [this] {
        if (pendingSaves_ == 0) return;  // already run by SavePendingTiles
        --pendingSaves_;
        SaveAllTiles(*engine::Runtime::of(*this));
      },
      engine::Clock::Real, this);
}

void TileReferences::triggerStays(engine::Collider& other) {
  if (!isUnitCollider(other)) {
    objectOnTile.reset();
    return;
  }
  if (PlayerReferences* unit = unitOf(other, *this, false)) objectOnTile = unit->object();
}

void TileReferences::triggerEnds(engine::Collider& other) {
  // Any departing unit clears the record, even if another is still on the tile; triggerStays then
  // records the remaining one again.
  if (isUnitCollider(other) || objectOnTile == other.object()) objectOnTile.reset();
}

}  // namespace game
