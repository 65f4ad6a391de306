// Feedback effects: particle bursts where units are made or merge, confetti, and coins flying
// from a world point to the coin counter, each arrival punching the coin icon.
//
// Scene values (main scene, object "FXManager"): coinImages share the coin counter's parent
// (the object "HUD", which also holds the counter "CoinCounter") so that their anchored
// positions end on it.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/platform/math.h"
#include "engine/runtime/sequence.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace engine {
class ParticleSystem;
}  // namespace engine

namespace game {

class FXManager : public engine::Component {
  ENGINE_COMPONENT(FXManager)
 public:
  int32_t i = 0;                                 // pool index of the last coin flight
  int32_t numberOfCoins = 0;                     // coin images one transfer sends
  engine::Ref<engine::SceneObject> coinsTarget;  // the coin counter (UI)
  engine::Ref<engine::SceneObject> uicoin;       // the coin icon that punches on arrival
  std::vector<engine::Ref<engine::SceneObject>> coinImages;  // the pool, hidden while idle
  engine::TemplateRef playerHit;                             // burst for made and merged units
  engine::TemplateRef jarBurst;  // chips and dust where a jar breaks or is holed
  engine::Ref<engine::ParticleSystem> confetti;
  engine::Ref<engine::ParticleSystem> confettiOnLevelEnd;
  static inline engine::Ref<FXManager> instance;

  // A copy of `hitParticles` 0.3 above `hitPosition` (template's rotation), optionally parented
  // to parentToAssign keeping its world pose, played, destroyed after 2 s (destroyParticles) or
  // 8 s of game time. Returns the copy (null when the template is missing: logged).
  engine::SceneObject* PlayPlayerHitParticles(const engine::TemplateRef& hitParticles,
                                              const engine::Vec3& hitPosition,
                                              bool destroyParticles, bool parent,
                                              engine::SceneObject* parentToAssign);
  // A copy of jarBurst at `at` in the jar's colour (`glaze`) and its raw clay (`clay`), with
  // `scale` times the template's particles (a hole: fewer), destroyed after 2 s. Null when the
  // template is missing (logged).
  engine::SceneObject* PlayJarBurst(const engine::Vec3& at, const engine::Color& glaze,
                                    const engine::Color& clay, float scale);
  // Moves confetti 1 above the object and plays it.
  void PlayConfettiParticles(engine::SceneObject* playerPosition);
  void PlayConfettiOnLevelEnd();
  // Sends numberOfCoins coin images from the object's world position (read now), one every 0.1 s
  // of game time.
  void TransferCoinFromWorldToCanvas(engine::SceneObject* coinsPositionReference);
  engine::Sequence WaitThenTransfer(engine::Vec3 refPos);
  // One coin image from the world point to the counter: 0.7 s real time, in-out quadratic.
  void TransferCoins(const engine::Vec3& pos);
  // A coin image arrived: hidden, and the icon punches.
  void CallFunction(engine::SceneObject* coinImage);
  // Coins that reached the counter since this manager woke (each one punched the icon).
  int coinsArrived() const { return *arrived_; }
  // Scale punch of 0.2 on every axis over 1 s on uicoin.
  void PlayTween();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;

 private:
  // How often each pool image was taken: a flight whose image was taken again since it left
  // still arrives (the icon punches) but leaves the image to the newer flight.
  engine::Transient<std::vector<uint32_t>> takes_;
  engine::Transient<int> arrived_;
};

}  // namespace game
