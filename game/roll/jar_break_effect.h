// A jar of the roll run: counts as a target while its object is active and tagged "Bottle".
// A bottle at least as strong breaks it (models swapped, untagged, loose bodies released and
// blasted); a weaker one holes it (broken model shown, still counted, solid again 5 s later).
//
// Content layout: the tagged object carries this component and is the parent of `jar` (the
// intact model with its colliders); `brokenJar` starts inactive and holds the pieces, each with
// a kinematic RigidBody listed in `brokenParts`; `balls` and `connectedJars` have kinematic
// bodies too and are released when the jar breaks.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

namespace game {

class JarBreakEffect : public engine::Component {
  ENGINE_COMPONENT(JarBreakEffect)
 public:
  int32_t jarPower = 1;
  engine::Ref<engine::SceneObject> brokenJar;
  std::vector<engine::Ref<engine::RigidBody>> brokenParts;
  engine::Ref<engine::SceneObject> jar;
  std::vector<engine::Ref<engine::SceneObject>> balls;
  std::vector<engine::Ref<engine::SceneObject>> connectedJars;  // empty entries are skipped

  // Breaks the jar: broken model on, intact off, untagged, blasts at `hitPoint` (world).
  void BreakJar(const engine::Vec3& hitPoint);
  // Holes the jar: broken model on, intact off, tag kept; the intact model's colliders come back
  // (unrendered) after 5 s of real time; a blast of `radius` at `hitPoint` after 0.1 s.
  void MakeHoleInJar(const engine::Vec3& hitPoint, float radius);
  // Swaps the models only; for scene wiring.
  void EnableBrokenJar();
  // The break's sound for the jar whose intact model is `intact`: lower and louder the taller
  // it stands. Played by every way a jar breaks.
  static void PlayBreakSound(engine::SceneObject* intact);
  // How big the jar stands against the plain clay jar (its intact model's height; 1 for that
  // jar, clamped to 0.5..3); SizeOf for the jar whose intact model is `intact`.
  float Size() const;
  static float SizeOf(engine::SceneObject* intact);
  // The weight of a hit at `at` (world) on the jar whose intact model is `intact`: a burst of
  // chips in its colours, a shake of a camera resting on the run and the break's or the hole's
  // sound, each by the jar's size, less for a hole than for a break. Cosmetic: nothing here
  // touches a body. Played by every way a jar breaks or is holed.
  static void ImpactOf(engine::SceneObject* intact, const engine::Vec3& at, bool broke);

  void fields(engine::FieldVisitor& v) override;

 private:
  // What a pending hole's two delayed calls need.
  struct Hole {
    engine::Ref<engine::SceneObject> jarObject;
    engine::Vec3 hitPoint{0, 0, 0};
    float radius = 0;
  };
  // ImpactOf this jar.
  void Impact(const engine::Vec3& at, bool broke);
  void HoleCleanUp(const Hole& hole);
  void HoleBlast(const Hole& hole);
  // True once the jar broke: by a bottle (BreakJar) or on landing on the ground.
  bool Broke() const;

  engine::Transient<bool> broken_;  // BreakJar ran
};

}  // namespace game
