// The rules of a level played with a fixed number of shots: the cannon level (a Shooter aimed by
// the joystick, the path predicted) and the drawing level (a fixed launcher with a live preview;
// the player draws segments that the shots bounce off).
//
// - Before the battle the roll spot is off and the battle control shows; when the battle starts
//   (the battle control, LevelEventsManager) the shop rows hide, the fire control shows and the
//   weapon switches on.
// - Each shot is a ball with a ShotImpact: its first solid contact with an enemy or the ground
//   ("Ground") blasts by the battle's removal rule (shotPower within blastRadius) and ends the
//   ball; off anything else it bounces on, and it is gone after its lifetime. The shot counter
//   shows the shots left from the level's start.
// - When the shots are spent, none is in flight and an enemy still stands, the player's side is
//   spent and the level is lost; every enemy gone wins it (LevelEventsManager decides both).
// - The outcome pays by the strongest unit on the board, by `payoutShare` (battle_screen.h).
#pragma once
#include <string>
#include <vector>

#include "engine/scene/scene.h"

namespace engine {
struct Collision;
}

namespace game {

class ShotBattle : public engine::Component {
  ENGINE_COMPONENT(ShotBattle)
 public:
  static inline engine::Ref<ShotBattle> instance;

  engine::Ref<engine::SceneObject> weapon;  // a Shooter, or a MyParabola launcher
  engine::TemplateRef ballPrefab;           // the launcher's shot (a Shooter has its own)
  int shots = 3;
  float shotPower = 8;
  float blastRadius = 1.5f;
  engine::TemplateRef blastPrefab;  // played where a shot hits (optional)
  float payoutShare = 1.f;          // share of the strongest unit's power paid, as in a battle
  std::string hint = "Hold FIRE to aim, release to fire";
  // The end panels' lines; empty: the words of its kind, a drawing level's when it has a
  // segment drawer, else a cannon level's.
  std::string completeLine;
  std::string failLine;
  std::string battleButtonName = "BattleButton";
  std::string fireButtonName = "FireButton";
  std::string shotCounterName = "ShotCounter";  // UI object whose text shows the shots left
  std::string shotCounterLabel = "Shots left: ";
  std::string rollSpotTag = "Roll";
  // The box a shot must touch on an enemy that has no collider of its own (enemy local units).
  engine::Vec3 enemyHitBox{1.3f, 1.1f, 1.5f};

  int shotsFired() const;
  int shotsLeft() const { return shots - shotsFired(); }
  size_t ballsInFlight() const;
  bool battleRunning() const { return prepared_ && !over_; }
  // A shot hit `enemy` at `point`: the removal rule round it.
  void Hit(const engine::Vec3& point);
  void track(engine::SceneObject* ball);

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;
  void onDestroy() override;

 private:
  void prepare();
  void fireLauncher();
  void previewAgain();
  void parkPreview();
  void setFireControl(bool shown);
  void payOut(bool won);
  void showShotCounter();

  bool prepared_ = false;
  bool over_ = false;
  int launcherShots_ = 0;
  float spentSince_ = -1;
  int segmentsSeen_ = 0;
  std::vector<engine::Ref<engine::SceneObject>> balls_;
  engine::Ref<engine::SceneObject> counter_;
};

// On a shot: blasts at its first contact with an enemy or the ground; gone after `lifetime`.
class ShotImpact : public engine::Component {
  ENGINE_COMPONENT(ShotImpact)
 public:
  float lifetime = 5;  // seconds of game time

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void contactBegins(const engine::Collision& c) override;

 private:
  bool spent_ = false;
};

}  // namespace game
