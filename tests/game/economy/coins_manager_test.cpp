// The wallet: currency text, credits with the coin level, debits, the stored balance, and the
// coin bonus row.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/support/game_fixture.h"

namespace {

// Checks the wallet from plain number formatting up to purchases made in a loaded scene. The
// formatting tests need only a bare CoinsManager; the locale tests change environment variables
// and the static decimal separator, and put both back afterwards. The scene tests write a balance
// and coin level to the store first and load the main scene after, because the manager takes its
// starting values from there. They then compare the field, the store and the text on screen, which
// can differ.
struct CurrencyCase {
  double amount;
  const char* text;
};

TEST(ChangeCurrency, FollowsTheSuffixTableWithTwoDecimalsRoundedHalfToEven) {
  game::CoinsManager wallet;
  // The suffix is chosen from the unrounded amount, and the quotient is rounded afterwards. So
  // 999999 becomes 999.999 and prints as 1000K, not 1M. Ties go to the even digit: 12345 gives
  // 12.345 and then 12.34, while 12355 gives 12.355 and then 12.36. Trailing zeros are dropped, as
  // in 1.5K.
  const CurrencyCase cases[] = {
      // The documented table.
      {0, "0$"},
      {7, "7$"},
      {300, "300$"},
      {999, "999$"},
      {1000, "1K"},
      {1500, "1.5K"},
      {2047, "2.05K"},
      {12345, "12.34K"},
      {12355, "12.36K"},
      {999999, "1000K"},
      {1000000, "1M"},
      {1234567, "1.23M"},
      {2147483647, "2.15B"},
      {1e21, "1s"},
      {5.5e60, "5.5N"},
      // Fractions below 1000 keep "$"; exact halves go to the even neighbour.
      {999.5, "999.5$"},
      {0.125, "0.12$"},
      {0.375, "0.38$"},
      {0.004, "0$"},
      {1125, "1.12K"},
      {1375, "1.38K"},
      {1250, "1.25K"},
      // Just under each threshold the lower suffix stays, rounded up to 1000.
      {999999999, "1000M"},
      {999999999999, "1000B"},
      {999999999999999, "1000t"},
      {std::nextafter(1e18, 0), "1000q"},
      {std::nextafter(1e21, 0), "1000Q"},
      {std::nextafter(1e60, 0), "1000O"},
      // Each threshold itself.
      {1e9, "1B"},
      {1e12, "1t"},
      {1e15, "1q"},
      {1e18, "1Q"},
      {1e24, "1S"},
      {1e27, "1o"},
      {1e30, "1n"},
      {1e33, "1d"},
      {1e36, "1U"},
      {1e39, "1D"},
      {1e42, "1T"},
      {1e45, "1Qt"},
      {1e48, "1Qd"},
      {1e51, "1Sd"},
      {1e54, "1St"},
      {1e57, "1O"},
      {1e60, "1N"},
      // Beyond the table the quotient grows; from 1e16 it is not rounded.
      {1.5e63, "1500N"},
      {1e76, "1e+16N"}};
  for (const CurrencyCase& c : cases)
    EXPECT_EQ(wallet.ChangeCurrency(c.amount), c.text) << "amount " << c.amount;
}

// Rejected amounts leave the remembered text untouched, so 1.5K is returned through three bad
// inputs in a row, and the next valid amount replaces it. A new wallet remembers an empty string.
TEST(ChangeCurrency, NegativeOrNotANumberReturnsThePreviousText) {
  game::CoinsManager wallet;
  EXPECT_EQ(wallet.ChangeCurrency(-5), "") << "nothing before the first call";
  EXPECT_EQ(wallet.ChangeCurrency(1500), "1.5K");
  EXPECT_EQ(wallet.ChangeCurrency(-1), "1.5K");
  EXPECT_EQ(wallet.ChangeCurrency(-1e30), "1.5K");
  EXPECT_EQ(wallet.ChangeCurrency(std::nan("")), "1.5K");
  EXPECT_EQ(wallet.ChangeCurrency(42), "42$");
}

// The environment's numeric locale, with a comma locale built for the test: the machine needs
// no installed locale. localedef (part of the C library's tools) compiles a numeric-only
// definition into a temporary folder that LOCPATH points the C library at.
class Culture : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      // An unset variable is kept as nullopt, distinct from one set to an empty string, so
      // TearDown can restore either state exactly.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/rollmerge-locale-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    {
      // The inner block closes the stream, and so flushes the definition to disk, before localedef
      // reads it.
      std::ofstream src(dir_ + "/comma.def");
      // The definition uses a comma as the decimal point and a full stop between groups of three
      // digits.
      src << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
             "grouping 3;3\nEND LC_NUMERIC\n";
    }
    // It warns about the categories the definition leaves out (-c writes it all the same).
    std::string cmd = "localedef -c -i " + dir_ + "/comma.def " + dir_ + "/xx_XX >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // Success is judged by the compiled file and not by the exit status, which the expected
    // warnings can make nonzero.
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/xx_XX/LC_NUMERIC")) << cmd;
    // Clearing all four keeps the machine's own settings out of the cases; LOCPATH is then pointed
    // at the temporary folder.
    for (const char* v : kVars) unsetenv(v);
    setenv("LOCPATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    // The separator is static and would otherwise carry a comma into later tests that expect a
    // full stop.
    game::CoinsManager::decimalSeparator = ".";
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string dir_;
};

