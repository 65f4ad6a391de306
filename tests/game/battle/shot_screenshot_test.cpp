// The cannon level and the drawing level drawn offscreen at phone size: the predicted path
// (line and dots) over the wall and back off the bank, and a drawn wall that a shot bounces off.
// With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept there as shots_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "game/battle/drawn_lines.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;

class ShotScreen : public test::GameTest {
 protected:
  void startAt(int level) {
    restart({{"Level", level}, {"Manual", 1}, {"Tile_r0c0", 3}, {"Tile_r0c1", 2}});
    if (!rt().system<engine::RenderSystem>().useOffscreen(540, 960))
      GTEST_SKIP() << "no offscreen GL here";
    rt().system<engine::RenderSystem>().setDrawOnDemand(true);  // only the frames looked at
    frames(3);
    ASSERT_TRUE(click("PlayButton"));
    frames(2);
    tapUi("BattleButton");
    simulate(2.f);  // the camera swings to the field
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
};

TEST_F(ShotScreen, PredictedPathOverTheWallAndOffTheBank) {
  startAt(test::levelIndex("levels/06_cannon"));
  // A little higher with the stick, held while the picture is taken.
  const engine::Vec2 stick =
      refs().joystick->getComponent<engine::RectTransform>()->screenRect().center();
  engine::Input::injectPointer(stick, true);
  frames(1);
  engine::Input::injectPointer(stick + engine::Vec2{0, 60}, true);
  frames(8);
  auto& line = *game::PredictionManager::instance()->lineRenderer;
  // Over the wall (x 45.5, 3 high), then back off the bank: x turns round late in the path.
  bool overWall = false, turned = false;
  for (int i = 1; i < line.positionCount(); ++i) {
    const Vec3 p = line.getPosition(i);
    if (p.x > 45 && p.x < 46 && p.y > 3) overWall = true;
    if (p.x < line.getPosition(i - 1).x - 1e-3f) turned = true;
  }
  EXPECT_TRUE(overWall);
  EXPECT_TRUE(turned) << "the path bounces back off an obstacle";
  keep("shots_cannon_predict.png");
  engine::Input::injectPointer(stick, false);
  frames(1);
}

TEST_F(ShotScreen, ADrawnWallTheShotBouncesOff) {
  startAt(test::levelIndex("levels/10_drawing"));
  const Vec3 a{52.1f, 0.3f, 0}, b{52.1f, 6, 0};
  pressAt(a);
  for (int i = 1; i <= 6; ++i) dragTo(a + (b - a) * (float(i) / 6.f));
  releaseAt(b);
  frames(2);
  ASSERT_EQ(engine::findObjectOfType<game::DrawPhysicsLine>()->segmentCount(), 1);
  tapUi("FireButton");
  engine::SceneObject* ball = nullptr;
  for (int i = 0; i < 10 && !ball; ++i) {
    frames(1);
    for (auto* o : scene().roots())
      if (o->getComponent<game::ShotImpact>()) ball = o;
  }
  ASSERT_NE(ball, nullptr);
  engine::Ref<engine::SceneObject> shot(ball);
  float lastX = ball->position().x;
  int afterBounce = -1;
  for (int i = 0; i < 200 && shot; ++i) {
    frames(1);
    if (!shot) break;
    const float x = shot->position().x;
    if (afterBounce < 0 && x < lastX - 1e-3f) afterBounce = 0;
    if (afterBounce >= 0 && ++afterBounce == 6) keep("shots_drawn_bounce.png");
    lastX = x;
  }
  EXPECT_GE(afterBounce, 6) << "the shot came back off the drawn wall";
}

}  // namespace
