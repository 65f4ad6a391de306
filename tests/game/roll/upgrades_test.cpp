// The spot and strength upgrades on the real main scene: first start, purchases through the
// row buttons, stored levels acting at start, the top level, and short price lists.
#include "game/economy/upgrades.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/platform/log.h"
#include "game/support/game_fixture.h"

namespace {

using Store = std::map<std::string, int>;

// One upgrade seen through what the tests need of it.
struct Row {
  const char* name;            // for messages
  const char* key;             // its store key
  std::function<int()> index;  // its row in UIRefs::upgradeInfos
  std::function<int()> level;
  std::function<const std::vector<int32_t>&()> prices;
  int spotsPerLevel;  // extra board spots each level switches on
};

// Both managers are looked up through their static instance on each call, so a test can go on
// using these helpers after restart() without holding a pointer from before it.
class Upgrades : public test::BoardTest {
 protected:
  game::SpotUpgradeManager& spots() { return *game::SpotUpgradeManager::instance; }
  game::StrengthUpgradeManager& strength() { return *game::StrengthUpgradeManager::instance; }
  // Counts each spot's own active flag. The tests expect level minus one here, since level 1
  // switches none on.
  int spotsOn() {
    int n = 0;
    for (auto& s : gm().allSpots) n += s->activeSelf() ? 1 : 0;
    return n;
  }
  int coins() { return store().getInt("Coin"); }
  // The bounds-checked at() makes a wrong row index throw instead of reading past the list.
  const game::UpgradeInfo& info(const Row& row) {
    return refs().upgradeInfos.at(size_t(row.index()));
  }
  std::string levelText(const Row& row) { return info(row).levelText->text; }
  std::string priceText(const Row& row) { return info(row).priceText->text; }
  engine::Button* rowButton(const Row& row) { return info(row).upgradeButton.get(); }
  // Taps the row's button through the pointer.
  void tapRow(const Row& row) {
    // The tap lands on the centre of the button's screen rectangle, so a greyed button gets the
    // same tap as a live one and has to ignore it itself.
    tapScreen(
        rowButton(row)->object()->getComponent<engine::RectTransform>()->screenRect().center());
  }
  // The price lambdas spell out their reference return type. Without it they would return a copy,
  // and the reference handed on by std::function would dangle.
  std::vector<Row> rows() {
    return {
        {"spots", "spotLevel", [this] { return spots().upgradeIndoIndex; },
         [this] { return spots().spotLevel; },
         [this]() -> const std::vector<int32_t>& { return spots().coinsRequired; }, 1},
        {"strength", "strengthLevel", [this] { return strength().upgradeIndoIndex; },
         [this] { return strength().strengthLevel; },
         [this]() -> const std::vector<int32_t>& { return strength().coinsRequired; }, 0},
    };
  }
};

TEST_F(Upgrades, FirstStartStoresLevelOneShowsTheRowsAndSwitchesNoSpotOn) {
  // The default of -1 tells a key that was never written from a stored 1.
  EXPECT_EQ(store().getInt("spotLevel", -1), 1);
  EXPECT_EQ(store().getInt("strengthLevel", -1), 1);
  for (const Row& row : rows()) EXPECT_EQ(levelText(row), "Lvl: 1 / 7") << row.name;
  EXPECT_EQ(spotsOn(), 0);
  ASSERT_GE(gm().allSpots.size(), 6u) << "one spot per level above the first";
}

TEST_F(Upgrades, BuyingThroughTheRowButtonPaysTheLevelsPriceAndShowsTheNext) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh store. Otherwise the spot bought in the first pass would still
    // be on when the strength row expects none.
    restart({{"Coin", 100000}});
    play();
    // This is a copy of the list. The price for leaving level n sits at index n - 1, so the first
    // purchase costs prices[0] and the row then shows prices[1].
    const auto prices = row.prices();
    ASSERT_GE(prices.size(), 7u);
    EXPECT_EQ(priceText(row), wallet().ChangeCurrency(prices[0]));
    tapRow(row);
    EXPECT_EQ(coins(), 100000 - prices[0]);
    EXPECT_EQ(store().getInt(row.key), 2);
    EXPECT_EQ(row.level(), 2);
    EXPECT_EQ(spotsOn(), row.spotsPerLevel);
    // The purchase is checked before any further frame runs, the row's texts only after one.
    frames(1);
    EXPECT_EQ(levelText(row), "Lvl: 2 / 7");
    EXPECT_EQ(priceText(row), wallet().ChangeCurrency(prices[1]));
  }
}

TEST_F(Upgrades, UnaffordableLevelIsGreyedAndRefused) {
  // One coin short of the first price, 500, which is the closest refusal.
  restart({{"Coin", 499}});
  play();
  ASSERT_EQ(spots().coinsRequired[0], 500);
  frames(1);
  EXPECT_FALSE(rowButton(rows()[0])->interactable);
  // Calling BuyLevel directly goes past the greyed button, so the refusal has to come from the
  // method itself.
  spots().BuyLevel();
  EXPECT_EQ(coins(), 499);
  EXPECT_EQ(store().getInt("spotLevel"), 1);
}