TEST_F(Culture, TheSeparatorComesFromTheFirstSetOfLcAllLcNumericAndLang) {
  struct Case {
    const char *lcAll, *lcNumeric, *lang, *separator;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "."},        // nothing set
      {nullptr, nullptr, "xx_XX", ","},        // LANG alone
      {nullptr, "xx_XX", "C", ","},            // LC_NUMERIC over LANG
      {nullptr, "C", "xx_XX", "."},            //
      {"C", "xx_XX", "xx_XX", "."},            // LC_ALL over both
      {"xx_XX", "C", nullptr, ","},            //
      {"", "", "xx_XX", ","},                  // empty counts as unset
      {nullptr, nullptr, "zz_ZZ.UTF-8", "."},  // a locale not installed here
      {"POSIX", nullptr, nullptr, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") + " LC_NUMERIC=" +
                 (c.lcNumeric ? c.lcNumeric : "-") + " LANG=" + (c.lang ? c.lang : "-"));
    // Each case sets or unsets all three variables, so nothing remains from the case before it.
    for (auto [name, value] : {std::pair{"LC_ALL", c.lcAll}, std::pair{"LC_NUMERIC", c.lcNumeric},
                               std::pair{"LANG", c.lang}})
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    EXPECT_EQ(game::CoinsManager::CultureDecimalSeparator(), c.separator);
  }
  EXPECT_STREQ(std::localeconv()->decimal_point, ".") << "the process's own locale is left alone";
}

TEST_F(Culture, MoneyTextWritesTheCultureSeparatorAndLeavesWholeAmountsAlone) {
  setenv("LANG", "xx_XX", 1);
  // The separator is not picked up from the environment by formatting itself; it has to be
  // assigned before ChangeCurrency is called.
  game::CoinsManager::decimalSeparator = game::CoinsManager::CultureDecimalSeparator();
  game::CoinsManager wallet;
  const CurrencyCase cases[] = {{1500, "1,5K"},    {12345, "12,34K"}, {2147483647, "2,15B"},
                                {999.5, "999,5$"}, {7, "7$"},         {1000, "1K"},
                                {1e76, "1e+16N"}};
  for (const CurrencyCase& c : cases)
    EXPECT_EQ(wallet.ChangeCurrency(c.amount), c.text) << "amount " << c.amount;
  // U+066B takes two bytes in UTF-8, so the separator has to be inserted as a string and not as a
  // single char.
  game::CoinsManager::decimalSeparator = "\u066B";  // a separator of more than one byte
  EXPECT_EQ(wallet.ChangeCurrency(1500), "1\u066B5K");
}

