#include "game/battle/battle_hud.h"

#include <algorithm>

#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/board/player_references.h"

namespace game {

namespace {
void fill(const engine::Ref<engine::RectTransform>& rect, float share) {
  if (!rect) return;
  // Anchored to the bar's left edge: the fill's right anchor is its share of the bar.
  rect->anchorMin.x = 0;
  rect->anchorMax.x = share;
  rect->sizeDelta.x = 0;
}
}  // namespace

void StrengthBars::fields(engine::FieldVisitor& v) {
  v.field("bars", bars);
  v.field("playerFill", playerFill);
  v.field("enemyFill", enemyFill);
  v.field("playerText", playerText);
  v.field("enemyText", enemyText);
  v.field("playerLabel", playerLabel);
  v.field("enemyLabel", enemyLabel);
}

void StrengthBars::start() {
  if (bars) bars->setActive(false);
}

void StrengthBars::tick() {
  BattleRules* rules = engine::findObjectOfType<BattleRules>(*engine::Runtime::of(*this));
  const bool shown = rules && rules->battleStarted();
  if (bars && bars->activeSelf() != shown) bars->setActive(shown);
  if (!shown) return;
  const float mine = rules->playerStrength(), theirs = rules->enemyStrength();
  if (full_ <= 0) full_ = std::max(mine, theirs);
  // A side that grew (a unit made later) widens the scale rather than overflowing its bar.
  full_ = std::max({full_, mine, theirs});
  playerShare_ = full_ > 0 ? mine / full_ : 0;
  enemyShare_ = full_ > 0 ? theirs / full_ : 0;
  fill(playerFill, playerShare_);
  fill(enemyFill, enemyShare_);
  if (playerText) playerText->text = playerLabel + formatPower(mine);
  if (enemyText) enemyText->text = enemyLabel + formatPower(theirs);
}

}  // namespace game
