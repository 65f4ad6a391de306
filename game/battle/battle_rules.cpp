/*
 * Runs an army battle: the player launches units one after another at the enemies, whose turrets
 * shell the units on the field. The first tick after the game starts calls prepare, which builds
 * the queue and the enemy list; later ticks handle launching or landing, then enemy fire, shells
 * in flight and the check for a spent army. A unit moves from queue_ to loaded_ to flying_, and
 * after landing stays on the field as a target. LevelEventsManager supplies the recorded units and
 * the start and end flags, and receives playerSpent.
 */
#include "game/battle/battle_rules.h"

#include <algorithm>
#include <stdexcept>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_screen.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_controller.h"
#include "game/battle/parabola_jump.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/fx/sound_cues.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"

namespace game {

namespace {
// An object already marked for destruction counts as gone even while its ref still resolves, so it
// is not hit, counted or aimed at again.
bool gone(const engine::Ref<engine::SceneObject>& o) {
  return !o || o->isDestroying();
}
// Distance on the ground plane. Height is ignored, so a high pivot does not put a unit out of a
// blast's reach.
float flatDistance(const engine::Vec3& a, const engine::Vec3& b) {
  return glm::length(engine::Vec2{a.x - b.x, a.z - b.z});
}
}  // namespace

void BattleUnit::fields(engine::FieldVisitor& v) {
  v.field("power", power);
  v.field("powerUI", powerUI);
}

void BattleUnit::tick() {
  // Refreshed each tick, so damage subtracted by Blast shows without any notice.
  if (powerUI) powerUI->text = formatPower(power);
}

void BattleRules::fields(engine::FieldVisitor& v) {
  v.field("launcher", launcher);
  v.field("bench", bench);
  v.field("blastRadius", blastRadius);
  v.field("shellPrefab", shellPrefab);
  v.field("blastPrefab", blastPrefab);
  v.field("shellSpeed", shellSpeed);
  v.field("gravity", gravity);
  v.field("firstShotDelay", firstShotDelay);
  v.field("fireInterval", fireInterval);
  v.field("hitRadius", hitRadius);
  v.field("spentPause", spentPause);
  v.field("warningPrefab", warningPrefab);
  v.field("payoutShare", payoutShare);
  v.field("hint", hint);
  v.field("aimHintName", aimHintName);
  v.field("aimHintKey", aimHintKey);
  v.field("completeLine", completeLine);
  v.field("failLine", failLine);
  v.field("battleButtonName", battleButtonName);
  v.field("rollSpotTag", rollSpotTag);
}

void BattleRules::start() {
  showBattleScreen(*scene(), rollSpotTag, battleButtonName);
  setEndPanelWords(*engine::Runtime::of(*this), completeLine, failLine);
  if (launcher) {
    // The resting pose that resetLauncher restores after each flight.
    launchPosition_ = launcher->position();
    launchRotation_ = launcher->rotation();
  } else {
    engine::log::error("battle: BattleRules on '" + object()->name() + "' has no launcher");
  }
}

// Counts the loaded unit and the live ones in the queue. A unit in flight is no longer included.
size_t BattleRules::unitsLeftToFire() const {
  size_t n = loaded_ && !loaded_->isDestroying() ? 1 : 0;
  for (const auto& u : queue_)
    if (u && !u->object()->isDestroying()) ++n;
  return n;
}

void BattleRules::prepare() {
  prepared_ = true;
  battleStart_ = engine::Runtime::of(*this)->time();
  LevelEventsManager& events = *LevelEventsManager::instance;
  // The army: every recorded unit, strongest first (ties keep the board's order).
  for (const auto& o : events.allPlayers) {
    if (gone(o)) continue;
    // A recorded object can be a part of a unit, and several parts can lead to the same one, hence
    // the duplicate check before queueing.
    auto* unit = o->getComponentInParent<PlayerReferences>(true);
    if (!unit) continue;
    for (Drag* d : unit->object()->getComponentsInChildren<Drag>(true)) d->setEnabled(false);
    if (std::none_of(queue_.begin(), queue_.end(), [&](auto& q) { return q.get() == unit; }))
      queue_.emplace_back(unit);
  }
  // The refs are dereferenced without a check, which holds because the queue was filled just above
  // from live units.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](auto& a, auto& b) { return a->playerPower > b->playerPower; });
  // Read before loadNext takes the strongest unit out of the queue, and before damage can lower
  // its power. The payout at the end uses it.
  if (!queue_.empty()) strongest_ = queue_.front()->playerPower;
  for (const auto& e : events.allEnemies)
    if (!gone(e)) enemies_.push_back(e);
  // Spreads the first shots over one interval. With 3 enemies, a delay of 2 and an interval of 3,
  // they come 2, 3 and 4 seconds after the start. nextShot_ shares its index with enemies_, so
  // destroyed enemies stay in the list rather than being erased.
  for (size_t i = 0; i < enemies_.size(); ++i)
    nextShot_.push_back(battleStart_ + firstShotDelay +
                        float(i) * fireInterval / float(std::max<size_t>(1, enemies_.size())));
  startBattleScreen(*scene(), hint, battleButtonName);
  showAimHint(engine::prefs().getInt(aimHintKey, 0) != 1);
  if (launcher) {
    if (auto* c = launcher->getComponent<ParabolaController>()) c->setEnabled(true);
    if (auto* j = launcher->getComponent<ParabolaJump>()) j->setEnabled(true);
  }
  // Loading comes first, so the unit on the launcher has left the queue and takes no bench slot.
  loadNext();
  lineUp();
}

// Places the queued units on the bench slots in firing order. Destroyed units use up no slot.
void BattleRules::lineUp() {
  if (!bench) return;
  const auto& slots = bench->children();
  size_t slot = 0;
  for (const auto& unit : queue_) {
    if (!unit || unit->object()->isDestroying()) continue;
    if (slot >= slots.size()) break;  // the rest wait where they stood
    unit->object()->setPositionAndRotation(slots[slot]->position(), slots[slot]->rotation());
    ++slot;
  }
}

void BattleRules::resetLauncher() {
  if (!launcher) return;
  launcher->setPositionAndRotation(launchPosition_, launchRotation_);
  if (auto* mover = launcher->getComponent<ObjectMover>()) {
    // tick takes startMovement as the sign of a landing. Left set, it would make the next shot
    // land as soon as it was fired.
    mover->startMovement = false;
    mover->lastPos = mover->currentPos = launchPosition_;
  }
}

// Returns the unit on the launcher, loading the next live one if there is none. Calling it again
// while a unit is loaded changes nothing. Queue entries destroyed while waiting are dropped on the
// way.
engine::SceneObject* BattleRules::loadNext() {
  if (loaded_ && !loaded_->isDestroying()) return loaded_.get();
  loaded_.reset();
  PlayerReferences* unit = nullptr;
  while (!queue_.empty() && !unit) {
    if (queue_.front() && !queue_.front()->object()->isDestroying()) unit = queue_.front().get();
    queue_.erase(queue_.begin());
  }
  if (!unit || !launcher) return nullptr;
  resetLauncher();
  engine::SceneObject* u = unit->object();
  u->setParent(launcher.get(), false);
  // The unit sits exactly at the launcher's origin, so it travels with the launcher during the
  // flight.
  u->setLocalPosition({0, 0, 0});
  u->setLocalRotation(engine::kIdentity);
  loaded_ = u;
  return u;
}

void BattleRules::showAimHint(bool on) {
  engine::SceneObject* hintObject =
      scene()->findFirst([&](engine::SceneObject* o) { return o->name() == aimHintName; }, true);
  if (hintObject) hintObject->setActive(on);
}

void BattleRules::fire() {
  // The controller is looked up first: without one no unit is taken from the queue.
  auto* controller = launcher ? launcher->getComponent<ParabolaController>() : nullptr;
  engine::SceneObject* u = controller ? loadNext() : nullptr;
  if (!u) return;
  // The first shot marks the aiming hint as learned, and prepare then keeps it hidden in later
  // battles.
  if (engine::prefs().getInt(aimHintKey, 0) != 1) engine::prefs().setInt(aimHintKey, 1);
  showAimHint(false);
  // From here the unit belongs to flying_. Clearing loaded_ lets land load the next one.
  loaded_.reset();
  flying_ = u;
  controller->setEnabled(true);
  controller->FollowParabola();
  SoundCues::Play("Launch");
}

int BattleRules::ResolveLanding(const engine::Vec3& point, float power) {
  return Blast(enemies_, point, power, blastRadius);
}

// Applies the full power to every live enemy within the radius instead of sharing it out. A blast
// of 5 on enemies with 3, 5 and 8 destroys the first two, leaves the third with 3 and returns 2.
// Equal power destroys.
int BattleRules::Blast(const std::vector<engine::Ref<engine::SceneObject>>& enemies,
                       const engine::Vec3& point, float power, float radius) {
  int destroyed = 0;
  for (const auto& e : enemies) {
    if (gone(e) || flatDistance(e->position(), point) > radius) continue;
    auto* enemy = e->getComponent<BattleUnit>();
    if (!enemy) continue;
    if (enemy->power <= power) {
      engine::destroy(e.get());
      ++destroyed;
    } else {
      enemy->power -= power;
    }
  }
  return destroyed;
}

// Units on the launcher or in flight can be neither aimed at nor hurt by shells.
bool BattleRules::spared(const engine::SceneObject* unit) const {
  return unit == loaded_.get() || unit == flying_.get();
}

// The counterpart of Blast for the player's side: any unit within hitRadius of the landing point
// is hit, not just the one aimed at. A shell of 4 leaves a unit of 10 with 6 and destroys one of
// 4.
int BattleRules::ResolveShell(const engine::Vec3& point, float power) {
  int destroyed = 0;
  // A unit with more than one "Tank" collider is struck once.
  std::vector<const PlayerReferences*> struck;
  for (const auto& o : LevelEventsManager::instance->allPlayers) {
    if (gone(o)) continue;
    auto* unit = o->getComponentInParent<PlayerReferences>(true);
    if (!unit || spared(unit->object()) || unit->object()->isDestroying()) continue;
    if (std::find(struck.begin(), struck.end(), unit) != struck.end()) continue;
    struck.push_back(unit);
    if (flatDistance(unit->object()->position(), point) > hitRadius) continue;
    if (unit->playerPower <= power) {
      engine::destroy(unit->object());
      ++destroyed;
    } else {
      unit->playerPower -= power;
    }
  }
  return destroyed;
}

// Goes through the recorded units rather than the queue, so landed, loaded and flying units count
// as well as waiting ones. Each unit counts once, however many of its parts are recorded.
float BattleRules::playerStrength() const {
  float sum = 0;
  std::vector<const PlayerReferences*> seen;
  if (LevelEventsManager* events = LevelEventsManager::instance.get())
    for (const auto& o : events->allPlayers) {
      if (gone(o)) continue;
      auto* unit = o->getComponentInParent<PlayerReferences>(true);
      if (!unit || unit->object()->isDestroying()) continue;
      if (std::find(seen.begin(), seen.end(), unit) != seen.end()) continue;
      seen.push_back(unit);
      sum += unit->playerPower;
    }
  return sum;
}

// Zero until prepare has filled enemies_. Objects without a BattleUnit add nothing.
float BattleRules::enemyStrength() const {
  float sum = 0;
  for (const auto& e : enemies_)
    if (!gone(e))
      if (auto* enemy = e->getComponent<BattleUnit>()) sum += enemy->power;
  return sum;
}

void BattleRules::blastAt(const engine::Vec3& p) {
  playBlast(*engine::Runtime::of(*this), blastPrefab, p);
}

void BattleRules::land() {
  engine::SceneObject* u = flying_.get();
  flying_.reset();
  const engine::Vec3 at = launcher->position();
  if (u && !u->isDestroying()) {
    // Detached before resetLauncher, which would otherwise carry the unit back to the start.
    u->setParent(nullptr, true);
    auto* unit = u->getComponent<PlayerReferences>();
    auto* bounds = launcher->getComponentInChildren<BoundaryLimitation>();
    // A launcher without a BoundaryLimitation has no limits. Outside them the unit is destroyed
    // with no blast and no damage.
    if (bounds && !bounds->inBoundaries) {
      engine::destroy(u);  // off the field: the unit is lost
    } else {
      ResolveLanding(at, unit ? unit->playerPower : 0);
      blastAt(at);
      SoundCues::Play("Landing");
      u->setRotation(launchRotation_);
    }
  }
  // Runs even if the unit was destroyed in flight, so the launcher is ready for the next shot.
  resetLauncher();
  loadNext();
}

// Returns null when no unit can be targeted, for example when the survivors are all on the
// launcher or in the air. Unlike the blast checks, this distance includes height.
engine::SceneObject* BattleRules::nearestPlayerUnit(const engine::Vec3& from) const {
  engine::SceneObject* best = nullptr;
  float bestDistance = 0;
  for (const auto& o : LevelEventsManager::instance->allPlayers) {
    if (gone(o)) continue;
    auto* unit = o->getComponentInParent<PlayerReferences>(true);
    if (!unit || spared(unit->object()) || unit->object()->isDestroying()) continue;
    const float d = glm::distance(unit->object()->position(), from);
    if (!best || d < bestDistance) {
      best = unit->object();
      bestDistance = d;
    }
  }
  return best;
}

void BattleRules::enemyFire() {
  const float now = engine::Runtime::of(*this)->time();
  for (size_t i = 0; i < enemies_.size(); ++i) {
    if (gone(enemies_[i])) continue;
    engine::SceneObject* enemy = enemies_[i].get();
    auto* turret = enemy->getComponentInChildren<Turret>();
    engine::SceneObject* target = nearestPlayerUnit(enemy->position());
    // Updated on each tick, also between shots, so the turret has a current target. It is cleared
    // when there is none.
    if (turret) turret->target = target;
    if (!target || now < nextShot_[i]) continue;
    // Set before the path is plotted, so an enemy out of reach waits a full interval too. Counting
    // from now means a long frame causes no burst of late shots.
    nextShot_[i] = now + fireInterval;
    engine::Vec3 muzzle = enemy->position() + engine::Vec3{0, 1, 0};
    if (turret && !turret->pitch.empty() && turret->pitch.front())
      muzzle = turret->pitch.front()->position();
    Shell shell;
    try {
      // The path is fixed at the moment of firing. A target that moves away is hit only if it is
      // still near the landing point.
      shell.duration =
          shell.ray.Plot(muzzle, target->position(), shellSpeed, {0, -gravity, 0}, false);
    } catch (const std::runtime_error&) {
      continue;  // out of the turret's reach: it waits for its next shot
    }
    shell.target = target;
    // Copied at firing, so later damage to the enemy, or its destruction, does not change a shell
    // in the air.
    shell.power = enemy->getComponent<BattleUnit>() ? enemy->getComponent<BattleUnit>()->power : 0;
    if (shellPrefab)
      shell.object =
          engine::instantiate(*engine::Runtime::of(*this), shellPrefab, muzzle, engine::kIdentity);
    if (warningPrefab) {
      engine::Vec3 spot = shell.ray.GetPosition(shell.duration);
      spot.y = 0.02f;  // on the ground, under the unit
      shell.warning =
          engine::instantiate(*engine::Runtime::of(*this), warningPrefab, spot, engine::kIdentity);
      // The prefab's own scale is the base that flyShells multiplies.
      if (shell.warning) shell.warningScale = shell.warning->localScale();
    }
    shells_.push_back(std::move(shell));
    SoundCues::Play("ShellWarning");
  }
}

void BattleRules::flyShells() {
  const float dt = engine::Runtime::of(*this)->deltaTime();
  // The index advances only for shells still in the air. Erasing one moves the next into the same
  // place, and s must not be used after that.
  for (size_t i = 0; i < shells_.size();) {
    Shell& s = shells_[i];
    s.time += dt;
    // Capped so that a long frame does not carry the shell past its landing point. The warning
    // shrinks from 1.6 times its size through 1.3 halfway to 1 at the landing.
    const float t = std::min(s.time, s.duration);
    if (s.object) s.object->setPosition(s.ray.GetPosition(t));
    // The warning closes in as the shell comes down, so the nearest landing reads first.
    if (s.warning && s.duration > 0)
      s.warning->setLocalScale(s.warningScale * (1.6f - 0.6f * (t / s.duration)));
    if (s.time < s.duration) {
      ++i;
      continue;
    }
    const engine::Vec3 at = s.ray.GetPosition(s.duration);
    ResolveShell(at, s.power);
    blastAt(at);
    SoundCues::Play("ShellHit");
    if (s.object) engine::destroy(s.object.get());
    if (s.warning) engine::destroy(s.warning.get());
    shells_.erase(shells_.begin() + std::ptrdiff_t(i));
  }
}

void BattleRules::tick() {
  LevelEventsManager* events = LevelEventsManager::instance.get();
  if (!events || !events->gameStarted || over_) return;
  // Comes before the gameOver check, so strongest_ is known for the payout even if the game ends
  // on this same tick.
  if (!prepared_) prepare();
  if (events->gameOver) {
    // Makes the payout happen once, since later ticks return at the top.
    over_ = true;
    payBattle(*engine::Runtime::of(*this),
              LevelEventsManager::destroyedCount(events->allEnemies) == events->allEnemies.size(),
              strongest_, payoutShare);
    // Nothing moves the shells after the battle, so they and their warnings would hang on the
    // screen.
    for (auto& s : shells_) {
      if (s.object) engine::destroy(s.object.get());
      if (s.warning) engine::destroy(s.warning.get());
    }
    shells_.clear();
    return;
  }
  auto* controller = launcher ? launcher->getComponent<ParabolaController>() : nullptr;
  // No shot is taken while a unit or the controller is still in flight. The landing is recognised
  // by the launcher's ObjectMover having startMovement set.
  if (flying_ || (controller && controller->flying())) {
    auto* mover = launcher->getComponent<ObjectMover>();
    if (flying_ && mover && mover->startMovement) land();
  } else {
    // A press on a button (a panel's, the pause) aims nothing and its release fires nothing.
    const bool uiPress = engine::Input::pressOnUi();
    // A release fires only after a press away from the UI has been seen here, so the release of
    // the click that started the battle does not launch by itself.
    if (engine::Input::getMouseButton(0) && !uiPress) aimed_ = true;
    if (uiPress) aimed_ = false;
    if (aimed_ && engine::Input::getButtonUp("Fire1")) {
      aimed_ = false;
      fire();
    }
  }
  // In this order a new shell already moves on the tick it is fired, and checkSpent sees the
  // shells left after this tick's landings.
  enemyFire();
  flyShells();
  checkSpent(*events);
}

// Landed units are never fired again, so once the last one is down the player has no move
// left; the turrets grinding the field units down one power at a time could take minutes.
void BattleRules::checkSpent(LevelEventsManager& events) {
  auto* controller = launcher ? launcher->getComponent<ParabolaController>() : nullptr;
  const bool busy = flying_ || (controller && controller->flying()) || !shells_.empty() ||
                    (loaded_ && !loaded_->isDestroying()) ||
                    std::any_of(queue_.begin(), queue_.end(),
                                [](const auto& u) { return u && !u->object()->isDestroying(); });
  // With no enemy strength left the battle is decided, so the army is not reported as spent.
  // Either case resets the timer, and -1 means it is not running.
  if (busy || enemyStrength() <= 0) {
    spentSince_ = -1;
    return;
  }
  if (spentSince_ < 0) spentSince_ = engine::Runtime::of(*this)->time();
  // The state has to last for spentPause without a break: with a pause of 2, an army spent at 40
  // seconds is reported at 42.
  if (engine::Runtime::of(*this)->time() - spentSince_ >= spentPause) events.playerSpent = true;
}

}  // namespace game
