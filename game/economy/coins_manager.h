// The coin wallet: the balance kept in the store and shown on the coin counter, the coin bonus
// (levels 1 to 3, the factor of every credit), and ChangeCurrency, the one money-to-text rule.
//
// Scene values (main scene, object "Managers"): coins (the starting balance), coinsRequired
// (price of one bonus level), upgradeInfoIndex (row 0 of UIRefs::upgradeInfos).
#pragma once
#include <cstdint>
#include <string>

#include "engine/scene/scene.h"
#include "game/core/ui_refs.h"

namespace game {

class CoinsManager : public engine::Component {
  ENGINE_COMPONENT(CoinsManager)
 public:
  int32_t coins = 0;          // the balance; the scene's value is the first start's balance
  int32_t coinsRequired = 0;  // price of one coin bonus level
  std::string coinsId = "Coin";
  std::string coinsLevelId = "CoinLevel";
  int32_t increaseAmount = 10;
  int32_t coinsLevel = 0;  // 1 to 3 once loaded
  static inline engine::Ref<CoinsManager> instance;
  int32_t upgradeInfoIndex = 0;

  // coins += amountToIncrease x coinsLevel (held at the int32 limits instead of wrapping);
  // stored and shown.
  void IncreaseCoins(int amountToIncrease);
  // coins -= decreaseAmount, not below 0; stored and shown.
  void DecreaseCoins(int decreaseAmount);
  // The stored balance (0 when missing).
  int GetCoins() const;
  // Money text: "300$", "1.5K", "2.15B", ... with decimalSeparator in place of the point.
  // Negative or NaN amounts give the previous result ("" before the first call).
  std::string ChangeCurrency(double amount);
  // The decimal separator of the numeric locale that the environment names (LC_ALL, else
  // LC_NUMERIC, else LANG, resolved as the C library does), read now without changing the
  // process's own locale; "." when none is set or the named locale is not installed.
  static std::string CultureDecimalSeparator();
  // The separator ChangeCurrency writes: "." until the program takes the player's culture (the
  // app does at start, from CultureDecimalSeparator), so tests do not depend on the shell.
  static inline std::string decimalSeparator = ".";
  // Enables or greys out the coin bonus button.
  void CheckAvailability();
  // Buys one coin level when affordable and below 3.
  void BuyBonus();
  // Writes coinsHere under coinsId only.
  void SaveLevelProgress(int coinsHere);
  // coins 0, stored; the counter is not redrawn.
  void Reset();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  void LoadCoinsAmount(int coins);
  void LoadCoinsLevel();

  engine::Ref<UIRefs> uiRefs;
  UpgradeInfo upgradeInfo;
  std::string outputText;

  double Novendecillion = 1e60;
  double octodecillion = 1e57;
  double septendecillion = 1e54;
  double sexdecillion = 1e51;
  double quinquadecillion = 1e48;
  double quattuordecillion = 1e45;
  double tredecillion = 1e42;
  double duodecillion = 1e39;
  double undecillion = 1e36;
  double decillion = 1e33;
  double nonillion = 1e30;
  double octillion = 1e27;
  double septillion = 1e24;
  double sextillion = 1e21;
  uint64_t quintillion = 1000000000000000000ull;
  uint64_t quadrillion = 1000000000000000ull;
  uint64_t trillion = 1000000000000ull;
  uint64_t billion = 1000000000ull;
  uint32_t million = 1000000u;
};

}  // namespace game
