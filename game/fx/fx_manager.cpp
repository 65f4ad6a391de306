/*
 * Plays particle effects and flies pooled UI images as coins from a world point to a counter. The
 * bursts copy a template, start the copy and schedule its destruction, while the confetti calls
 * replay emitters that the scene already holds. A coin transfer runs as a sequence that takes the
 * next pool image at each step and tweens it; each landing is counted, chimes and punches the
 * icon. Take counts kept per image tell a landing whether its image has been sent off again since.
 */
#include "game/fx/fx_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/fx/sound_cues.h"

namespace game {

void FXManager::fields(engine::FieldVisitor& v) {
  v.field("i", i);
  v.field("numberOfCoins", numberOfCoins);
  v.field("coinsTarget", coinsTarget);
  v.field("uicoin", uicoin);
  v.field("coinImages", coinImages);
  v.field("playerHit", playerHit);
  v.field("jarBurst", jarBurst);
  v.field("confetti", confetti);
  v.field("confettiOnLevelEnd", confettiOnLevelEnd);
  v.op("PlayConfettiOnLevelEnd", [this] { PlayConfettiOnLevelEnd(); });
  v.op("PlayTween", [this] { PlayTween(); });
}

void FXManager::wake() {
  instance = this;
}

// The copy is already due for destruction when it is returned, so a caller must not keep the raw
// pointer past that delay. With `parent` set but no parentToAssign, the copy simply stays where
// instantiate put it.
engine::SceneObject* FXManager::PlayPlayerHitParticles(const engine::TemplateRef& hitParticles,
                                                       const engine::Vec3& hitPosition,
                                                       bool destroyParticles, bool parent,
                                                       engine::SceneObject* parentToAssign) {
  engine::SceneObject* proto = hitParticles.get();
  if (!proto) {
    engine::log::error("FXManager: the particle template '" + hitParticles.name +
                       "' is missing; no burst played");
    return nullptr;
  }
  engine::SceneObject* copy =
      engine::instantiate(*engine::Runtime::of(*this), hitParticles,
                          hitPosition + engine::Vec3(0, 0.3f, 0), proto->rotation());
  if (!copy) return nullptr;
  if (parent && parentToAssign) copy->setParent(parentToAssign, true);
  if (auto* ps = copy->getComponentInChildren<engine::ParticleSystem>()) ps->play();
  engine::destroy(copy, destroyParticles ? 2.f : 8.f);
  return copy;
}

engine::SceneObject* FXManager::PlayJarBurst(const engine::Vec3& at, const engine::Color& glaze,
                                             const engine::Color& clay, float scale) {
  if (!jarBurst.get()) {
    engine::log::error("FXManager: the jar burst template '" + jarBurst.name +
                       "' is missing; no burst played");
    return nullptr;
  }
  engine::SceneObject* copy =
      engine::instantiate(*engine::Runtime::of(*this), jarBurst, at, jarBurst.get()->rotation());
  if (!copy) return nullptr;
  for (auto* ps : copy->getComponentsInChildren<engine::ParticleSystem>()) {
    ps->palette = {glaze, glaze, clay};
    // Rounds to the nearest whole particle and keeps at least one per burst: a count of 10 at
    // scale 0.25 gives 3, and a count of 1 at scale 0.2 still gives 1. The counts change on the
    // copy before it plays.
    for (auto& b : ps->bursts) b.count = std::max(1, int(float(b.count) * scale + 0.5f));
    ps->play();
  }
  engine::destroy(copy, 2.f);
  return copy;
}

void FXManager::PlayConfettiParticles(engine::SceneObject* playerPosition) {
  engine::ParticleSystem* ps = confetti.get();
  ENGINE_FAIL_IF(!ps || !playerPosition, ,
                 "FXManager: PlayConfettiParticles needs confetti and a position object");
  // This moves the scene's own emitter instead of a copy, so a second call takes the same system
  // to the new place.
  ps->object()->setPosition(playerPosition->position() + engine::Vec3(0, 1, 0));
  ps->play();
}

void FXManager::PlayConfettiOnLevelEnd() {
  if (engine::ParticleSystem* ps = confettiOnLevelEnd.get())
    ps->play();
  else
    engine::log::error("FXManager: confettiOnLevelEnd is not set");
}

void FXManager::TransferCoinFromWorldToCanvas(engine::SceneObject* coinsPositionReference) {
  ENGINE_FAIL_IF(!coinsPositionReference, ,
                 "FXManager: TransferCoinFromWorldToCanvas was given no object");
  startSequence(WaitThenTransfer(coinsPositionReference->position()));
}

// refPos is taken by value because the sequence outlives the call that starts it; a reference
// parameter would dangle after the first wait.
engine::Sequence FXManager::WaitThenTransfer(engine::Vec3 refPos) {
  for (int j = 0; j < numberOfCoins; ++j) {
    // The wait comes first, so even the first coin leaves 0.1 s after the request. A numberOfCoins
    // of 0 or less sends nothing.
    co_await engine::waitSeconds(0.1);
    TransferCoins(refPos);
  }
}

void FXManager::TransferCoins(const engine::Vec3& pos) {
  const int n = int(coinImages.size());
  if (n == 0) {
    engine::log::error("FXManager: coinImages is empty; no coin can fly");
    return;
  }
  // Steps through the pool and wraps: with 3 images, i goes 0, 1, 2, 0. It steps before use, so
  // from i = 0 the first flight takes image 1. An index outside the pool also restarts at 0.
  if (i >= n - 1 || i < 0)
    i = 0;
  else
    ++i;

  engine::SceneObject* image = coinImages[size_t(i)].get();
  auto* rect = image ? image->getComponent<engine::RectTransform>() : nullptr;
  auto* target = coinsTarget ? coinsTarget->getComponent<engine::RectTransform>() : nullptr;
  engine::Camera* cam = engine::Camera::main();
  ENGINE_FAIL_IF(!rect || !target || !cam, ,
                 std::string("FXManager: a coin cannot fly: ") +
                     (!rect     ? "coin image " + std::to_string(i) + " has no RectTransform"
                      : !target ? std::string("coinsTarget has no RectTransform")
                                : std::string("there is no main camera")));

  takes_->resize(size_t(n));
  // This flight remembers its own take number. If image 2 leaves as take 1 and leaves again as
  // take 2 before landing, the first landing finds 2 in the table, not 1, and must not hide the
  // image.
  const uint32_t take = ++(*takes_)[size_t(i)];

  engine::Vec3 screen = cam->worldToScreenPoint(pos);
  image->setActive(true);
  rect->setScreenPosition({screen.x, screen.y});
  // An image still flying keeps its old flight: both run to their end (the newer one, made
  // later, is the one seen), and each arrival counts.
  engine::Ref<FXManager> self(this);
  // The callback runs 0.7 s later, when the manager or the image may be gone, so it holds Refs
  // that it can test instead of raw pointers.
  engine::Ref<engine::SceneObject> imageRef(image);
  const size_t slot = size_t(i);
  engine::tween::anchorPosTo(rect, target->anchoredPosition, 0.7f)
      .ease(engine::tween::Ease::InOutQuad)
      .realTime()
      .snapping(false)
      .onComplete([self, imageRef, slot, take] {
        if (!self) return;
        const auto& takes = *self->takes_;
        if (imageRef && slot < takes.size() && takes[slot] == take)
          self->CallFunction(imageRef.get());
        else
          self->CallFunction(nullptr);
      });
}

// A null coinImage means that the image belongs to a newer flight or no longer exists; the arrival
// is still counted, heard and shown on the icon.
void FXManager::CallFunction(engine::SceneObject* coinImage) {
  if (coinImage) coinImage->setActive(false);
  ++*arrived_;
  // The coins of one transfer chime a step higher each, a run up the scale.
  const int run = std::max(1, std::min(numberOfCoins, 8));
  // Each step is one semitone. With numberOfCoins at 5, arrivals 1 to 5 play at 0 to 4 semitones
  // (pitch 1 to about 1.26) and the sixth starts again at 1. The run stays between 1 and 8, which
  // keeps the modulo away from zero and the top pitch at 7 semitones, about 1.5.
  SoundCues::Play("Coin", std::pow(2.f, float((*arrived_ - 1) % run) / 12.f));
  PlayTween();
}

void FXManager::PlayTween() {
  engine::SceneObject* icon = uicoin.get();
  if (!icon) {
    engine::log::error("FXManager: uicoin is not set; the coin icon cannot punch");
    return;
  }
  engine::tween::table::punchScale(icon, {{"x", 0.2f},
                                          {"y", 0.2f},
                                          {"z", 0.2f},
                                          {"easeType", "spring"},
                                          {"loopType", "none"},
                                          {"delay", 0.f},
                                          {"time", 1.f}});
}

}  // namespace game
