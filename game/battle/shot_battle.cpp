/*
 * Runs a battle fought with a fixed number of shots and ends each ball that flies in it.
 * ShotBattle::tick idles until LevelEventsManager reports the battle started, prepares once, then
 * handles preview, firing and shot count, until gameOver makes it pay out and stop. A ball's
 * ShotImpact finds the rules through ShotBattle::instance, enters itself in the list of balls at
 * its start and calls Hit on the contact that ends it. Once no shots are left and that list holds
 * no live ball for a short pause, tick sets playerSpent; the verdict comes back through gameOver.
 */
#include "game/battle/shot_battle.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/battle_screen.h"
#include "game/battle/drawn_lines.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/prediction.h"
#include "game/board/player_references.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {
constexpr float kSpentPause = 0.5f;  // seconds after the last shot is gone before it counts

engine::SceneObject* findNamed(engine::Scene* scene, const std::string& name) {
  return scene->findFirst([&](engine::SceneObject* o) { return o->name() == name; }, true);
}

// Climbs from the touched object towards the root, so a hit on a child part counts for the enemy
// that owns it. Null gives null.
engine::SceneObject* enemyOf(engine::SceneObject* o) {
  for (; o; o = o->parent())
    if (o->compareTag("Enemy") || o->getComponent<BattleUnit>()) return o;
  return nullptr;
}
}  // namespace

void ShotBattle::fields(engine::FieldVisitor& v) {
  v.field("weapon", weapon);
  v.field("ballPrefab", ballPrefab);
  v.field("shots", shots);
  v.field("shotPower", shotPower);
  v.field("blastRadius", blastRadius);
  v.field("blastPrefab", blastPrefab);
  v.field("payoutShare", payoutShare);
  v.field("hint", hint);
  v.field("completeLine", completeLine);
  v.field("failLine", failLine);
  v.field("battleButtonName", battleButtonName);
  v.field("fireButtonName", fireButtonName);
  v.field("shotCounterName", shotCounterName);
  v.field("shotCounterLabel", shotCounterLabel);
  v.field("rollSpotTag", rollSpotTag);
}

void ShotBattle::wake() {
  instance = this;
}

void ShotBattle::start() {
  showBattleScreen(*scene(), rollSpotTag, battleButtonName);
  const bool drawing = !object()->getComponentsInChildren<DrawPhysicsLine>(true).empty();
  // A line set in the content wins; an empty one falls back on the words for a drawing level or a
  // cannon level.
  setEndPanelWords(*engine::Runtime::of(*this),
                   !completeLine.empty() ? completeLine
                   : drawing             ? "Well drawn!"
                                         : "Every target down!",
                   !failLine.empty() ? failLine
                   : drawing         ? "Out of shots. Draw again!"
                                     : "Out of shots. Try again!");
  if (!weapon) engine::log::error("battle: ShotBattle on '" + object()->name() + "' has no weapon");
  // The tanks are drawn only; a shot needs something to touch.
  object()->forEachInTree([&](engine::SceneObject* o) {
    if (!o->compareTag("Enemy") || o->getComponentInChildren<engine::Collider>(true)) return;
    auto* box = o->addComponent<engine::BoxCollider>();
    box->setSize(enemyHitBox);
    // Half the height as centre puts the box's bottom at the unit's origin: a height of 1.1 gives
    // centre 0.55 and a box from 0 to 1.1.
    box->setCenter({0, enemyHitBox.y * 0.5f, 0});
  });
  showShotCounter();
}

void ShotBattle::showShotCounter() {
  // Looked up until found, then kept, because tick refreshes the counter on every call.
  if (!counter_) counter_ = findNamed(scene(), shotCounterName);
  engine::SceneObject* counter = counter_.get();
  if (!counter) return;
  if (!counter->activeSelf()) counter->setActive(true);
  if (auto* t = counter->getComponentInChildren<engine::Text>(true))
    t->text =
        shotCounterLabel + std::to_string(std::max(0, shotsLeft())) + " / " + std::to_string(shots);
}

// A Shooter keeps its own count; launcherShots_ counts only what fireLauncher made. shotsLeft
// rests on this, so a weapon has to keep one source throughout a battle.
int ShotBattle::shotsFired() const {
  if (Shooter* s = weapon ? weapon->getComponent<Shooter>() : nullptr) return s->shotsFired();
  return launcherShots_;
}

