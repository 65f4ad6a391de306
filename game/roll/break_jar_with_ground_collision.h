// A jar resting on another jar (kinematic until released): it breaks on its first contact with
// a "Ground" surface and stops counting 5 s of real time after its body is first found falling.
// Its object needs a RigidBody of its own.
#pragma once
#include <vector>

#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

namespace game {

class BreakJarWithGroundCollision : public engine::Component {
  ENGINE_COMPONENT(BreakJarWithGroundCollision)
 public:
  float radius = 5;
  float power = 10;
  engine::Ref<engine::SceneObject> brokenJar;
  engine::Ref<engine::SceneObject> jar;
  std::vector<engine::Ref<engine::RigidBody>> allParts;

  void fields(engine::FieldVisitor& v) override;
  void contactBegins(const engine::Collision& collision) override;
  void tick() override;
  // True once the jar broke on the ground.
  bool landed() const { return *landed_; }

 private:
  void UntagJar();

  bool isbroken = false;  // nothing sets it; kept for scene parity
  // The ground untag is scheduled once per fall rather than every frame: same effect.
  bool untagScheduled_ = false;
  engine::Transient<bool> landed_;
};

}  // namespace game
