// The screen of a battle level and what its outcome pays, the same for every kind of battle
// (BattleRules' army, ShotBattle's cannon and drawing levels).
//
// - Before the battle: a battle level has no run, so the roll spot is switched off, with the
//   hint that tells how to start a roll (the aim readouts take its place) and the roll's chance
//   markers; the battle control shows.
// - When the battle starts: the board's shop (the buy button and the upgrade rows) hides, the
//   tutorial line tells how to fire, and the battle control goes.
// - The outcome pays as a roll does: the strongest unit's power times the win or fail bonus,
//   scaled by a share so that an army grown strong does not make battles outpay the roll levels
//   around them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

void showBattleScreen(engine::Scene& scene, const std::string& rollSpotTag,
                      const std::string& battleButtonName);
void startBattleScreen(engine::Scene& scene, const std::string& hint,
                       const std::string& battleButtonName);

// Puts a kind of level's own words on the end panels' lines (the scene's are the roll's).
void setEndPanelWords(engine::Loop& loop, const std::string& complete, const std::string& fail);

// Coins for an outcome of `bonus` per unit of power: the power scaled by `share` (none below 0)
// counts in whole units, and the amount is held within what the wallet takes.
int64_t battlePayout(float strongestPower, float share, int64_t bonus);
// Pays the outcome into the wallet with the game manager's win or fail bonus; nothing without
// either manager.
void payBattle(engine::Loop& loop, bool won, float strongestPower, float share = 1);

// Plays `blastPrefab` (optional) at `at`, gone after 2 s.
void playBlast(engine::Loop& loop, const engine::TemplateRef& blastPrefab, const engine::Vec3& at);

}  // namespace game