size_t ShotBattle::ballsInFlight() const {
  return size_t(
      std::count_if(balls_.begin(), balls_.end(), [](auto& b) { return b && !b->isDestroying(); }));
}

// Drops the entries of balls that are gone or going before adding the new one, so the list does
// not grow with old shots.
void ShotBattle::track(engine::SceneObject* ball) {
  balls_.erase(
      std::remove_if(balls_.begin(), balls_.end(), [](auto& b) { return !b || b->isDestroying(); }),
      balls_.end());
  balls_.emplace_back(ball);
}

void ShotBattle::Hit(const engine::Vec3& point) {
  if (LevelEventsManager* events = LevelEventsManager::instance.get())
    BattleRules::Blast(events->allEnemies, point, shotPower, blastRadius);
  playBlast(*engine::Runtime::of(*this), blastPrefab, point);
  SoundCues::Play("Landing");
}

void ShotBattle::setFireControl(bool shown) {
  if (engine::SceneObject* b = findNamed(scene(), fireButtonName)) b->setActive(shown);
  // The stick pitches a cannon; a fixed launcher has nothing for it to turn.
  const bool cannon = weapon && weapon->getComponent<Shooter>();
  for (engine::Joystick* j :
       engine::findObjectsOfType<engine::Joystick>(*engine::Runtime::of(*this), true))
    j->object()->setActive(shown && cannon);
}

void ShotBattle::prepare() {
  // Set first, so tick enters here once per battle.
  prepared_ = true;
  startBattleScreen(*scene(), hint, battleButtonName);
  if (weapon)
    if (auto* s = weapon->getComponent<Shooter>()) s->setEnabled(true);
  for (auto* d : object()->getComponentsInChildren<DrawPhysicsLine>(true)) d->setEnabled(true);
  setFireControl(true);
}

void ShotBattle::previewAgain() {
  // A new segment changes where the shot goes: the preview flies again and shows it.
  auto* preview = weapon ? weapon->getComponent<MyParabola>() : nullptr;
  if (!preview || !preview->dummyTemplate || !preview->firePoint) return;
  // Recording stops and the old points go before the relaunch, or the new line would start with
  // the previous flight.
  preview->startFollowingDummy = false;
  preview->dummyPath.clear();
  if (preview->dummy)
    if (auto* rb = preview->dummy->getComponent<engine::RigidBody>()) {
      // parkPreview leaves the dummy kinematic, and a kinematic body does not answer an impulse.
      // Speed left from an interrupted flight would add to the new launch.
      rb->setKinematic(false);
      rb->setVelocity({0, 0, 0});
    }
  preview->PredictParabola(*preview->dummyTemplate.get(), preview->firePoint->position(),
                           preview->CalculateForce());
}

void ShotBattle::parkPreview() {
  // The preview's dummy flies in the level's own world: once its path is drawn (or a real shot
  // goes), it waits below the field, where no shot can run into it.
  auto* preview = weapon ? weapon->getComponent<MyParabola>() : nullptr;
  engine::SceneObject* dummy = preview ? preview->dummy.get() : nullptr;
  auto* rb = dummy ? dummy->getComponent<engine::RigidBody>() : nullptr;
  // Kinematic doubles as the mark of a parked dummy, so tick can call this repeatedly and only the
  // first call moves it.
  if (!rb || rb->isKinematic()) return;
  preview->startFollowingDummy = false;
  rb->setKinematic(true);
  dummy->setPosition(weapon->position() - engine::Vec3{0, 50, 0});
}

void ShotBattle::fireLauncher() {
  auto* launcher = weapon ? weapon->getComponent<MyParabola>() : nullptr;
  if (!launcher || !ballPrefab || !launcher->firePoint) return;
  parkPreview();
  // The ball starts at the same fire point and gets the same CalculateForce impulse as the
  // preview, so both must change together.
  engine::SceneObject* ball = engine::instantiate(
      *engine::Runtime::of(*this), ballPrefab, launcher->firePoint->position(), engine::kIdentity);
  if (!ball) return;
  if (auto* rb = ball->getComponent<engine::RigidBody>())
    rb->addForce(launcher->CalculateForce(), engine::ForceMode::Impulse);
  SoundCues::Play("Launch");
  // Counted only once a ball exists; the early returns above cost the player no shot.
  ++launcherShots_;
}