TEST_F(Upgrades, StoredSpotLevelFourSwitchesThreeSpotsOnBeforeTheBoardIsFilled) {
  // Units saved on the tiles of the first three spots come back only if those spots are on
  // when the board is filled.
  restart({{"Manual", 1},
           {"spotLevel", 4},
           {"Tile_r5c0", 2},
           {"Tile_r5c1", 3},
           {"Tile_r5c2", 1},
           {"Tile_r6c0", 1}});
  frames(3);
  // Level 4 gives 4 - 1 = 3 spots, indices 0 to 2, so index 3 is the first one still off.
  EXPECT_EQ(spotsOn(), 3);
  EXPECT_TRUE(gm().allSpots[2]->activeSelf());
  EXPECT_FALSE(gm().allSpots[3]->activeSelf());
  ASSERT_NE(unitOn("Tile_r5c0"), nullptr);
  EXPECT_EQ(unitOn("Tile_r5c0")->playerId, 2);
  ASSERT_NE(unitOn("Tile_r5c2"), nullptr);
  EXPECT_EQ(unitOn("Tile_r5c2")->playerId, 1);
  EXPECT_EQ(tile("Tile_r6c0"), nullptr) << "the fourth spot is still off";
  EXPECT_EQ(store().getInt("Tile_r6c0"), 1) << "and its tile's key is kept";
  EXPECT_EQ(levelText(rows()[0]), "Lvl: 4 / 7");
}

TEST_F(Upgrades, AtTheTopLevelTheRowsAreGreyedShowTheSeventhPriceAndBuyNothing) {
  // The balance still fits a 32-bit int and exceeds any price in question, so only the level can
  // be what greys the rows.
  restart({{"Coin", 2000000000}, {"spotLevel", 7}, {"strengthLevel", 7}});
  play();
  frames(1);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(rowButton(row)->interactable);
    EXPECT_EQ(levelText(row), "Lvl: 7 / 7");
    // Index 6 is again level minus one, although nothing can be bought with that price at level 7.
    EXPECT_EQ(priceText(row), wallet().ChangeCurrency(row.prices()[6]));
    tapRow(row);
    EXPECT_EQ(coins(), 2000000000);
    EXPECT_EQ(store().getInt(row.key), 7);
  }
  spots().BuyLevel();
  strength().BuyLevel();
  EXPECT_EQ(coins(), 2000000000);
  EXPECT_EQ(spotsOn(), 6);
}

TEST_F(Upgrades, IncrementFactorTwoSkipsLevelsAndPaysThePriceOfEachLevelLeft) {
  restart({{"Coin", 1000000}});
  spots().incrementFactor = 2;
  const auto prices = spots().coinsRequired;
  int paid = 0;
  for (int expected : {3, 5, 7}) {
    // The price must be read before BuyLevel changes spotLevel. Levels 1, 3 and 5 pay prices[0],
    // prices[2] and prices[4]; the skipped levels' prices are never charged.
    paid += prices[size_t(spots().spotLevel - 1)];
    spots().BuyLevel();
    EXPECT_EQ(store().getInt("spotLevel"), expected);
    EXPECT_EQ(spotsOn(), expected - 1);
  }
  // A fourth purchase at level 7 must cost nothing, so it is left out of paid.
  spots().BuyLevel();
  EXPECT_EQ(store().getInt("spotLevel"), 7);
  EXPECT_EQ(coins(), 1000000 - paid);
}

TEST_F(Upgrades, ShortPriceListIsReportedAndTheRowCannotBeBought) {
  restart({{"Coin", 1000000}, {"strengthLevel", 3}});
  // Level 3 needs index 2, but two prices end at index 1. Coins are plentiful, so the missing
  // price alone must block the purchase.
  strength().coinsRequired = {100, 200};
  frames(1);
  EXPECT_TRUE(loggedError("StrengthUpgradeManager: coinsRequired has no price for level 3"));
  EXPECT_FALSE(rowButton(rows()[1])->interactable);
  strength().BuyLevel();
  EXPECT_EQ(coins(), 1000000);
  EXPECT_EQ(store().getInt("strengthLevel"), 3);
}

}  // namespace

namespace {
// A damaged or hand-edited store can hold any level; each is named and repaired into range
// before anything adds to it (the lowest int would overflow the spot and strength sums).
TEST_F(Upgrades, StoredLevelsOutsideTheRangeAreNamedAndRepaired) {
  struct Case {
    int stored;
    int repaired;
  };
  // The values sit just outside the range 1 to 7 on both sides, further out, and at both ends of
  // int. Low ones become 1 and high ones 7.
  const Case cases[] = {{INT32_MIN, 1}, {0, 1}, {-3, 1}, {8, 7}, {1000, 7}, {INT32_MAX, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    restart({{"spotLevel", c.stored}, {"strengthLevel", c.stored}});
    frames(2);
    for (const Row& row : rows()) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(store().getInt(row.key), c.repaired);
      EXPECT_EQ(levelText(row), "Lvl: " + std::to_string(c.repaired) + " / 7");
    }
    // The log must quote the value as it was stored, not the repaired one.
    EXPECT_TRUE(logged("\"strengthLevel\" is " + std::to_string(c.stored)));
    EXPECT_TRUE(logged("\"spotLevel\" is " + std::to_string(c.stored)));
    // The spots follow the repaired level: a stored 8 becomes 7 and switches on 6, a stored 0
    // becomes 1 and switches on none.
    EXPECT_EQ(spotsOn(), c.repaired - 1);
  }
}
}  // namespace
