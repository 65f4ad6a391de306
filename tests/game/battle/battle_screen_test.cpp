// The screen every kind of battle level shows before and during its battle, on the real
// content, and what a battle's outcome pays.
#include "game/battle/battle_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/battle/level_events_manager.h"
#include "game/support/game_fixture.h"

namespace {

// One parameter row: the level to load and the exact tutorial text that must stand on its screen
// once the battle runs.
struct BattleKind {
  const char* level;
  const char* hint;  // the tutorial line once the battle runs
};

class BattleScreenTest : public test::GameTest, public testing::WithParamInterface<BattleKind> {
 protected:
  // Judges the row through the component's parent, since the component is only one part of it. A
  // null component or one without a parent counts as not shown.
  static bool rowShown(engine::Component* c) {
    return c && c->object()->parent() && c->object()->parent()->activeInHierarchy();
  }
};

// Runs once per row of the suite below. The roll controls must be gone before the battle, while
// the shop and its upgrade rows are checked only after the start.
TEST_P(BattleScreenTest, HidesTheRollAndTheShopAndTellsHowToFire) {
  restart({{"Level", test::levelIndex(GetParam().level)}, {"Manual", 1}, {"Tile_r0c0", 3}});
  frames(3);
  EXPECT_EQ(engine::findWithTag("Roll"), nullptr) << "no roll spot";
  EXPECT_FALSE(shown("LiftUpMessage")) << "no roll hint";
  // Stops the test on an empty list, because front() on an empty container is undefined.
  ASSERT_FALSE(refs().chances.empty());
  EXPECT_FALSE(rowShown(refs().chances.front().get())) << "no roll chances";
  EXPECT_TRUE(shown("BattleButton"));
  ASSERT_TRUE(refs().buyButton);
  EXPECT_TRUE(refs().buyButton->object()->activeInHierarchy()) << "the shop stays until then";

  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  tapUi("BattleButton");
  frames(3);
  ASSERT_TRUE(game::LevelEventsManager::instance->gameStarted);
  EXPECT_FALSE(shown("BattleButton"));
  EXPECT_FALSE(refs().buyButton->object()->activeInHierarchy());
  ASSERT_FALSE(refs().upgradeInfos.empty());
  for (const auto& row : refs().upgradeInfos)
    EXPECT_FALSE(rowShown(row.upgradeButton.get())) << "an upgrade row";
  ASSERT_TRUE(refs().tutorial);
  auto* line = refs().tutorial->getComponentInChildren<engine::Text>(true);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, GetParam().hint);
  EXPECT_TRUE(refs().tutorial->activeInHierarchy());
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, BattleScreenTest,
    testing::Values(BattleKind{"levels/04_battle", "Hold anywhere to aim, release to fire"},
                    BattleKind{"levels/06_cannon", "Hold the stick to aim, release FIRE to shoot"},
                    BattleKind{"levels/10_drawing",
                               "Draw a wall for the shot to bounce off, or a "
                               "shape on the board to drop, then FIRE"}),
    [](const testing::TestParamInfo<BattleKind>& info) {
      // Test names may hold only letters, digits and underscores, so the part up to the slash is
      // cut: "levels/04_battle" gives "04_battle".
      std::string name = info.param.level;
      return name.substr(name.find('/') + 1);
    });

TEST(BattlePayoutTest, PaysWholeUnitsOfTheSharedPowerWithinTheWallet) {
  // Payouts stop at 2147483647 although they are held in 64 bits: 4096 x 1000000 would be
  // 4096000000.
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  struct Case {
    float power, share;
    int64_t bonus, coins;
  } cases[] = {
      {16, 1, 500, 8000},
      {16, 0.25f, 300, 1200},
      {7, 0.25f, 500, 500},    // 1.75 units count as one
      {512, 0.4f, 60, 12240},  // 204.8 units
      {0.5f, 1, 500, 0},
      {16, -1, 500, 0},  // no share below nothing
      {16, 1, -500, 0},
      {std::nanf(""), 1, 500, 0},
      {4096, 1, 1000000, kMost},
      {1e30f, 1, 500, kMost},
      {std::numeric_limits<float>::infinity(), 1, 500, kMost},
  };
  for (const Case& c : cases)
    EXPECT_EQ(game::battlePayout(c.power, c.share, c.bonus), c.coins)
        << c.power << " x " << c.share << " x " << c.bonus;
}

}  // namespace
