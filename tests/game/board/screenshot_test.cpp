// The board drawn offscreen at phone size with several kinds and one unit held over a free tile:
// the highlight shows under the held unit in the hit colour, over the free tile. With
// ROLLMERGE_SCREENSHOT_DIR set, the frame is kept there as board.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

class BoardScreen : public test::BoardTest {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    const char* tiles[] = {"Tile_r0c0", "Tile_r0c1", "Tile_r0c2", "Tile_r1c0", "Tile_r1c1",
                           "Tile_r2c0", "Tile_r2c2", "Tile_r3c0", "Tile_r3c1", "Tile_r3c2"};
    for (int i = 0; i < 10; ++i) store().setInt(tiles[i], i + 1);
  }
  void SetUp() override {
    BoardTest::SetUp();
    if (!rt().system<engine::RenderSystem>().useOffscreen(540, 960))
      GTEST_SKIP() << "no offscreen GL here";
  }
  void TearDown() override {
    rt().system<engine::RenderSystem>().useNull();
    BoardTest::TearDown();
  }
  engine::RenderSystem& gfx() { return rt().system<engine::RenderSystem>(); }
  engine::Color32 pixelOf(const engine::Vec3& world) {
    engine::Vec2 s = screenOf(world);
    return gfx().pixel(int(s.x), int(s.y));
  }
};

TEST_F(BoardScreen, HeldUnitShowsTheHighlightOverAFreeTile) {
  simulate(2.5f);  // the spawn bursts are over
  play();
  const engine::Vec3 free = tilePos("Tile_r1c2");
  const engine::Color32 tileBefore = pixelOf(free + engine::Vec3(0.6f, 0, -0.6f));
  pickUp(unitOn("Tile_r3c1"));  // power 128
  holdOverTile("Tile_r1c2");
  frames(2);
  ASSERT_TRUE(highlightShown());
  test::keepScreenshot(gfx(), "board.png");
  // A corner of the free tile, outside the held unit's shadowless silhouette, turned to the
  // hit colour's green.
  const engine::Color32 tileNow = pixelOf(free + engine::Vec3(0.6f, 0.03f, -0.6f));
  EXPECT_GT(int(tileNow.g) - int(tileNow.r), int(tileBefore.g) - int(tileBefore.r) + 40)
      << int(tileNow.r) << "," << int(tileNow.g) << "," << int(tileNow.b);
  releaseHere();
}

// The run view frames the run: 3 s after the roll start the rolling bottle is on screen, above
// the bottom controls.
TEST_F(BoardScreen, RunViewShowsTheRollingBottle) {
  settle();
  play();
  const engine::Vec3 spot = engine::findWithTag("Roll")->position();
  pickUp(unitOn("Tile_r3c2"));
  holdOver(spot.x, spot.z);
  releaseHere();
  auto* bottle = engine::findObjectOfType<game::BottleRollController>();
  ASSERT_NE(bottle, nullptr);
  simulate(3.05f);
  test::keepScreenshot(gfx(), "run.png");
  const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(bottle->object()->position());
  EXPECT_GT(s.z, 0);
  EXPECT_GT(s.x, 0);
  EXPECT_LT(s.x, 540);
  EXPECT_GT(s.y, 150);
  EXPECT_LT(s.y, 960);
}

}  // namespace
