// The roll run drawn offscreen at phone size: a bottle in the middle of the run among the jars,
// and the level-complete panel after the win. With ROLLMERGE_SCREENSHOT_DIR set, the frames are
// kept there as roll_midrun.png and roll_complete.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"
#include "support/offscreen.h"

namespace {

class RollScreen : public test::Offscreen<test::BoardTest> {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("Level", 1);
    store().setInt("Tile_r2c1", 4);
  }
  static bool onScreen(const engine::Vec3& world) {
    const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(world);
    return s.z > 0 && s.x > 0 && s.x < 540 && s.y > 0 && s.y < 960;
  }
};

TEST_F(RollScreen, BottleAmongTheJarsAndThenTheCompletePanel) {
  frames(5);
  play();
  const engine::Vec3 spot = engine::findWithTag("Roll")->position();
  pickUp(unitOn("Tile_r2c1"));
  for (float f = 0.1f; f <= 1.01f; f += 0.1f) {
    const engine::Vec3 from = tilePos("Tile_r2c1");
    holdOver(from.x + (spot.x - from.x) * f, from.z + (spot.z - from.z) * f, 1);
  }
  releaseHere();
  auto* bottle = engine::findObjectOfType<game::BottleRollController>();
  ASSERT_NE(bottle, nullptr);
  engine::Ref<game::BottleRollController> ref(bottle);
  // Among the jars: the camera is most of its way to the run and the bottle is past the first jar.
  const float firstJarZ = engine::findObjectOfType<game::JarBreakEffect>()->position().z;
  simulate(2.f);
  while (ref && ref->position().z < firstJarZ + 1.f && rt().time() < 12) frames(1);
  ASSERT_TRUE(ref);
  keep("roll_midrun.png");
  EXPECT_TRUE(onScreen(ref->position()));
  int jarsInView = 0;
  for (auto* j : engine::findObjectsOfType<game::JarBreakEffect>())
    jarsInView += onScreen(j->position()) ? 1 : 0;
  EXPECT_GE(jarsInView, 2);

  float waited = 0;
  while (!shown("LevelCompletePanel") && waited < 30) {
    frames(6);
    waited += 0.1f;
  }
  ASSERT_TRUE(shown("LevelCompletePanel"));
  frames(30);
  keep("roll_complete.png");
  // The panel's card covers the middle of the screen.
  const engine::Color32 mid = gfx().pixel(270, 480);
  const engine::Color32 top = gfx().pixel(270, 950);
  EXPECT_NE(mid.r + mid.g * 256 + mid.b * 65536, top.r + top.g * 256 + top.b * 65536);
}

}  // namespace
