#include "game/roll/bottle_roll_controller.h"

#include <algorithm>
#include <limits>

#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/tween/tween.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/core/ui_manager.h"
#include "game/economy/coins_manager.h"
#include "game/economy/upgrades.h"
#include "game/fx/fx_manager.h"
#include "game/roll/camera_move.h"
#include "game/roll/jar_break_effect.h"

namespace game {

namespace {
// The visible spin is separate from the physics push and also runs outside play: a frame of 0.01 s
// turns the object 100 degrees.
constexpr float kSpinDegreesPerSecond = 10000;
constexpr float kWinCheckDelay = 1;  // seconds of real time
constexpr float kOutcomeFieldOfView = 70;
constexpr float kFieldOfViewSeconds = 2;

bool playing() {
  return GameManager::instance && GameManager::instance->gamePlaying;
}

// Whether an active object tagged "Bottle" is in the scene this frame; one search per frame
// however many bottles ask.
struct JarCount {
  int64_t frame = -1;
  bool counted = false;
};
bool jarCounted(engine::Runtime& rt) {
  JarCount& c = rt.slot<JarCount>();
  if (c.frame != rt.frameCount()) {
    c.frame = rt.frameCount();
    c.counted = engine::findWithTag(rt, "Bottle") != nullptr;
  }
  return c.counted;
}
}  // namespace

void BottleRollController::fields(engine::FieldVisitor& v) {
  v.field("bottlePower", bottlePower);
  v.field("brokenBottle", brokenBottle);
  v.field("rollingSpeed", rollingSpeed);
  v.opWith<int>("LevelFail", [this](int p) { LevelFail(p); });
}

// Values copied from the game manager replace those loaded by fields(), which remain only when
// there is no manager. Strength level 1 adds nothing: a template power of 3 at level 4 becomes 6.
void BottleRollController::start() {
  bottleRigidBody = getComponent<engine::RigidBody>();
  if (!bottleRigidBody)
    engine::log::error("BottleRollController: bottle '" + object()->name() +
                       "' has no RigidBody; it cannot be pushed");
  if (GameManager* gm = GameManager::instance.get()) {
    rotationSpeed = gm->bottleRotationSpeed;
    rollingSpeed = gm->bottleRollSpeed;
    leftMax = gm->bottleLeftMax;
    rightMax = gm->bottleRightMax;
  }
  GetMaxPower();
  if (StrengthUpgradeManager* strength = StrengthUpgradeManager::instance.get())
    bottlePower += strength->strengthLevel - 1;
}

void BottleRollController::GetMaxPower() {
  stairs.clear();
  for (Stair* s : engine::findObjectsOfType<Stair>(*engine::Runtime::of(*this)))
    stairs.emplace_back(s);
  maxPower = 0;
  for (auto& s : stairs)
    if (s && s->id > maxPower) maxPower = s->id;
}

void BottleRollController::tick() {
  object()->rotate(engine::kUp, kSpinDegreesPerSecond * engine::Runtime::of(*this)->deltaTime(),
                   engine::Space::Self);
  // The win check of each frame tests that frame's count one second of real time later, and
  // acts when no jar is counted then either. Kept as the start of the current run of frames
  // without a jar: the first check that can act is the one of that run's first frame.
  engine::Runtime& rt = *engine::Runtime::of(*this);
  const float now = rt.realTime();
  if (jarCounted(rt)) {
    noJarSince_ = -1;
    return;
  }
  if (noJarSince_ < 0) noJarSince_ = now;
  if (now - noJarSince_ >= kWinCheckDelay) WinCheck();
}

void BottleRollController::WinCheck() {
  if (!playing()) return;
  // One line per clearing win; the checks that follow it find play over and stay quiet.
  engine::log::info("Win");
  // A clearing win pays by the bottle's own power, a finish win by the highest stair.
  if (ShowWin(bottlePower)) outcome_ = Outcome::clearingWin;
}

void BottleRollController::physicsTick() {
  if (!playing() || !bottleRigidBody) return;
  // One amount scales both force and torque, so changing rollingSpeed alters the push and the
  // twist together.
  const float amount = rollingSpeed * engine::Runtime::kFixedDeltaTime;
  bottleRigidBody->addForce(engine::kForward * amount, engine::ForceMode::Force);
  bottleRigidBody->addTorque(-object()->up() * amount, engine::ForceMode::Force);
}

void BottleRollController::contactBegins(const engine::Collision& collision) {
  engine::SceneObject* hit = collision.hitObject();
  if (!hit || !hit->compareTag("Bottle")) return;
  auto* jar = hit->getComponent<JarBreakEffect>();
  if (!jar) return;
  // Power 5 against a jar of 8 makes a hole and leaves 3, so the next contact breaks it. The
  // subtraction is reached only when the jar is stronger, which keeps jarPower above zero. The
  // bottle's power is not reduced.
  if (bottlePower >= jar->jarPower) {
    jar->BreakJar(position());
    return;
  }
  jar->MakeHoleInJar(position(), object()->localScale().x / 2);
  jar->jarPower -= bottlePower;
}

void BottleRollController::triggerBegins(engine::Collider& other) {
  engine::SceneObject* o = other.object();
  if (o->compareTag("Finish") && ShowWin(maxPower)) outcome_ = Outcome::finishWin;
  // Here the tag and the jar component are looked up on the parent of the touched object, not on
  // the object itself. A bottle that is too weak changes nothing through a trigger; only a contact
  // makes holes.
  engine::SceneObject* parent = o->parent();
  if (!parent || !parent->compareTag("Bottle")) return;
  auto* jar = parent->getComponent<JarBreakEffect>();
  if (jar && bottlePower >= jar->jarPower) jar->BreakJar(other.closestPoint(position()));
}

bool BottleRollController::ShowWin(int stairPower) {
  if (!playing()) return false;
  // An earlier bottle winning while the player shops on the board: the camera goes to it, so
  // the win is seen before its panel comes.
  if (!GameManager::instance->rollOut())
    if (engine::Camera* cam = engine::Camera::main())
      if (auto* move = cam->getComponent<CameraMove>()) move->MoveCameraToWinner(object());
  GameManager::instance->CallTransferCoins(object());
  AddCoinsAndPlayFX(stairPower, true);
  GameManager::instance->gamePlaying = false;
  return true;
}

void BottleRollController::LevelFail(int stairPower) {
  if (!playing()) return;
  startSequence(GameManager::instance->AddSlowMo());
  GameManager::instance->gamePlaying = false;
  outcome_ = Outcome::fail;
  if (UIManager::instance) UIManager::instance->LevelFail();
  AddCoinsAndPlayFX(stairPower, false);
}

void BottleRollController::AddCoinsAndPlayFX(int stairPower, bool win) {
  if (engine::Camera* cam = engine::Camera::main())
    engine::tween::fieldOfViewTo(cam, kOutcomeFieldOfView, kFieldOfViewSeconds);
  GameManager* gm = GameManager::instance.get();
  const int64_t bonus = win ? gm->levelWinBonus : gm->levelFailBonus;
  const int64_t amount =
      std::clamp<int64_t>(int64_t(stairPower) * bonus, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max());
  if (win)
    PayWin(*engine::Runtime::of(*this), int(amount));
  else if (CoinsManager::instance)
    CoinsManager::instance->IncreaseCoins(int(amount));
  if (!win && FXManager::instance) FXManager::instance->TransferCoinFromWorldToCanvas(object());
}

}  // namespace game
