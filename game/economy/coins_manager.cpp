/*
 * Keeps the coin balance and the coin bonus level in the preferences store and mirrors both on the
 * UI. At start it finds its UI row, hooks the button and loads or seeds the stored values; from
 * then on a credit or debit changes the member, writes it to the store and redraws the counter.
 * Whether a bonus can be bought is judged by the stored balance, and that judgement is repeated
 * every tick so the button follows it. ChangeCurrency also serves the upgrade rows, which show
 * their prices through it.
 */
#include "game/economy/coins_manager.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/ui_manager.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {
// The label written by LoadCoinsLevel spells out its own 3, so the two have to change together.
constexpr int kMaxCoinLevel = 3;

// Narrows by clamping. The callers work in 64 bits, where a 32-bit balance plus the product of two
// 32-bit factors cannot overflow: 2147483600 plus 100 times 3 ends at 2147483647.
int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Nearest integer, an exact half going to the even neighbour, whatever the FPU rounding mode.
double roundHalfEven(double x) {
  double r = std::floor(x);
  double diff = x - r;
  // 2.5 gives r = 2 and diff = 0.5, and since 2 is even it stays 2; 3.5 gives the odd r = 3 and
  // goes up to 4. The remainder is compared with 0 because fmod gives -1 for negative odd numbers.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

// Runs parallel to the thresholds in ChangeCurrency, largest first, so both lists need the same
// length and order. Case matters: "T" stands for 1e42 and "t" for 1e12.
constexpr const char* kSuffixes[] = {"N", "O", "St", "Sd", "Qd", "Qt", "T", "D", "U", "d",
                                     "n", "o", "S",  "s",  "Q",  "q",  "t", "B", "M"};
}  // namespace

void CoinsManager::fields(engine::FieldVisitor& v) {
  v.field("coins", coins);
  v.field("coinsRequired", coinsRequired);
  v.field("coinsId", coinsId);
  v.field("coinsLevelId", coinsLevelId);
  v.field("increaseAmount", increaseAmount);
  v.field("coinsLevel", coinsLevel);
  v.field("upgradeInfoIndex", upgradeInfoIndex);
  v.opWith<int>("IncreaseCoins", [this](int n) { IncreaseCoins(n); });
  v.opWith<int>("DecreaseCoins", [this](int n) { DecreaseCoins(n); });
  v.op("BuyBonus", [this] { BuyBonus(); });
  v.opWith<int>("SaveLevelProgress", [this](int n) { SaveLevelProgress(n); });
  v.op("Reset", [this] { Reset(); });
}

void CoinsManager::wake() {
  instance = this;
}

void CoinsManager::start() {
  uiRefs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
  if (!uiRefs) {
    engine::log::error("CoinsManager: the scene has no active UIRefs; the balance is not shown");
  } else if (upgradeInfoIndex < 0 || upgradeInfoIndex >= int32_t(uiRefs->upgradeInfos.size())) {
    engine::log::error("CoinsManager: upgradeInfoIndex " + std::to_string(upgradeInfoIndex) +
                       " is outside UIRefs.upgradeInfos (" +
                       std::to_string(uiRefs->upgradeInfos.size()) + " rows)");
  } else {
    // When no row can be taken, upgradeInfo keeps its empty references and the steps that use its
    // button or texts are skipped.
    upgradeInfo = uiRefs->upgradeInfos[size_t(upgradeInfoIndex)];
  }
  if (engine::Button* b = upgradeInfo.upgradeButton.get()) {
    // The button may outlive this manager, so the listener holds a reference it can test instead
    // of a bare this.
    engine::Ref<CoinsManager> self(this);
    b->onClick.addListener([self] {
      if (self) self->BuyBonus();
    });
  }

  engine::PreferencesStore& store = engine::prefs();
  if (store.hasKey(coinsId)) {
    coins = store.getInt(coinsId);
    if (coins < 0) {
      engine::log::error("CoinsManager: the stored balance under \"" + coinsId + "\" is " +
                         std::to_string(coins) + "; starting from 0");
      coins = 0;
      store.setInt(coinsId, 0);
    }
  } else {
    // On a first run the scene's value becomes the stored balance, which is what GetCoins reads.
    store.setInt(coinsId, coins);
  }

  if (engine::Text* t = upgradeInfo.priceText.get()) t->setText(ChangeCurrency(coinsRequired));
  LoadCoinsAmount(coins);
  CheckAvailability();
  LoadCoinsLevel();
}

void CoinsManager::tick() {
  CheckAvailability();
}

void CoinsManager::IncreaseCoins(int amountToIncrease) {
  // A credit past the 32-bit range holds the balance at the limit rather than wrapping it.
  coins = saturate(int64_t(coins) + int64_t(amountToIncrease) * int64_t(coinsLevel));
  engine::prefs().setInt(coinsId, coins);
  LoadCoinsAmount(coins);
}

void CoinsManager::DecreaseCoins(int decreaseAmount) {
  int64_t v = int64_t(coins) - int64_t(decreaseAmount);
  // A debit larger than the balance empties it: 50 less 80 gives 0. The upper limit still counts,
  // because a negative decreaseAmount adds.
  coins = saturate(v < 0 ? 0 : v);
  engine::prefs().setInt(coinsId, coins);
  LoadCoinsAmount(coins);
}

int CoinsManager::GetCoins() const {
  return engine::prefs().getInt(coinsId, 0);
}

