/*
 * Runs two upgrade rows, spots and strength, on shared helpers. Each manager takes its row at
 * start, hooks the button and loads its stored level; every tick it checks whether the next level
 * can be bought and refreshes the price. The balance is read from the store under CoinsManager's
 * key and payments go through its DecreaseCoins, so without a live CoinsManager nothing is bought.
 * A purchase writes the level and the payment in one batch, then loads the level again to refresh
 * the label; the spot manager also activates the scene objects its level has unlocked.
 */
#include "game/economy/upgrades.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager.h"
#include "game/core/ui_manager.h"
#include "game/economy/coins_manager.h"
#include "game/fx/sound_cues.h"

namespace game {

// What both upgrade rows share: the price lookup, the stored balance, the row's texts and
// button, and paying for a level.
namespace {

// Entry level - 1 of the price list, or -1 (logged once per manager) when the list is short.
int priceFor(const std::vector<int32_t>& prices, int level, const char* who, bool& reported) {
  // Prices start at level 1: that level pays prices[0] and level 3 pays prices[2]. Level 0 or a
  // level past the end of the list gives -1.
  int index = level - 1;
  if (index >= 0 && index < int(prices.size())) return prices[size_t(index)];
  // The flag belongs to the calling manager, which asks for the price every tick; without it the
  // log would fill up.
  if (!reported) {
    reported = true;
    engine::log::error(std::string(who) + ": coinsRequired has no price for level " +
                       std::to_string(level) + " (" + std::to_string(prices.size()) +
                       " entries); the row cannot be bought");
  }
  return -1;
}

int storedBalance() {
  if (!CoinsManager::instance) return 0;
  return engine::prefs().getInt(CoinsManager::instance->coinsId, 0);
}

bool buyable(int price, int level, int maxLevel) {
  // The sign test is needed because -1 means no price, and any balance from 0 up would cover it.
  // With maxLevel 3, level 2 can still buy and level 3 cannot.
  return price >= 0 && storedBalance() >= price && level < maxLevel;
}

// Sets the caller's uiRefs and returns a copy of the row. An empty row is a valid result: the
// helpers below test the references they use, so the manager runs on without a display.
UpgradeInfo takeRow(engine::Loop& loop, engine::Ref<UIRefs>& uiRefs, int index, const char* who) {
  uiRefs = engine::findObjectOfType<UIRefs>(loop);
  if (!uiRefs) {
    engine::log::error(std::string(who) + ": no UIRefs in the scene; the upgrade row stays blank");
    return {};
  }
  ENGINE_FAIL_IF(index < 0 || index >= int(uiRefs->upgradeInfos.size()), {},
                 std::string(who) + ": upgradeIndoIndex " + std::to_string(index) +
                     " is outside UIRefs.upgradeInfos (" +
                     std::to_string(uiRefs->upgradeInfos.size()) + " rows)");
  return uiRefs->upgradeInfos[size_t(index)];
}

// Works for any manager with a BuyLevel. The reference is tested at each click, as the manager may
// be gone by then.
template <class Manager>
void listen(UpgradeInfo& row, Manager* manager) {
  if (!row.upgradeButton) return;
  engine::Ref<Manager> self(manager);
  row.upgradeButton->onClick.addListener([self] {
    if (self) self->BuyLevel();
  });
}

void showLevel(UpgradeInfo& row, int level, int maxLevel) {
  if (row.levelText)
    row.levelText->setText("Lvl: " + std::to_string(level) + " / " + std::to_string(maxLevel));
}

void showPrice(UpgradeInfo& row, int price) {
  // A missing price leaves the previous text in place.
  if (row.priceText && price >= 0 && CoinsManager::instance)
    row.priceText->setText(CoinsManager::instance->ChangeCurrency(price));
}

void showAvailability(UpgradeInfo& row, bool canBuy) {
  engine::Button* button = row.upgradeButton.get();
  if (!button || !UIManager::instance) return;
  UIManager::instance->SetUIInteractability(button, canBuy);
  if (!canBuy)
    if (auto* anim = button->object()->getComponent<engine::tween::TableTween>())
      anim->setEnabled(false);
}

void playButtonEffect(UpgradeInfo& row) {
  SoundCues::Play("Upgrade");
  if (!row.upgradeButton) return;
  if (auto* fx = row.upgradeButton->object()->getComponentInChildren<engine::ParticleSystem>())
    fx->play();
}

// The stored level, repaired into 1..maxLevel (named in the log and stored back) when a damaged
// or hand-edited store holds another: every later sum on a level stays far from overflow.
int loadLevel(const std::string& key, int maxLevel, const char* who) {
  auto& store = engine::prefs();
  if (!store.hasKey(key)) {
    store.setInt(key, 1);
    return 1;
  }
  const int stored = store.getInt(key);
  // Keeps the range valid when maxLevel is 0 or less, as it then becomes 1 to 1. With maxLevel 5,
  // a stored 9 turns into 5 and a stored -2 into 1.
  const int top = std::max(maxLevel, 1);
  if (stored >= 1 && stored <= top) return stored;
  const int repaired = stored < 1 ? 1 : top;
  engine::log::error(std::string(who) + ": the stored level under \"" + key + "\" is " +
                     std::to_string(stored) + ", outside 1 to " + std::to_string(top) + "; using " +
                     std::to_string(repaired));
  store.setInt(key, repaired);
  return repaired;
}

// A level raised by `by`, never past `maxLevel` nor the int range.
int raised(int level, int by, int maxLevel) {
  // The sum is made in 64 bits before clamping: level 2 raised by 5 with maxLevel 4 gives 4. The
  // inner max keeps the upper bound from falling below 1, which std::clamp requires.
  return int(std::clamp<int64_t>(int64_t(level) + by, 1, std::max(maxLevel, 1)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SpotUpgradeManager::fields(engine::FieldVisitor& v) {
  v.field("coinsRequired", coinsRequired);
  v.field("spotLevelId", spotLevelId);
  v.field("spotLevel", spotLevel);
  v.field("incrementFactor", incrementFactor);
  v.field("maxLevel", maxLevel);
  v.field("upgradeIndoIndex", upgradeIndoIndex);
  v.op("BuyLevel", [this] { BuyLevel(); });
  v.op("CheckAvailability", [this] { CheckAvailability(); });
  v.op("Addspot", [this] { Addspot(); });
}

void SpotUpgradeManager::wake() {
  instance = this;
}

void SpotUpgradeManager::start() {
  upgradeInfo =
      takeRow(*engine::Runtime::of(*this), uiRefs, upgradeIndoIndex, "SpotUpgradeManager");
  listen(upgradeInfo, this);
  LoadspotLevel();
}

void SpotUpgradeManager::tick() {
  CheckAvailability();
  // Drawn again every tick, so the text follows a new level and also appears when CoinsManager
  // becomes available only after start.
  showPrice(upgradeInfo,
            priceFor(coinsRequired, spotLevel, "SpotUpgradeManager", priceListReported_));
}

void SpotUpgradeManager::CheckAvailability() {
  int price = priceFor(coinsRequired, spotLevel, "SpotUpgradeManager", priceListReported_);
  showAvailability(upgradeInfo, buyable(price, spotLevel, maxLevel));
}

void SpotUpgradeManager::BuyLevel() {
  // Fetched before the level rises, because the price belongs to the level being left: going from
  // 2 to 3 costs the entry for level 2.
  int price = priceFor(coinsRequired, spotLevel, "SpotUpgradeManager", priceListReported_);
  // A price of 0 passes buyable even without a CoinsManager, so the instance is tested too before
  // DecreaseCoins is called on it.
  if (!buyable(price, spotLevel, maxLevel) || !CoinsManager::instance) return;
  playButtonEffect(upgradeInfo);
  {
    // The payment and the level it buys reach the store together, or neither does.
    engine::PreferencesStore::Batch purchase(engine::prefs());
    spotLevel = raised(spotLevel, incrementFactor, maxLevel);
    engine::prefs().setInt(spotLevelId, spotLevel);
    CoinsManager::instance->DecreaseCoins(price);
  }
  Addspot();
  LoadspotLevel();
}

void SpotUpgradeManager::Addspot() {
  if (!GameManager::instance) return;
  auto& spots = GameManager::instance->allSpots;
  // Level N unlocks the first N - 1 spots: none at level 1, indexes 0 and 1 at level 3. Spots are
  // only switched on here, so running it again changes nothing.
  for (int i = 0; i <= spotLevel - 2; ++i) {
    // Checked inside the loop so that the spots that do exist are activated first: level 4 with
    // two entries switches on both, then logs and stops.
    ENGINE_FAIL_IF(i >= int(spots.size()), ,
                   "SpotUpgradeManager: spot level " + std::to_string(spotLevel) + " needs " +
                       std::to_string(spotLevel - 1) +
                       " entries in GameManager.allSpots, the scene has " +
                       std::to_string(spots.size()));
    if (spots[size_t(i)]) spots[size_t(i)]->setActive(true);
  }
}

void SpotUpgradeManager::LoadspotLevel() {
  spotLevel = loadLevel(spotLevelId, maxLevel, "SpotUpgradeManager");
  showLevel(upgradeInfo, spotLevel, maxLevel);
  Addspot();
}

// ---------------------------------------------------------------------------------------------

void StrengthUpgradeManager::fields(engine::FieldVisitor& v) {
  v.field("coinsRequired", coinsRequired);
  v.field("strengthLevelId", strengthLevelId);
  v.field("strengthLevel", strengthLevel);
  v.field("incrementFactor", incrementFactor);
  v.field("maxLevel", maxLevel);
  v.field("upgradeIndoIndex", upgradeIndoIndex);
  v.op("BuyLevel", [this] { BuyLevel(); });
  v.op("CheckAvailability", [this] { CheckAvailability(); });
  v.op("Addstrength", [this] { Addstrength(); });
}

void StrengthUpgradeManager::wake() {
  instance = this;
}

void StrengthUpgradeManager::start() {
  upgradeInfo =
      takeRow(*engine::Runtime::of(*this), uiRefs, upgradeIndoIndex, "StrengthUpgradeManager");
  listen(upgradeInfo, this);
  LoadstrengthLevel();
}

void StrengthUpgradeManager::tick() {
  CheckAvailability();
  showPrice(upgradeInfo,
            priceFor(coinsRequired, strengthLevel, "StrengthUpgradeManager", priceListReported_));
}

void StrengthUpgradeManager::CheckAvailability() {
  // Shares its report flag with tick and BuyLevel, so a short price list is logged once for this
  // manager, whichever call meets it first.
  int price = priceFor(coinsRequired, strengthLevel, "StrengthUpgradeManager", priceListReported_);
  showAvailability(upgradeInfo, buyable(price, strengthLevel, maxLevel));
}

void StrengthUpgradeManager::BuyLevel() {
  int price = priceFor(coinsRequired, strengthLevel, "StrengthUpgradeManager", priceListReported_);
  // A missing price arrives as -1 and ends the purchase here, before any sound or write.
  if (!buyable(price, strengthLevel, maxLevel) || !CoinsManager::instance) return;
  playButtonEffect(upgradeInfo);
  {
    engine::PreferencesStore::Batch purchase(engine::prefs());  // paid and granted together
    strengthLevel = raised(strengthLevel, incrementFactor, maxLevel);
    engine::prefs().setInt(strengthLevelId, strengthLevel);
    CoinsManager::instance->DecreaseCoins(price);
  }
  LoadstrengthLevel();
}

// The store decides: a level set only on the member is overwritten here, which is why BuyLevel
// writes the new level before calling this.
void StrengthUpgradeManager::LoadstrengthLevel() {
  strengthLevel = loadLevel(strengthLevelId, maxLevel, "StrengthUpgradeManager");
  showLevel(upgradeInfo, strengthLevel, maxLevel);
}

}  // namespace game
