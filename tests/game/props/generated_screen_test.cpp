// A sample of the generated roll levels drawn offscreen at phone size during a roll: the first
// wall, the first sweeper, the eleven-step track, the first turret and the busiest level. The last
// wall of jars before the finish closes the lane, and a third-kind bottle, far short of it, is
// held short of the finish. With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept as
// generated_<NN>_run.png (the camera close on the run) and generated_<NN>_later.png (1.5 s on).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;

class GeneratedScreen : public test::BoardTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("Level", test::levelIndex(GetParam()));
    store().setInt("Tile_r2c1", 3);
  }
  void SetUp() override {
    BoardTest::SetUp();
    if (!rt().system<engine::RenderSystem>().useOffscreen(540, 960))
      GTEST_SKIP() << "no offscreen GL here";
    rt().system<engine::RenderSystem>().setDrawOnDemand(true);
  }
  void TearDown() override {
    rt().system<engine::RenderSystem>().useNull();
    BoardTest::TearDown();
  }
};

TEST_P(GeneratedScreen, TheWallOfJarsSpansTheLaneAndHoldsAWeakBottleBack) {
  frames(5);
  play();
  // The last wall: the pair of jars nearest the finish, closing the lane between them.
  std::vector<game::JarBreakEffect*> jars = engine::findObjectsOfType<game::JarBreakEffect>();
  ASSERT_FALSE(jars.empty());
  float wallZ = 0;
  for (auto* j : jars)
    if (j->object()->name() == "JarL") wallZ = std::max(wallZ, j->object()->position().z);
  std::vector<Vec3> wall;
  for (auto* j : jars)
    if (std::abs(j->object()->position().z - wallZ) < 0.05f &&
        (j->object()->name() == "JarL" || j->object()->name() == "JarR"))
      wall.push_back(j->object()->position());
  ASSERT_EQ(wall.size(), 2u) << "a pair of jars across the lane";
  EXPECT_LT(std::min(wall[0].x, wall[1].x), -0.5f);
  EXPECT_GT(std::max(wall[0].x, wall[1].x), 0.5f);

  const Vec3 spot = engine::findWithTag("Roll")->position();
  pickUp(unitOn("Tile_r2c1"));
  for (float f = 0.1f; f <= 1.01f; f += 0.1f) {
    const Vec3 from = tilePos("Tile_r2c1");
    holdOver(from.x + (spot.x - from.x) * f, from.z + (spot.z - from.z) * f, 1);
  }
  releaseHere();
  auto keep = [&](const char* what) {
    rt().system<engine::RenderSystem>().renderNow();
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      const std::string name = GetParam();
      const std::string leaf =
          "generated_" + name.substr(name.find('/') + 1, 2) + "_" + what + ".png";
      EXPECT_TRUE(rt().system<engine::RenderSystem>().writePng(std::string(dir) + "/" + leaf));
    }
  };
  simulate(3.2f);  // the camera rests on the run
  auto bottles = engine::findObjectsOfType<game::BottleRollController>();
  ASSERT_EQ(bottles.size(), 1u);
  engine::Ref<game::BottleRollController> bottle(bottles.front());
  keep("run");
  simulate(1.5f);  // the last moment before the camera goes back to the board
  keep("later");
  simulate(4.5f);
  ASSERT_TRUE(bottle);
  EXPECT_EQ(bottle->outcome(), game::BottleRollController::Outcome::none) << "no win";
  EXPECT_LT(bottle->object()->position().z, wallZ + 0.6f) << "held short of the finish";
}

INSTANTIATE_TEST_SUITE_P(Sample, GeneratedScreen,
                         ::testing::Values("levels/17_roll", "levels/27_roll", "levels/38_roll",
                                           "levels/45_roll", "levels/59_roll"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return "Level" + n.substr(n.find('/') + 1, 2);
                         });

}  // namespace