std::string CoinsManager::ChangeCurrency(double amount) {
  const double thresholds[] = {
      Novendecillion,      octodecillion,    septendecillion, sexdecillion,   quinquadecillion,
      quattuordecillion,   tredecillion,     duodecillion,    undecillion,    decillion,
      nonillion,           octillion,        septillion,      sextillion,     double(quintillion),
      double(quadrillion), double(trillion), double(billion), double(million)};
  double value = amount;
  const char* suffix = nullptr;
  // The first threshold not above the amount wins, so the order must stay descending. 1234567
  // stops at million, leaves 1.234567 and ends as "1.23M".
  for (size_t k = 0; k < std::size(thresholds); ++k) {
    if (thresholds[k] <= amount) {
      value = amount / thresholds[k];
      suffix = kSuffixes[k];
      break;
    }
  }
  if (!suffix) {
    if (amount >= 1000) {
      value = amount / 1000;
      suffix = "K";
    } else if (amount >= 0) {
      suffix = "$";
    } else {
      // NaN gets here because it fails each comparison above.
      return outputText;  // negative or not a number
    }
  }
  // Below 1e60 the chosen unit leaves a value under 1000, so only amounts from about 1e76 skip
  // this. Doubles of that size have no fractional part left to round.
  if (value < 1e16) value = roundHalfEven(value * 100) / 100;

  // to_chars' general format at 15 digits; where the C++ library lacks it for floating values
  // (the browser's), %.15g, whose decimal mark follows the process locale: put the point back.
  char buf[48];
#if defined(__cpp_lib_to_chars)
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  // to_chars writes no terminating zero, so the text ends at res.ptr.
  outputText.assign(buf, res.ptr);
#else
  int n = std::snprintf(buf, sizeof buf, "%.15g", value);
  // snprintf returns the length it wanted to write, which is cut to what the buffer holds without
  // its terminator; an error gives an empty text.
  outputText.assign(buf, n > 0 ? size_t(std::min(n, int(sizeof buf) - 1)) : 0);
  const char* mark = std::localeconv()->decimal_point;
  if (mark && *mark && std::strcmp(mark, ".") != 0)
    if (size_t at = outputText.find(mark); at != std::string::npos)
      outputText.replace(at, std::strlen(mark), ".");
#endif
  // Both branches above deliver a point, the one mark replaced here. With "," as separator 1500
  // reads "1,5K".
  if (decimalSeparator != ".")
    if (size_t dot = outputText.find('.'); dot != std::string::npos)
      outputText.replace(dot, 1, decimalSeparator);
  outputText += suffix;
  return outputText;
}

std::string CoinsManager::CultureDecimalSeparator() {
  // The name "" makes the C library resolve the environment's variables for this category.
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
  if (!numeric) return ".";
  const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
  // Copied into a string before freelocale, since radix points to data belonging to the locale.
  std::string separator = radix && *radix ? radix : ".";
  freelocale(numeric);
  return separator;
}

void CoinsManager::CheckAvailability() {
  engine::Button* button = upgradeInfo.upgradeButton.get();
  if (!button || !UIManager::instance) return;
  // Levels 1 and 2 can still buy; 3 is the top.
  bool buyable = GetCoins() >= coinsRequired && coinsLevel <= kMaxCoinLevel - 1;
  UIManager::instance->SetUIInteractability(button, buyable);
  if (!buyable)
    if (auto* anim = button->object()->getComponent<engine::tween::TableTween>())
      anim->setEnabled(false);
}

void CoinsManager::BuyBonus() {
  // Tested again here because the scene can call BuyBonus as an operation, without going through
  // the greyed button.
  if (GetCoins() < coinsRequired || coinsLevel > kMaxCoinLevel - 1) return;
  SoundCues::Play("Upgrade");
  if (engine::Button* b = upgradeInfo.upgradeButton.get())
    if (auto* ps = b->object()->getComponentInChildren<engine::ParticleSystem>()) ps->play();
  {
    // The payment and the level it buys reach the store together, or neither does.
    engine::PreferencesStore::Batch purchase(engine::prefs());
    DecreaseCoins(coinsRequired);
    ++coinsLevel;
    engine::prefs().setInt(coinsLevelId, coinsLevel);
  }
  // Reads the level back from the store and redraws the label, so it has to follow the write
  // above.
  LoadCoinsLevel();
}

void CoinsManager::SaveLevelProgress(int coinsHere) {
  engine::prefs().setInt(coinsId, coinsHere);
}

void CoinsManager::Reset() {
  coins = 0;
  engine::prefs().setInt(coinsId, 0);
}

void CoinsManager::LoadCoinsAmount(int amount) {
  if (uiRefs && uiRefs->coinsText) uiRefs->coinsText->setText(ChangeCurrency(amount));
}

void CoinsManager::LoadCoinsLevel() {
  engine::PreferencesStore& store = engine::prefs();
  if (store.hasKey(coinsLevelId)) {
    coinsLevel = store.getInt(coinsLevelId);
    // The level multiplies every credit, so a stored value outside the range is repaired first: 0
    // becomes 1 and 7 becomes 3. Writing it back keeps the next start from finding it again.
    if (coinsLevel < 1 || coinsLevel > kMaxCoinLevel) {
      int fixed = coinsLevel < 1 ? 1 : kMaxCoinLevel;
      engine::log::error("CoinsManager: the stored coin level under \"" + coinsLevelId + "\" is " +
                         std::to_string(coinsLevel) + "; using " + std::to_string(fixed));
      coinsLevel = fixed;
      store.setInt(coinsLevelId, coinsLevel);
    }
  } else {
    coinsLevel = 1;
    store.setInt(coinsLevelId, 1);
  }
  if (engine::Text* t = upgradeInfo.levelText.get())
    t->setText("Lvl: " + std::to_string(coinsLevel) + " / 3");
}

}  // namespace game
