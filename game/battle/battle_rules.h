// The rules of a battle level, on the level's root.
//
// - Before the battle: the roll spot is switched off (a battle level has no run) and the battle
//   control is shown.
// - When LevelEventsManager starts the battle: the player's units (the recorded "Tank" objects)
//   can no longer be dragged, the board's shop and roll rows hide, the hint is shown, and the
//   aim (ParabolaJump and ParabolaController on `launcher`) switches on.
// - The next unit, strongest first, waits on the launch spot; the others line up on the field on
//   the children of `bench` (in their order; one per tile a full board has), where the player
//   sees them and the shells meant for them; a release of "Fire1" after an aim
//   flies it along the aimed path. When the flight hands the launcher to its ObjectMover the
//   landing is resolved: every enemy within blastRadius of power up to the unit's own is
//   destroyed, stronger ones lose that much power; a unit landing outside the launcher's
//   BoundaryLimitation is lost (destroyed); one that lands inside stays on the field.
// - Every enemy's Turret tracks the nearest player unit on the field (never the one waiting on
//   the pad, nor the one in the air) and fires a shell every fireInterval seconds of game time,
//   aimed by the ballistic solver (high arc). A warning marker lies on the landing spot while
//   the shell flies; the shell strikes by its turret's power as a landing unit does: player
//   units within hitRadius of power up to it are destroyed, stronger ones lose that much.
// - With no unit left to fire and none in the air, no shell flying and an enemy still standing,
//   the battle is lost spentPause seconds later: landed units cannot act again.
// - The first battle a player meets shows the aim hint (aimHint, under the key "AimHint")
//   until the first shot; the store keeps that it was seen.
// The screen before and during the battle and the outcome's pay are the battle levels' own
// (battle_screen.h); the strongest unit's power counts, by `payoutShare`.
// Removed units are destroyed, not hidden, so that the battle outcome sees them go. The board is
// not saved meanwhile, so the army is back on the board at the next level.
#pragma once
#include <string>
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"
#include "game/battle/parabola_ray.h"

namespace engine {
class Text;
}

namespace game {

class LevelEventsManager;
class PlayerReferences;
class Turret;

// An enemy unit: its power and the world text that shows it. On the root of an "Enemy" object.
class BattleUnit : public engine::Component {
  ENGINE_COMPONENT(BattleUnit)
 public:
  float power = 1;
  engine::Ref<engine::Text> powerUI;
  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

class BattleRules : public engine::Component {
  ENGINE_COMPONENT(BattleRules)
 public:
  engine::Ref<engine::SceneObject> launcher;  // carries the aim, the flight and its ObjectMover
  engine::Ref<engine::SceneObject> bench;     // its children: where the waiting units stand
  float blastRadius = 2.5f;                   // world units around the landing point
  engine::TemplateRef shellPrefab;            // an enemy shell (drawn only)
  engine::TemplateRef blastPrefab;            // played where a unit or a shell lands (optional)
  float shellSpeed = 16;                      // launch speed, units per second
  float gravity = 9.81f;                      // of the shells, units per second squared
  float firstShotDelay = 4;                   // seconds of game time after the battle starts
  float fireInterval = 6;                     // seconds of game time between one turret's shots
  float hitRadius = 1.2f;                     // a shell strikes player units this close
  float spentPause =
      1.5f;  // seconds after the last landing, with nothing left to fire, to the loss
  engine::TemplateRef warningPrefab;  // lies where a shell will land (optional)
  float payoutShare = 1.f;  // share of the strongest unit's power paid, to match nearby roll levels
  std::string hint = "Hold anywhere to aim, release to fire";
  std::string aimHintName = "AimHint";            // the first-time hint's UI object
  std::string aimHintKey = "AimHint";             // set to 1 in the store once a shot followed it
  std::string completeLine = "Enemy flag down!";  // under LEVEL COMPLETE
  std::string failLine = "Your army fell. Try again!";  // under LEVEL FAILED
  std::string battleButtonName = "BattleButton";
  std::string rollSpotTag = "Roll";

  // What a landing of `power` at `point` does to the enemies: the number destroyed.
  int ResolveLanding(const engine::Vec3& point, float power);
  // The removal rule for any hit: every enemy of `enemies` within `radius` (on the ground plane)
  // of power up to `power` is destroyed, a stronger one loses that much. The number destroyed.
  static int Blast(const std::vector<engine::Ref<engine::SceneObject>>& enemies,
                   const engine::Vec3& point, float power, float radius);
  // A shell of `power` landing at `point`: the same rule over the player's units on the field
  // (the one on the pad and the one in the air are spared). The number destroyed.
  int ResolveShell(const engine::Vec3& point, float power);
  // The unit waiting on the pad (null when none).
  engine::SceneObject* loadedUnit() const { return loaded_.get(); }
  // The sum of the powers of each side's units still in the battle.
  float playerStrength() const;
  float enemyStrength() const;
  // The player unit a turret at `from` would aim at now (null when none may be).
  engine::SceneObject* targetFor(const engine::Vec3& from) const { return nearestPlayerUnit(from); }
  // Number of shells in the air.
  size_t shellsInFlight() const { return shells_.size(); }
  bool battleRunning() const { return prepared_ && !over_; }
  bool battleStarted() const { return prepared_; }
  // The unit flying now (null between shots).
  engine::SceneObject* flyingUnit() const { return flying_.get(); }
  // Units still waiting on the board for their shot.
  size_t unitsLeftToFire() const;

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  struct Shell {
    engine::Ref<engine::SceneObject> object;
    engine::Ref<engine::SceneObject> target;  // the unit's root
    engine::Ref<engine::SceneObject> warning;
    ParabolaRay ray;
    float time = 0, duration = 0;
    float power = 0;  // the turret's when it fired
    engine::Vec3 warningScale{1, 1, 1};
  };
  void prepare();
  engine::SceneObject* loadNext();  // the next unit, waiting on the launch pad
  void fire();
  void land();
  void enemyFire();
  void flyShells();
  void blastAt(const engine::Vec3& p);
  engine::SceneObject* nearestPlayerUnit(const engine::Vec3& from) const;
  void resetLauncher();
  bool spared(const engine::SceneObject* unit) const;
  void showAimHint(bool on);
  void lineUp();
  void checkSpent(LevelEventsManager& events);

  bool prepared_ = false;
  bool over_ = false;
  bool aimed_ = false;
  float strongest_ = 0;
  float battleStart_ = 0;
  engine::Vec3 launchPosition_{0, 0, 0};
  engine::Quat launchRotation_{1, 0, 0, 0};
  std::vector<engine::Ref<PlayerReferences>> queue_;  // still to fire, in order
  engine::Ref<engine::SceneObject> loaded_;
  engine::Ref<engine::SceneObject> flying_;
  std::vector<engine::Ref<engine::SceneObject>> enemies_;
  std::vector<float> nextShot_;
  std::vector<Shell> shells_;
  float spentSince_ = -1;  // game time since nothing was left to fire, or -1
};

}  // namespace game
