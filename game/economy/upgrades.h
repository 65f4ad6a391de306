// The spot and strength upgrades: a level from 1 to maxLevel kept in the preferences store, a
// price list indexed by the current level (entry L - 1 is paid to leave level L; entry
// maxLevel - 1 is still shown at the top), a UI row whose button greys out when the next level
// cannot be bought, and BuyLevel bound to that button.
//
// Scene values (main scene): coinsRequired needs at least maxLevel entries; the game manager's
// allSpots needs at least maxLevel - 1 spot objects, switched off in the scene.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/scene.h"
#include "game/core/ui_refs.h"

namespace game {

class SpotUpgradeManager : public engine::Component {
  ENGINE_COMPONENT(SpotUpgradeManager)
 public:
  static inline engine::Ref<SpotUpgradeManager> instance;

  std::vector<int32_t> coinsRequired;
  std::string spotLevelId = "spotLevel";
  int32_t spotLevel = 1;
  int32_t incrementFactor = 1;
  int32_t maxLevel = 7;
  int32_t upgradeIndoIndex = 1;

  void BuyLevel();
  void CheckAvailability();
  // Switches on the first spotLevel - 1 entries of GameManager::allSpots (never off).
  void Addspot();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  void LoadspotLevel();

  engine::Ref<UIRefs> uiRefs;
  UpgradeInfo upgradeInfo;  // the row at upgradeIndoIndex, taken at start (empty: logged)
  bool priceListReported_ = false;
};

class StrengthUpgradeManager : public engine::Component {
  ENGINE_COMPONENT(StrengthUpgradeManager)
 public:
  static inline engine::Ref<StrengthUpgradeManager> instance;

  std::vector<int32_t> coinsRequired;
  std::string strengthLevelId = "strengthLevel";
  int32_t strengthLevel = 1;  // each bottle adds strengthLevel - 1 to its power when it starts
  int32_t incrementFactor = 1;
  int32_t maxLevel = 7;
  int32_t upgradeIndoIndex = 1;

  void BuyLevel();
  void CheckAvailability();
  void Addstrength() {}  // the level acts where each bottle starts

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  void LoadstrengthLevel();

  engine::Ref<UIRefs> uiRefs;
  UpgradeInfo upgradeInfo;
  bool priceListReported_ = false;
};

}  // namespace game
