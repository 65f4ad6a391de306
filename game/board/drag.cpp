#include "game/board/drag.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "game/board/haptic_touch.h"
#include "game/board/merge_hint.h"
#include "game/board/player_references.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/board/tile_references.h"
#include "game/core/game_manager.h"
#include "game/fx/fx_manager.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {
// Lower bound first: below it gives the lower bound, else above it gives the upper one.
float limit(float value, float halfWidth) {
  // With a half-width of 3, 4.2 becomes 3 and -5 becomes -3; a half-width of 0 pins the coordinate
  // to the origin.
  if (value < -halfWidth) return -halfWidth;
  if (value > halfWidth) return halfWidth;
  return value;
}
// `fraction` of the way from a to b; the whole way lands on b exactly (a + (b - a) may not).
engine::Vec3 towards(const engine::Vec3& a, const engine::Vec3& b, float fraction) {
  return fraction >= 1 ? b : a + (b - a) * fraction;
}
}  // namespace

void Drag::fields(engine::FieldVisitor& v) {
  v.field("increaseAbleOffset", increaseAbleOffset);
  v.field("startPosition", startPosition);
  v.field("dragBackTime", dragBackTime);
  v.field("temp", temp);
  v.field("avoidDragToStart", avoidDragToStart);
  v.field("isPressed", isPressed);
  v.field("gameOver", gameOver);
  v.field("poistionLimits", poistionLimits);
  v.field("objectToDrag", objectToDrag);
  v.op("SetInitialPosition", [this] { SetInitialPosition(); });
  v.op("MergePlayers", [this] { MergePlayers(); });
}

void Drag::start() {
  // Only a first value: each accepted press replaces it with the unit's actual position.
  if (engine::SceneObject* parent = object()->parent()) startPosition = parent->position();
  if (auto* unit = getComponentInParent<PlayerReferences>())
    objectToDrag = unit->object();
  else
    engine::log::error("board: Drag on '" + object()->name() +
                       "' has no PlayerReferences above it; it moves nothing");
}

void Drag::tick() {
  // A missing GameManager counts as play not running.
  gameOver = !(GameManager::instance && GameManager::instance->gamePlaying);
}

void Drag::SetInitialPosition() {
  temp = increaseAbleOffset;
}

void Drag::pointerPressed() {
  if (gameOver || !objectToDrag) return;
  // The tile still records this unit: a save its arrival scheduled must not find it gone.
  TileReferences::SavePendingTiles(*engine::Runtime::of(*this));
  startPosition = objectToDrag->position();
  *pressCamera = engine::Camera::main();
  if (!isPressed) {
    HapticTouch::RigidVibration();
    SoundCues::Play("Pickup");
    isPressed = true;
  }
  SetInitialPosition();
}

// A press refused while play was not running picked nothing up: its drags and its release must
// not move the unit (the release would send it to a stale pick-up point).
void Drag::pointerDragged() {
  if (gameOver || !isPressed || !objectToDrag) return;
  engine::Camera* cam = dragCamera();
  if (!cam) return;
  const engine::Ray ray = cam->screenPointToRay(engine::Input::mousePosition());
  const engine::Plane plane(engine::kUp, engine::Vec3(0, increaseAbleOffset.y, 0));
  float enter = 0;
  // A ray that misses the plane leaves the unit where the last drag frame put it.
  if (!plane.raycast(ray, enter)) return;
  const engine::Vec3 p = ray.getPoint(enter);
  // The height counts twice, once in the plane and once in temp: an offset y of 0.5 puts the unit
  // at 1.0. The limits apply after the offset, so x = 2.8 + 0.5 with a half-width of 3 ends at 3.
  objectToDrag->setPosition(
      {limit(p.x + temp.x, poistionLimits.x), p.y + temp.y, limit(p.z + temp.z, poistionLimits.z)});
}

void Drag::pointerReleased() {
  if (gameOver || !isPressed || !objectToDrag) return;
  engine::SceneObject* unit = objectToDrag.get();
  auto* detection = getComponent<RayCastHitDetection>();
  const float fraction = std::clamp(dragBackTime, 0.f, 1.f);
  engine::SceneObject* target = detection ? detection->objectHit.get() : nullptr;
  // A target gone since it was detected, or a merge with no next kind, sends the unit back.
  bool placed = avoidDragToStart && target;
  const bool merging = placed && detection->mergePlayers;
  const auto* held = unit->getComponent<PlayerReferences>();
  const int made = held ? held->playerId + 1 : 0;  // the kind a merge makes
  if (merging) placed = MergePlayers();
  if (placed) {
    HapticTouch::WinVibration();
    if (merging)
      SoundCues::Play("Merge", SoundCues::PitchOfKind(made));
    else
      SoundCues::Play("Drop");
    if (auto* refs = unit->getComponent<PlayerReferences>()) refs->currentTile = target;
    unit->setPosition(towards(unit->position(), target->position(), fraction));
    avoidDragToStart = false;
  } else {
    unit->setPosition(towards(unit->position(), startPosition, fraction));
    HapticTouch::FailVibration();
    SoundCues::Play("Refused");
  }
  if (detection) detection->DisableHit();
  isPressed = false;
}

engine::Camera* Drag::dragCamera() {
  engine::Camera* cam = pressCamera->get();
  // The cached camera may have been destroyed, disabled or retagged since the press, so it is
  // checked before each use.
  if (!cam || !cam->isActiveAndEnabled() || !cam->object()->compareTag("MainCamera")) {
    cam = engine::Camera::main();
    *pressCamera = cam;
  }
  return cam;
}

bool Drag::MergePlayers() {
  auto* detection = getComponent<RayCastHitDetection>();
  engine::SceneObject* hitObject = detection ? detection->objectHit.get() : nullptr;
  PlayerReferences* other =
      hitObject ? hitObject->getComponentInParent<PlayerReferences>() : nullptr;
  PlayerReferences* held = objectToDrag ? objectToDrag->getComponent<PlayerReferences>() : nullptr;
  if (!other || !held || other == held) return false;
  const engine::TemplateRef* next = unitTemplateOfKind(held->playerId + 1);
  if (!next) {
    engine::log::error("board: no unit template of kind " + std::to_string(held->playerId + 1) +
                       " to merge two of kind " + std::to_string(held->playerId) +
                       " into; mark the top kind isHeighestPowerTank");
    return false;
  }
  engine::SceneObject* tile = other->currentTile.get();
  const engine::Vec3 place = tile ? tile->position() : other->object()->position();
  if (FXManager* fx = FXManager::instance.get())
    fx->PlayPlayerHitParticles(fx->playerHit, place, true, false, nullptr);
  engine::SceneObject* made =
      engine::instantiate(*engine::Runtime::of(*this), *next, place, engine::kIdentity);
  if (auto* refs = made ? made->getComponent<PlayerReferences>() : nullptr)
    refs->currentTile = other->currentTile;
  engine::destroy(other->object());
  engine::destroy(held->object());
  MergeHint::noteMerge();
  return true;
}

}  // namespace game
