/*
 * Turns a held pointer into a new path shape and keeps the dots in step with it. A tick first
 * compares the markers and the path's rotation with the last snapshot and, on a difference, has
 * the ParabolaController lay new dots. Only then does the pointer move the apex and landing
 * markers, so the dots follow a tick later. A release copies the dots into the trail holder before
 * it removes them. start has to find the controller and the three markers first: tick does nothing
 * without the one, aiming nothing without the others.
 */
#include "game/battle/parabola_jump.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_controller.h"
#include "game/core/ui_refs.h"
#include "game/roll/camera_follow.h"

namespace game {

namespace {
// Defined even for lo > hi, which std::clamp is not; maxY and maxZ are loaded fields and may lie
// below the fixed lower bounds. With lo 10 and hi 8, 5 gives 10 and 12 gives 8.
float clampTo(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
void showAimPanel(const engine::Ref<UIRefs>& refs, bool on) {
  if (!refs || !refs->angleText) return;
  if (engine::SceneObject* panel = refs->angleText->object()->parent()) panel->setActive(on);
}
}  // namespace

void ParabolaJump::fields(engine::FieldVisitor& v) {
  v.field("Animation", Animation);
  v.field("speed", speed);
  v.field("justRotate", justRotate);
  v.field("maxY", maxY);
  v.field("maxZ", maxZ);
  v.field("angle", angle);
  v.field("parabolaPath", parabolaPath);
  v.field("parabolaController", parabolaController);
  v.field("colorToAssign", colorToAssign);
}

void ParabolaJump::wake() {
  instance = this;
}

engine::SceneObject* ParabolaJump::cameraTarget() {
  auto* cam = engine::findObjectOfType<CamFollow>(*engine::Runtime::of(*this));
  engine::SceneObject* t = cam ? cam->target.get() : nullptr;
  // Latched once, because AdjustCameraForShrinkExpand moves this same target: reading it again
  // would add each shift to the last. The (2, 1, 0) taken off is the shift that method adds at k =
  // 1.
  if (t && !cameraStartTaken) {
    cameraTargetStartPosition = t->position() - engine::Vec3{2, 1, 0};
    cameraStartTaken = true;
  }
  return t;
}

void ParabolaJump::start() {
  cameraTarget();
  uiRefs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
  tempObject = scene()->createObject("Trail");
  parabolaController = getComponent<ParabolaController>();
  enemyPlace = engine::findWithTag(*engine::Runtime::of(*this), "EnemyPlace");
  GetAllChildren();
  if (parabolaPath) currentRotation = previousRotation = parabolaPath->rotation();
}

// Takes the first three active mesh objects in tree order, while the controller sorts its markers
// by name; the two agree on apex and landing only if both orders match.
void ParabolaJump::GetAllChildren() {
  size_t n = 0;
  if (parabolaPath)
    parabolaPath->forEachInTree([&](engine::SceneObject* o) {
      if (n < 3 && o->activeInHierarchy() && o->getComponent<engine::MeshRenderer>())
        allPathChildren[n++] = o;
    });
  for (size_t i = 0; i < 3; ++i) {
    currentPosition[i] = allPathChildren[i] ? allPathChildren[i]->position() : engine::Vec3{};
    previousPosition[i] = currentPosition[i];
  }
}

void ParabolaJump::tick() {
  if (!parabolaController) return;
  previousRotation = currentRotation;
  if (parabolaPath) currentRotation = parabolaPath->rotation();
  // For unit quaternions the dot is the cosine of half the turn, so a turn under about 0.16
  // degrees since the last tick is ignored.
  const bool turned = glm::dot(previousRotation, currentRotation) <= 0.999999f;
  // CheckPositionsChange stands first because it also takes the new snapshot; behind a true
  // `turned` it would be skipped and the same move reported again next tick.
  if (CheckPositionsChange() || turned) {
    DestroyPreviousPath();
    parabolaController->DevelopDotsPath();
  }
  // Once the battle has its outcome the aim is over, and a press on a panel's button is the
  // button's alone: neither shows a readout or leaves a trail behind the panel.
  const LevelEventsManager* events = LevelEventsManager::instance.get();
  if ((events && events->gameOver) || engine::Input::pressOnUi()) {
    showAimPanel(uiRefs, false);
    return;
  }
  if (engine::Input::getMouseButton(0)) {
    parabolaController->currentPoint = 1;
    showAimPanel(uiRefs, true);
    ChangePointsUsingMouse();
  }
  if (engine::Input::getButtonUp("Fire1")) {
    showAimPanel(uiRefs, false);
    AfterShoot();
  }
}

// Overwrites the snapshot as it compares, so a second call in the same tick reports no change. The
// loop never leaves early, which keeps all three entries current.
bool ParabolaJump::CheckPositionsChange() {
  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    previousPosition[i] = currentPosition[i];
    if (allPathChildren[i]) currentPosition[i] = allPathChildren[i]->position();
    changed = changed || currentPosition[i] != previousPosition[i];
  }
  return changed;
}

void ParabolaJump::DestroyPreviousPath() {
  if (!parabolaController) return;
  for (auto& dot : parabolaController->objectList)
    if (dot) engine::destroy(dot.get());
  parabolaController->objectList.clear();
}

// With maxY 10 and maxZ 20, the pointer at (270, 240) on a 540 x 960 screen reads as (540, 480):
// height 9.6, reach about 15.4. A screen side of 0 leaves that axis in raw pixels.
engine::Vec2 ParabolaJump::heightAndReach(engine::Vec2 px, engine::Vec2 screen) const {
  const float x = screen.x > 0 ? px.x * kAimWidth / screen.x : px.x;
  const float y = screen.y > 0 ? px.y * kAimHeight / screen.y : px.y;
  return {clampTo(y / 50.f, 1, maxY), clampTo(x / 35.f, 10, maxZ)};
}

void ParabolaJump::ChangePointsUsingMouse() {
  if (!allPathChildren[0] || !allPathChildren[1] || !allPathChildren[2]) return;
  const engine::Vec2 hr =
      heightAndReach(engine::Input::mousePosition(),
                     {float(engine::Screen::width()), float(engine::Screen::height())});
  const float height = hr.x, reach = hr.y;
  engine::SceneObject* apex = allPathChildren[1].get();
  engine::SceneObject* landing = allPathChildren[2].get();
  // Half the reach is a world z, so the apex is midway between the end markers when the first one
  // stands at z = 0.
  apex->setPosition({apex->position().x, height, reach * 0.5f});
  landing->setPosition({landing->position().x, landing->position().y, reach});
  AdjustCameraForShrinkExpand(reach);

  // v runs from the apex back to the first marker, hence the 180 - e below. With that marker at
  // the origin, the apex at (0, 5, 5) and forward (0, 0, 1), e is 135 and the angle 45. The clamp
  // keeps rounding from pushing acos outside its domain.
  const engine::Vec3 v = allPathChildren[0]->position() - apex->position();
  const engine::Vec3 w = object()->forward();
  const float n = std::sqrt(glm::dot(v, v) * glm::dot(w, w));
  float e = 0;
  if (n >= 1e-15f) e = std::acos(std::clamp(glm::dot(v, w) / n, -1.f, 1.f)) * 57.29578f;
  angle = 180 - e;
  if (uiRefs && uiRefs->angleText) uiRefs->angleText->text = "Angle " + std::to_string(int(angle));

  if (enemyPlace && uiRefs && uiRefs->powerText) {
    const float d = glm::distance(enemyPlace->position(), landing->position());
    // 100 on the spot, 50 at a distance of 15, 0 at 30 and negative beyond.
    const float power = (30 - d) * 100 / 30;
    uiRefs->powerText->text = "Power " + std::to_string(int(power)) + "%";
  }
}

void ParabolaJump::AdjustCameraForShrinkExpand(float reach) {
  engine::SceneObject* t = cameraTarget();
  if (!t || maxZ == 0) return;
  // With maxZ 20, reach 10 gives k = 1.25 and reach 20 gives k = 2.5, a shift of (5, 2.5) from the
  // stored start.
  const float k = reach / maxZ * 100 / 40;
  t->setPosition({cameraTargetStartPosition.x + 2 * k, cameraTargetStartPosition.y + k,
                  cameraTargetStartPosition.z});
}

void ParabolaJump::AfterShoot() {
  if (!tempObject) tempObject = scene()->createObject("Trail");
  engine::SceneObject* holder = tempObject.get();
  // The previous trail goes: one trail at a time keeps memory flat over any number of shots.
  for (engine::SceneObject* old : holder->children()) engine::destroy(old);
  engine::Vec3 p = holder->position();
  p.x = -0.1f;
  holder->setPosition(p);
  if (parabolaController)
    for (const auto& dot : parabolaController->objectList) {
      if (!dot) continue;
      engine::SceneObject* copy = engine::instantiate(*engine::Runtime::of(*this), *dot,
                                                      dot->position(), dot->rotation(), holder);
      if (!copy) continue;
      if (auto* r = copy->getComponentInChildren<engine::MeshRenderer>(true)) {
        r->material().color = colorToAssign;
        r->material().transparent = colorToAssign.a < 1;
      }
    }
  // Comes last because the copies are made from the live dots. New dots appear once tick next sees
  // the path change.
  DestroyPreviousPath();
}

}  // namespace game