void ShotBattle::payOut(bool won) {
  LevelEventsManager* events = LevelEventsManager::instance.get();
  if (!events) return;
  // Stays 0 when no listed player is left. Units of power 4, 9 and 6 give 9.
  float strongest = 0;
  for (const auto& o : events->allPlayers)
    if (o)
      if (auto* unit = o->getComponentInParent<PlayerReferences>(true))
        strongest = std::max(strongest, unit->playerPower);
  payBattle(*engine::Runtime::of(*this), won, strongest, payoutShare);
}

void ShotBattle::tick() {
  showShotCounter();
  LevelEventsManager* events = LevelEventsManager::instance.get();
  if (!events || !events->gameStarted || over_) return;
  if (!prepared_) prepare();
  if (events->gameOver) {
    // Set before paying, so later ticks return early and the outcome is paid once.
    over_ = true;
    // Won only if every listed enemy is destroyed: 3 of 3 wins, 2 of 3 loses.
    payOut(LevelEventsManager::destroyedCount(events->allEnemies) == events->allEnemies.size());
    if (weapon)
      if (auto* s = weapon->getComponent<Shooter>()) s->setEnabled(false);
    setFireControl(false);
    return;
  }
  int segments = 0;
  for (auto* d : object()->getComponentsInChildren<DrawPhysicsLine>())
    segments += d->segmentCount();
  // Any change of the total flies the preview again. The count starts at 0, so segments already
  // drawn when the battle starts trigger it on the first running tick.
  if (segments != segmentsSeen_) {
    segmentsSeen_ = segments;
    previewAgain();
  }
  if (auto* preview = weapon ? weapon->getComponent<MyParabola>() : nullptr)
    if (!preview->startFollowingDummy) parkPreview();
  // A Shooter handles the release of Space itself; acting on it here too would fire twice.
  const bool launcher = weapon && !weapon->getComponent<Shooter>();
  if (launcher && shotsLeft() > 0 && engine::Input::getKeyUp(engine::Key::Space)) fireLauncher();
  if (shotsLeft() > 0) return;
  if (weapon)
    if (auto* s = weapon->getComponent<Shooter>()) s->setEnabled(false);
  setFireControl(false);
  if (ballsInFlight() > 0) {
    // A ball joins the list only at its ShotImpact's start, so the pause may already be running
    // when the last shot first counts. The reset makes it begin anew after that ball is gone.
    spentSince_ = -1;
    return;
  }
  // A negative value means no pause is running. One begun at 12.0 seconds sets playerSpent on the
  // first tick at 12.5 or later.
  if (spentSince_ < 0) spentSince_ = engine::Runtime::of(*this)->time();
  if (engine::Runtime::of(*this)->time() - spentSince_ >= kSpentPause) events->playerSpent = true;
}

void ShotBattle::onDestroy() {
  for (auto& b : balls_)
    if (b) engine::destroy(b.get());
  balls_.clear();
  // Another ShotBattle may have taken the instance in its wake; only the current holder clears it.
  if (instance.get() == this) instance.reset();
  // setFireControl dereferences the runtime, so the controls are left alone when there is none.
  if (engine::Runtime::of(*this)) {
    setFireControl(false);
    if (counter_) counter_->setActive(false);
  }
}

// ---------------------------------------------------------------------------------------------
// ShotImpact

void ShotImpact::fields(engine::FieldVisitor& v) {
  v.field("lifetime", lifetime);
}

void ShotImpact::start() {
  if (ShotBattle* rules = ShotBattle::instance.get()) rules->track(object());
  // Bounds the flight of a ball that never meets an enemy or the ground, so the wait for balls in
  // flight ends.
  engine::destroy(object(), lifetime);
}

void ShotImpact::contactBegins(const engine::Collision& c) {
  // One ball can report several contacts before it is gone, such as enemy and ground together;
  // only the first that counts blasts.
  if (spent_) return;
  // An enemy hit, or the ground reached, blasts as a landing does; off a wall, an obstacle or a
  // drawn line it bounces on.
  engine::SceneObject* hit = c.hitObject();
  if (!enemyOf(hit) && !(hit && hit->compareTag("Ground"))) return;
  spent_ = true;
  // Without contact points the ball's own position stands in for the place of the hit.
  const engine::Vec3 at = c.contacts.empty() ? object()->position() : c.contacts.front().point;
  if (ShotBattle* rules = ShotBattle::instance.get()) rules->Hit(at);
  engine::destroy(object());
}

}  // namespace game
