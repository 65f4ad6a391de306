/*
 * Registers the UI references under their member names, so that the scene's values can be matched
 * to them. The row struct has a fields method of its own, which lets upgradeInfos be visited as a
 * list of nested records.
 */
#include "game/core/ui_refs.h"

namespace game {

void UIRefs::UpgradeInfo::fields(engine::FieldVisitor& v) {
  v.field("selectedOption", selectedOption);
  v.field("priceText", priceText);
  v.field("levelText", levelText);
  v.field("upgradeButton", upgradeButton);
}

void UIRefs::fields(engine::FieldVisitor& v) {
  v.field("levelCompletePanel", levelCompletePanel);
  v.field("levelFailPanel", levelFailPanel);
  v.field("levelStartPanel", levelStartPanel);
  v.field("tutorial", tutorial);
  v.field("joystick", joystick);
  v.field("LeaderBoard", LeaderBoard);
  v.field("gamePlayPanel", gamePlayPanel);
  v.field("liftUpMessage", liftUpMessage);
  v.field("restartButton", restartButton);
  v.field("nextLevelButton", nextLevelButton);
  v.field("buyButton", buyButton);
  v.field("levelText", levelText);
  v.field("coinsText", coinsText);
  v.field("coinsUnavailableText", coinsUnavailableText);
  v.field("callMessage", callMessage);
  v.field("angleText", angleText);
  v.field("powerText", powerText);
  v.field("coinsToUnlockText", coinsToUnlockText);
  v.field("levelCompleteLine", levelCompleteLine);
  v.field("levelFailLine", levelFailLine);
  v.field("levelCompletionImage", levelCompletionImage);
  v.field("chances", chances);
  v.field("levelTextParent", levelTextParent);
  v.field("backGround", backGround);
  // Row order matters: CoinsManager and the upgrade managers pick their row by index and keep a
  // copy of it from their start.
  v.field("upgradeInfos", upgradeInfos);
}

}  // namespace game