class Wallet : public test::GameTest {
 protected:
  // Stores the balance and level before loading the scene, since the manager reads them while the
  // scene starts. Calling it again within a test begins afresh with new values.
  void start(int coins, int level) {
    store().setInt("Coin", coins);
    store().setInt("CoinLevel", level);
    ASSERT_TRUE(loadMain());
  }
  // The coin bonus price the scene sets.
  int price() { return wallet().coinsRequired; }
  // Entry 0 of upgradeInfos is the coin bonus row.
  engine::Button* bonusButton() { return refs().upgradeInfos[0].upgradeButton.get(); }
  engine::Image* bonusIcon() {
    return bonusButton()->object()->find("PriceIcon")->getComponent<engine::Image>();
  }
};

TEST_F(Wallet, FirstStartStoresTheSceneBalanceAndShowsTheBonusRow) {
  EXPECT_EQ(wallet().coins, 1000);
  EXPECT_EQ(store().getInt("Coin"), 1000);
  EXPECT_EQ(store().getInt("CoinLevel"), 1);
  EXPECT_EQ(wallet().coinsLevel, 1);
  EXPECT_EQ(refs().upgradeInfos[0].levelText->text, "Lvl: 1 / 3");
  EXPECT_EQ(refs().upgradeInfos[0].priceText->text, wallet().ChangeCurrency(price()));
  EXPECT_EQ(text("CoinsText"), "1K");
}

TEST_F(Wallet, CreditsAreMultipliedByTheCoinLevelAndStored) {
  start(100, 2);
  // At level 2 the credit counts double: 100 + 500 * 2 = 1100.
  wallet().IncreaseCoins(500);
  EXPECT_EQ(wallet().coins, 1100);
  EXPECT_EQ(store().getInt("Coin"), 1100);
  EXPECT_EQ(text("CoinsText"), "1.1K");
  gm().AddCoins();
  // AddCoins goes through the same multiplier: the balance rises by 2000, which is 1000 at level
  // 2.
  EXPECT_EQ(wallet().GetCoins(), 3100);
}

TEST_F(Wallet, DebitsAreNotMultipliedAndStopAtZero) {
  start(30, 3);
  wallet().DecreaseCoins(20);
  EXPECT_EQ(wallet().coins, 10);
  // 10 - 50 would be negative, so the balance is held at 0, and the store and text follow it.
  wallet().DecreaseCoins(50);
  EXPECT_EQ(wallet().coins, 0);
  EXPECT_EQ(store().getInt("Coin"), 0);
  EXPECT_EQ(text("CoinsText"), "0$");
}

TEST_F(Wallet, ACreditPastTheIntegerRangeHoldsTheBalanceAtTheTop) {
  constexpr int kMax = std::numeric_limits<int32_t>::max();
  start(kMax - 100, 3);
  // The credit is worth 3000 at level 3 with only 100 left below the limit, so plain 32-bit
  // arithmetic would overflow.
  wallet().IncreaseCoins(1000);
  EXPECT_EQ(wallet().coins, kMax);
  EXPECT_EQ(store().getInt("Coin"), kMax);
  EXPECT_EQ(text("CoinsText"), "2.15B");
  // Here the product itself, three times the maximum, is already out of range before it is added.
  wallet().IncreaseCoins(kMax);
  EXPECT_EQ(wallet().coins, kMax);
  wallet().DecreaseCoins(-5);  // a negative debit credits, and is held the same way
  EXPECT_EQ(wallet().coins, kMax);
}

TEST_F(Wallet, BuyingTheBonusPaysRaisesTheLevelAndPlaysTheButtonEffect) {
  // The balance covers the price with exactly 3000 left over, so the expected amount holds
  // whatever price the scene sets.
  start(price() + 3000, 1);
  const std::string priceText = refs().upgradeInfos[0].priceText->text;
  ASSERT_TRUE(click("PlayButton"));
  frames(1);
  ASSERT_TRUE(bonusButton()->interactable);
  auto* sparkle = bonusButton()->object()->getComponentInChildren<engine::ParticleSystem>();
  ASSERT_NE(sparkle, nullptr);
  EXPECT_FALSE(sparkle->isPlaying());

  tapUi("CoinBonusRow/UpgradeButton");
  EXPECT_EQ(wallet().coins, 3000);
  EXPECT_EQ(wallet().coinsLevel, 2);
  EXPECT_EQ(store().getInt("CoinLevel"), 2);
  EXPECT_EQ(refs().upgradeInfos[0].levelText->text, "Lvl: 2 / 3");
  EXPECT_TRUE(sparkle->isPlaying());
  EXPECT_EQ(refs().upgradeInfos[0].priceText->text, priceText) << "the price never changes";

  // 500 at the new level 2 adds 1000, taking 3000 to 4000.
  wallet().IncreaseCoins(500);
  EXPECT_EQ(wallet().coins, 4000) << "credits after the purchase use the new level";
}

