// The rolling bottle: pushed along +z and twisted every physics step while play runs, breaks or
// holes the jars it hits, and ends the run with a finish win (a "Finish" trigger), a clearing
// win (one second of real time after a frame with no active object tagged "Bottle") or, called by
// the roll's return, a fail. Only the first outcome acts: each needs and lowers
// GameManager::gamePlaying.
//
// Bottle templates (content/templates/bottles/bottleN.json) carry this with a RigidBody and
// colliders, tagged other than "Bottle" so that they never count as a jar.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "game/roll/stair.h"

namespace game {

class BottleRollController : public engine::Component {
  ENGINE_COMPONENT(BottleRollController)
 public:
  int32_t bottlePower = 0;  // from the template; raised by strengthLevel - 1 at start
  engine::Ref<engine::SceneObject> brokenBottle;  // carries no behaviour
  float rotationSpeed = 100;  // copied from the game manager at start; carries no behaviour
  float rollingSpeed = 100;   // copied from GameManager::bottleRollSpeed; scales push and torque
  float leftMax = 0;          // copied from the game manager at start; carries no behaviour
  float rightMax = 0;         // copied from the game manager at start; carries no behaviour

  // The fail outcome; called by the roll's return with a bottle's own bottlePower.
  void LevelFail(int stairPower);

  // Which outcome this bottle declared, if any (read by the autoplay's tally and tests).
  enum class Outcome { none, finishWin, clearingWin, fail };
  Outcome outcome() const { return outcome_; }
  // Highest Stair id found at start (0 when none is above 0).
  int32_t maxPowerValue() const { return maxPower; }

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;
  void physicsTick() override;
  void contactBegins(const engine::Collision& collision) override;
  void triggerBegins(engine::Collider& other) override;

 private:
  bool ShowWin(int stairPower);  // true when it acted
  void AddCoinsAndPlayFX(int stairPower, bool win);
  void GetMaxPower();
  void WinCheck();

  int32_t maxPower = 0;
  std::vector<engine::Ref<Stair>> stairs;
  engine::Ref<engine::RigidBody> bottleRigidBody;
  engine::Vec3 currentAmount{0, 0, 0};  // carries no behaviour
  Outcome outcome_ = Outcome::none;
  float noJarSince_ = -1;  // real time of the first frame of the current run without a jar
};

}  // namespace game
