// The run staged close, drawn offscreen at two phone sizes (540 x 960 and 1170 x 2532): a bottle
// mid-run (its height on screen printed), a jar breaking into shards, and a win the player did
// not watch, shown by the camera. With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept there as
// roll_close_*_<w>x<h>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

struct Size {
  int w, h;
};

class RollClose : public test::BoardTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    seed = {{"Manual", 1}, {"Level", 1}, {"Tile_r2c1", 1}, {"Tile_r2c0", 4}};
    BoardTest::SetUp();
    engine::Screen::setSize(GetParam().w, GetParam().h);
    if (!gfx().useOffscreen(GetParam().w, GetParam().h)) GTEST_SKIP() << "no offscreen GL here";
    gfx().setDrawOnDemand(true);
    frames(2);
  }
  void TearDown() override {
    gfx().useNull();
    BoardTest::TearDown();
  }
  engine::RenderSystem& gfx() { return rt().system<engine::RenderSystem>(); }
  void keep(const std::string& name) {
    gfx().renderNow();
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      const std::string size = std::to_string(GetParam().w) + "x" + std::to_string(GetParam().h);
      EXPECT_TRUE(gfx().writePng(std::string(dir) + "/roll_close_" + name + "_" + size + ".png"));
    }
  }
  engine::Ref<game::BottleRollController> roll(std::string_view tileId) {
    const size_t before = engine::findObjectsOfType<game::BottleRollController>().size();
    pickUp(unitOn(tileId));
    for (int i = 0; i < 4; ++i) {
      if (engine::findObjectsOfType<game::BottleRollController>().size() > before) break;
      pointAtRollPad();
    }
    releaseHere();
    auto all = engine::findObjectsOfType<game::BottleRollController>();
    return engine::Ref<game::BottleRollController>(all.size() > before ? all.back() : nullptr);
  }
  static float heightOnScreen(game::BottleRollController& bottle) {
    engine::Bounds box;
    bool any = false;
    for (auto* r : bottle.object()->getComponentsInChildren<engine::MeshRenderer>()) {
      const engine::Bounds b = r->bounds();
      box.min = any ? glm::min(box.min, b.min) : b.min;
      box.max = any ? glm::max(box.max, b.max) : b.max;
      any = true;
    }
    return screenBox(box).height;
  }
  static bool inFrame(const engine::Vec3& world) {
    const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(world);
    return s.z > 0 && s.x > 0 && s.x < float(engine::Screen::width()) && s.y > 0 &&
           s.y < float(engine::Screen::height());
  }
};

TEST_P(RollClose, MidRunBreakAndLateWin) {
  play();
  // Mid-run: a first-kind bottle among the jars, the camera resting on the run.
  auto slow = roll("Tile_r2c1");
  ASSERT_TRUE(slow);
  simulate(3.5f);
  ASSERT_TRUE(slow);
  EXPECT_TRUE(inFrame(slow->position()));
  const float px = heightOnScreen(*slow);
  std::printf("mid-run %dx%d: the bottle stands %.0f px (%.3f of the height)\n", GetParam().w,
              GetParam().h, px, px / float(GetParam().h));
  EXPECT_GE(px, float(GetParam().h) / 12);
  keep("midrun");

  // A break: a stronger bottle from the next roll meets a jar it is strong enough for.
  simulate(3);
  auto strong = roll("Tile_r2c0");
  ASSERT_TRUE(strong);
  simulate(3);  // the camera on the run again
  int standing = int(engine::findAllWithTag("Bottle").size());
  for (int i = 0; i < 240 && int(engine::findAllWithTag("Bottle").size()) == standing; ++i)
    frames(1);
  ASSERT_LT(int(engine::findAllWithTag("Bottle").size()), standing) << "no jar broke";
  frames(6);  // the shards fly and the chips burst
  keep("break");

  // A late win, on the level afresh: the board is shown when the first bottle, stuck a while,
  // reaches the finish.
  restart(seed);
  play();
  auto winner = roll("Tile_r2c1");
  ASSERT_TRUE(winner);
  simulate(6.5f);
  ASSERT_FALSE(gm().rollOut());
  ASSERT_TRUE(gm().gamePlaying);
  engine::SceneObject* finish = engine::findWithTag("Finish");
  ASSERT_NE(finish, nullptr);
  winner->object()->setPosition(finish->getComponent<engine::Collider>()->bounds().center());
  simulate(1.4f);
  EXPECT_FALSE(gm().gamePlaying);
  EXPECT_TRUE(inFrame(winner->position()));
  keep("latewin");
}

INSTANTIATE_TEST_SUITE_P(Phones, RollClose, ::testing::Values(Size{540, 960}, Size{1170, 2532}),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