TEST_F(Wallet, BonusIsGreyedWhenUnaffordableAndAtLevelThreeWhateverTheBalance) {
  struct Case {
    int coins, level;
    bool buyable;
  };
  const int p = price();
  // One coin short is refused and the exact price is enough, leaving 0. Level 3 is the top, so
  // even a hundred times the price buys nothing.
  for (Case c :
       {Case{p - 1, 1, false}, Case{p, 1, true}, Case{p, 2, true}, Case{p * 100, 3, false}}) {
    start(c.coins, c.level);
    ASSERT_TRUE(click("PlayButton"));
    frames(1);
    EXPECT_EQ(bonusButton()->interactable, c.buyable) << c.coins << " at " << c.level;
    if (!c.buyable) {
      EXPECT_FLOAT_EQ(bonusIcon()->color.a, 0.3f);
    }
    // BuyBonus is called directly, past the greyed button, so the method must make the same check
    // itself and change neither level nor balance when it refuses.
    wallet().BuyBonus();
    EXPECT_EQ(wallet().coinsLevel, c.buyable ? c.level + 1 : c.level);
    EXPECT_EQ(wallet().GetCoins(), c.buyable ? c.coins - p : c.coins);
  }
}

TEST_F(Wallet, AvailabilityAndPurchasesReadTheStoreNotTheField) {
  start(0, 1);
  // The store now holds enough for the bonus while the field still says 0, which shows which of
  // the two the button follows.
  wallet().SaveLevelProgress(price() + 500);
  EXPECT_EQ(wallet().coins, 0);
  EXPECT_EQ(text("CoinsText"), "0$") << "SaveLevelProgress writes the store only";
  frames(1);
  EXPECT_TRUE(bonusButton()->interactable);
  wallet().Reset();
  EXPECT_EQ(store().getInt("Coin"), 0);
  EXPECT_EQ(text("CoinsText"), "0$");
  // The button's state is refreshed as frames run, so one must pass after the store changes.
  frames(1);
  EXPECT_FALSE(bonusButton()->interactable);
}

TEST_F(Wallet, AnimatedBonusButtonStopsItsAnimationWhenGreyed) {
  start(0, 1);
  ASSERT_TRUE(click("PlayButton"));
  // The five-second punch would still be running after one frame, so finding it disabled means the
  // greying stopped it. The zero balance is what makes the bonus unaffordable.
  engine::tween::table::punchScale(bonusButton()->object(), {{"x", 0.1f}, {"time", 5.f}});
  auto* anim = bonusButton()->object()->getComponent<engine::tween::TableTween>();
  ASSERT_NE(anim, nullptr);
  frames(1);
  EXPECT_FALSE(anim->enabled());
}

TEST_F(Wallet, DamagedStoredValuesAreNamedAndReplaced) {
  // Both values are out of range. Each is logged with its key and pulled to the nearest allowed
  // value: -40 becomes 0 and level 9 becomes 3.
  start(-40, 9);
  EXPECT_TRUE(loggedError("stored balance under \"Coin\" is -40"));
  EXPECT_TRUE(loggedError("stored coin level under \"CoinLevel\" is 9"));
  EXPECT_EQ(wallet().coins, 0);
  EXPECT_EQ(wallet().coinsLevel, 3);
  EXPECT_EQ(text("CoinsText"), "0$");
  EXPECT_EQ(refs().upgradeInfos[0].levelText->text, "Lvl: 3 / 3");
}

}  // namespace
