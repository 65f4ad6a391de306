/*
 * Sets up a battle level's screen before and during the fight and turns the outcome into coins.
 * Nothing is remembered between calls: each function looks its objects up again and passes over a
 * piece it cannot find. payBattle chooses the bonus and leaves the arithmetic to battlePayout,
 * which touches no game state, before the coins go to the wallet.
 */
#include "game/battle/battle_screen.h"

#include <algorithm>
#include <limits>

#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"

namespace game {

namespace {
engine::SceneObject* findNamed(engine::Scene& scene, const std::string& name) {
  return scene.findFirst([&](engine::SceneObject* o) { return o->name() == name; }, true);
}
// A UI element's row (its parent) hides with it.
void hideParentOf(engine::Component* c) {
  if (c && c->object()->parent()) c->object()->parent()->setActive(false);
}
}  // namespace

void showBattleScreen(engine::Scene& scene, const std::string& rollSpotTag,
                      const std::string& battleButtonName) {
  engine::Loop& loop = *scene.loop();
  if (engine::SceneObject* spot = engine::findWithTag(loop, rollSpotTag)) spot->setActive(false);
  if (engine::SceneObject* hint = findNamed(scene, "LiftUpMessage")) hint->setActive(false);
  if (engine::SceneObject* button = findNamed(scene, battleButtonName)) button->setActive(true);
  // Only the first marker is looked at, since switching off its parent takes everything else under
  // that parent with it.
  if (UIRefs* refs = engine::findObjectOfType<UIRefs>(loop, true))
    if (!refs->chances.empty() && refs->chances.front()) hideParentOf(refs->chances.front().get());
}

void setEndPanelWords(engine::Loop& loop, const std::string& complete, const std::string& fail) {
  UIRefs* refs = engine::findObjectOfType<UIRefs>(loop, true);
  if (!refs) return;
  if (refs->levelCompleteLine && !complete.empty()) refs->levelCompleteLine->text = complete;
  if (refs->levelFailLine && !fail.empty()) refs->levelFailLine->text = fail;
}

void startBattleScreen(engine::Scene& scene, const std::string& hint,
                       const std::string& battleButtonName) {
  if (UIRefs* refs = engine::findObjectOfType<UIRefs>(*scene.loop())) {
    if (refs->buyButton) refs->buyButton->object()->setActive(false);
    for (auto& row : refs->upgradeInfos)
      if (row.upgradeButton) hideParentOf(row.upgradeButton.get());
    if (refs->tutorial)
      if (auto* t = refs->tutorial->getComponentInChildren<engine::Text>(true)) t->text = hint;
  }
  if (engine::SceneObject* button = findNamed(scene, battleButtonName)) button->setActive(false);
}

int64_t battlePayout(float strongestPower, float share, int64_t bonus) {
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  float units = strongestPower * std::max(0.f, share);
  if (!(units > 0)) return 0;  // none, or not a number
  // Held first, so that the product stays a number an int64 can carry.
  units = std::min(units, float(kMost));
  // As a float kMost rounds up to 2^31, so the product stays below 2^62 and cannot overflow. The
  // outer clamp brings it back into the int32 range, which is why payBattle can narrow the result
  // to int without loss.
  return std::clamp<int64_t>(int64_t(units) * std::clamp<int64_t>(bonus, 0, kMost), 0, kMost);
}

void payBattle(engine::Loop& loop, bool won, float strongestPower, float share) {
  GameManager* gm = GameManager::instance.get();
  if (!gm || !CoinsManager::instance) return;
  const int64_t bonus = won ? gm->levelWinBonus : gm->levelFailBonus;
  const int coins = int(battlePayout(strongestPower, share, bonus));
  if (won)
    PayWin(loop, coins);
  else
    CoinsManager::instance->IncreaseCoins(coins);
}

void playBlast(engine::Loop& loop, const engine::TemplateRef& blastPrefab, const engine::Vec3& at) {
  if (!blastPrefab) return;
  if (engine::SceneObject* fx = engine::instantiate(loop, blastPrefab, at, engine::kIdentity)) {
    if (auto* ps = fx->getComponent<engine::ParticleSystem>()) ps->play();
    // Outside the particle check, so an effect without a particle system is removed as well.
    engine::destroy(fx, 2.f);
  }
}

}  // namespace game
