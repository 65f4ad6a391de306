// The first battle drawn offscreen at phone size: the board with the battle control, the aim
// (dots and both readouts), a unit in flight, and the enemy flag falling. With
// ROLLMERGE_SCREENSHOT_DIR set, the frames are kept there as battle_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/support/game_fixture.h"

namespace {

class BattleScreen : public test::GameTest {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("Level", test::levelIndex("battle/battle1"));
    const char* tiles[] = {"Tile_r0c0", "Tile_r0c1", "Tile_r1c1", "Tile_r2c2"};
    for (int i = 0; i < 4; ++i) store().setInt(tiles[i], 5 - i / 2);
  }
  void SetUp() override {
    GameTest::SetUp();
    if (!rt().system<engine::RenderSystem>().useOffscreen(540, 960))
      GTEST_SKIP() << "no offscreen GL here";
    rt().system<engine::RenderSystem>().setDrawOnDemand(true);  // only the frames looked at
  }
  void TearDown() override {
    rt().system<engine::RenderSystem>().useNull();
    GameTest::TearDown();
  }
  void keep(const char* name) {
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      EXPECT_TRUE(rt().system<engine::RenderSystem>().writePng(std::string(dir) + "/" + name));
    }
  }
  engine::RenderSystem& gfx() { return rt().system<engine::RenderSystem>(); }
};

TEST_F(BattleScreen, AimFlightAndFallingFlag) {
  simulate(2.5f);
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  keep("battle_board.png");
  tapUi("BattleButton");
  simulate(1.5f);  // the camera swings to the battle view
  const float px = 12.5f * 35 * 540 / 1080;
  for (int i = 0; i < 20; ++i) {
    engine::Input::injectPointer({px - 60 + 3.f * float(i), 150}, true);
    frames(1);
  }
  frames(1);
  ASSERT_TRUE(shown("AimPanel"));
  keep("battle_aim.png");
  // The yellow landing ring is drawn where the aim puts it.
  engine::Input::injectPointer({px, 150}, false);
  frames(1);
  auto* rules = engine::findObjectOfType<game::BattleRules>();
  ASSERT_TRUE(rules->flyingUnit());
  frames(40);
  ASSERT_TRUE(rules->flyingUnit());
  const engine::Vec3 mid = rules->flyingUnit()->position();
  EXPECT_GT(mid.y, 1.f) << "in the air";
  keep("battle_flight.png");
  for (int i = 0; i < 300 && !game::LevelEventsManager::instance->gameOver; ++i) frames(1);
  ASSERT_TRUE(game::LevelEventsManager::instance->gameOver);
  frames(24);  // the flag is partway down
  keep("battle_flag.png");
  const engine::SceneObject* mast = findAny("EnemyFlag/Mast");
  ASSERT_NE(mast, nullptr);
  EXPECT_GT(mast->localEulerAngles().z, 10.f);
}

}  // namespace
