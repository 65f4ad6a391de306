#include "game/board/ray_cast_hit_detection.h"

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/board/player_spawn_manager.h"
#include "game/board/roll_pad.h"
#include "game/core/game_manager.h"
#include "game/core/ui_manager.h"
#include "game/economy/coins_manager.h"
#include "game/fx/sound_cues.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/camera_move.h"

namespace game {

namespace {
constexpr const char* kHighlightTag = "Rectangle";
constexpr const char* kRollTag = "Roll";
constexpr float kHoverHigh = 1.335f;  // a fourth up
constexpr float kHoverLow = 0.794f;   // a major third down

CameraMove* mainCameraMove() {
  engine::Camera* cam = engine::Camera::main();
  return cam ? cam->getComponent<CameraMove>() : nullptr;
}

// The parent of the first active world-space text in the roll spot's tree.
engine::SceneObject* rollLabelOf(engine::SceneObject* rollSpot) {
  for (engine::Text* text : rollSpot->getComponentsInChildren<engine::Text>())
    if (text->worldSpace && text->isActiveAndEnabled()) return text->object()->parent();
  return nullptr;
}
}  // namespace

void RayCastHitDetection::fields(engine::FieldVisitor& v) {
  v.field("tagToDetect", tagToDetect);
  v.field("objectTagToDetect", objectTagToDetect);
  v.field("isHit", isHit);
  v.field("mergePlayers", mergePlayers);
  v.field("isHeighestPowerTank", isHeighestPowerTank);
  v.field("objectHit", objectHit);
  v.field("startPosition", startPosition);
  v.op("DisableHit", [this] { DisableHit(); });
  v.op("SetPosition", [this] { SetPosition(); });
}

engine::SceneObject* RayCastHitDetection::highlight() {
  // The held unit moves the highlight every frame: keep the one found while it is still an active
  // Rectangle (the board has one).
  if (engine::SceneObject* h = highlight_->get();
      h && h->activeInHierarchy() && !h->isDestroying() && h->tag() == kHighlightTag)
    return h;
  engine::SceneObject* h = engine::findWithTag(*engine::Runtime::of(*this), kHighlightTag);
  *highlight_ = h;
  if (!h && !reportedNoHighlight) {
    reportedNoHighlight = true;
    engine::log::error("board: no active object tagged Rectangle to highlight a target");
  }
  return h;
}

void RayCastHitDetection::start() {
  startPosition = object()->localPosition();
}

void RayCastHitDetection::SetPosition() {
  object()->setLocalPosition(startPosition);
}

void RayCastHitDetection::SetRectangle(engine::SceneObject* objectHere, bool valueToSet,
                                       const engine::Color& colorToSet) {
  if (!objectHere || !objectHere->activeInHierarchy()) return;
  // A walk in place of a list of the renderers: the held unit sets the highlight every frame.
  auto walk = [&](auto& self, engine::SceneObject* o) -> void {
    if (!o->activeSelf()) return;
    for (const auto& c : o->components())
      if (auto* r = dynamic_cast<engine::MeshRenderer*>(c.get())) {
        r->setEnabled(valueToSet);
        r->material().color = colorToSet;
      }
    for (engine::SceneObject* child : o->children()) self(self, child);
  };
  walk(walk, objectHere);
}

void RayCastHitDetection::EnableHit(const engine::RaycastHit& hitHere,
                                    const engine::Color& colorToSet, bool dragValueToSet) {
  // Called every frame while held: only coming over a new place sounds (not the tile it was
  // lifted from), higher over a match and lower over a unit it cannot merge with.
  engine::SceneObject* place = hitHere.hitObject();
  if (!isHit || objectHit.get() != place) {
    const PlayerReferences* self = unitOf(object(), *self_);
    if (!self || self->currentTile.get() != place)
      SoundCues::Play("Hover", !dragValueToSet ? kHoverLow : mergePlayers ? kHoverHigh : 1.f);
  }
  isHit = true;
  objectHit = hitHere.hitObject();
  if (engine::SceneObject* h = highlight()) {
    SetRectangle(h, true, colorToSet);
    if (engine::SceneObject* target = objectHit.get()) {
      const engine::Vec3 at = target->position();
      const engine::Vec3 was = h->position();
      if (at.x != was.x || at.z != was.z) h->setPosition({at.x, was.y, at.z});
    }
  }
  if (Drag* drag = ownDrag()) drag->avoidDragToStart = dragValueToSet;
}

void RayCastHitDetection::DisableHit() {
  isHit = false;
  if (Drag* drag = ownDrag()) drag->avoidDragToStart = false;
  const engine::Color normal =
      GameManager::instance ? GameManager::instance->normalColor : engine::Color{};
  if (engine::SceneObject* h = engine::findWithTag(*engine::Runtime::of(*this), kHighlightTag))
    SetRectangle(h, false, normal);
}

Drag* RayCastHitDetection::ownDrag() {
  // Every unit's detection looks every frame, and a search of the object's components each time
  // cost more than the held unit's cast.
  Drag* d = drag_->get();
  if (!d) {
    d = getComponent<Drag>();
    *drag_ = d;
  }
  return d;
}

PlayerReferences* RayCastHitDetection::unitOf(engine::SceneObject* o, UnitOf& seen) {
  // The held unit asks every frame for itself and for the unit below, and a look up the tree
  // tests each component's type on the way.
  if (PlayerReferences* u = seen.unit.get(); u && seen.from.get() == o) {
    for (engine::SceneObject* up = o; up; up = up->parent())
      if (up == u->object()) return u;
  }
  PlayerReferences* u = o ? o->getComponentInParent<PlayerReferences>() : nullptr;
  seen.from = o;
  seen.unit = u;
  return u;
}

void RayCastHitDetection::tick() {
  Drag* drag = ownDrag();
  if (!drag || !drag->isPressed) return;
  RollPad::MarkHeld(*engine::Runtime::of(*this));

  const engine::Vec3 down = object()->transformDirection({0, -1, 0});
  // The cast starts in this unit's own box, which never counts: the sweep leaves it out.
  const bool found = engine::sphereCast(position(), kCastRadius, down, hit, engine::kInfinity,
                                        engine::QueryTriggers::Include, nullptr, object());
  engine::SceneObject* hitObject = found ? hit.hitObject() : nullptr;
  if (!found || !hit.collider || hitObject == object() || hit.object == object()) {
    mergePlayers = false;
    DisableHit();
    return;
  }

  GameManager* gm = GameManager::instance.get();
  const engine::Color hitColor = gm ? gm->hitColor : engine::Color{};
  const engine::Color dangerColor = gm ? gm->dangerColor : engine::Color{};
  const std::string& tag = hit.collider->object()->tag();

  if (tag == objectTagToDetect && !isHeighestPowerTank) {
    PlayerReferences* other = unitOf(hit.collider->object(), *other_);
    PlayerReferences* self = unitOf(object(), *self_);
    if (!other || !self) {
      mergePlayers = false;
      DisableHit();
      return;
    }
    mergePlayers = other->playerPower == self->playerPower;
    EnableHit(hit, mergePlayers ? hitColor : dangerColor, mergePlayers);
  } else if (tag == tagToDetect) {
    mergePlayers = false;
    EnableHit(hit, hitColor, true);
  } else if (tag == kRollTag) {
    RollStart(hit.collider->object());
  } else {
    mergePlayers = false;
    DisableHit();
  }
}

void RayCastHitDetection::RollStart(engine::SceneObject* rollSpot) {
  PlayerReferences* unit = unitOf(object(), *self_);
  if (!unit || !unit->rollableBotle) {
    // Without a bottle to make, the roll would eat the unit: treat the spot as no target.
    if (!reportedNoBottle) {
      reportedNoBottle = true;
      engine::log::error("board: unit '" + (unit ? unit->object()->name() : object()->name()) +
                         "' over the roll spot has no bottle template; no roll");
    }
    mergePlayers = false;
    DisableHit();
    return;
  }

  if (CameraMove* move = mainCameraMove()) move->MoveCameraToFinalPos();
  SoundCues::Play("RollStart");
  SoundCues::PlayMusic(SoundCues::Music::Roll);
  engine::SceneObject* label = rollLabelOf(rollSpot);
  engine::Ref<engine::SceneObject> labelRef(label);
  // Both calls outlive this unit; they hang on the level's roll spot and the spawn manager.
  engine::tween::delayedCall(
      kReturnDelay,
      [&loop = *engine::Runtime::of(*this), labelRef] { ReturnFromRoll(loop, labelRef); },
      engine::Clock::Real, rollSpot);
  if (PlayerSpawnManager* spawn = PlayerSpawnManager::instance.get()) {
    engine::Ref<PlayerSpawnManager> spawnRef(spawn);
    engine::tween::delayedCall(
        kRebuildDelay,
        [spawnRef] {
          if (spawnRef) spawnRef->LoadPlayers();
        },
        engine::Clock::Real, spawn);
  }
  if (label) label->setActive(false);
  unit->InstantiateBottle();
  DisableHit();
  if (UIManager::instance) UIManager::instance->StartGame(false);
}

void RayCastHitDetection::ReturnFromRoll(engine::Loop& loop,
                                         engine::Ref<engine::SceneObject> rollLabel) {
  if (CameraMove* move = mainCameraMove()) move->MoveCameraToInitialPos();
  if (engine::SceneObject* label = rollLabel.get()) label->setActive(true);
  GameManager* gm = GameManager::instance.get();
  if (!gm) return;
  gm->RollReturned();
  if (UIManager::instance) UIManager::instance->ChangeChancesColor(gm->noOfChances);
  gm->noOfChances += 1;
  // The gameplay panel hidden at the roll start stays hidden: its roll hint has done its work
  // once the player rolled, and the buy row and the upgrades stand on a panel of their own.
  // The fifth chance gone, or a board left with no unit to roll and no coins to buy one: either
  // way no roll can follow, so the level ends here instead of leaving the player stranded.
  if (gm->gamePlaying && engine::findWithTag(loop, "Bottle") &&
      (gm->noOfChances == kFailAfterChances || !canRollAgain(loop, *gm))) {
    if (auto* bottle = engine::findObjectOfType<BottleRollController>(loop))
      bottle->LevelFail(bottle->bottlePower);
  }
  // Back to the board's music unless that return ended the level.
  if (gm->gamePlaying) SoundCues::PlayMusic(SoundCues::Music::Board);
}

bool RayCastHitDetection::canRollAgain(engine::Loop& loop, const GameManager& gm) {
  for (PlayerReferences* unit : engine::findObjectsOfType<PlayerReferences>(loop))
    if (!unit->object()->isDestroying()) return true;
  const std::string key = CoinsManager::instance ? CoinsManager::instance->coinsId : "Coin";
  return engine::prefs().getInt(key, 0) >= gm.coinsToUnlock;
}

}  // namespace game
