// The battles drawn offscreen at two phone sizes (540 x 960 and 1170 x 2532): the board with
// the battle control, the aim (dots and both readouts), a unit in flight, a shell's warning on
// the ground, the enemy flag falling, and the cannon level with its shot counter. The camera
// keeps what matters in the frame. With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept there
// as battle_*_<w>x<h>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_jump.h"
#include "game/battle/shot_battle.h"
#include "game/support/game_fixture.h"

namespace {

struct Size {
  int w, h;
};

class BattleScreen : public test::GameTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (!gfx().useOffscreen(GetParam().w, GetParam().h)) GTEST_SKIP() << "no offscreen GL here";
    gfx().setDrawOnDemand(true);  // only the frames looked at
  }
  void startAt(const char* level) {
    std::map<std::string, int> keys{{"Level", test::levelIndex(level)}, {"Manual", 1}};
    const char* tiles[] = {"Tile_r0c0", "Tile_r0c1", "Tile_r1c1", "Tile_r2c2"};
    for (int i = 0; i < 4; ++i) keys[tiles[i]] = 5 - i / 2;
    restart(keys);
    frames(3);
  }
  void TearDown() override {
    gfx().useNull();
    GameTest::TearDown();
  }
  void keep(const std::string& name) {
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      const std::string size = std::to_string(GetParam().w) + "x" + std::to_string(GetParam().h);
      EXPECT_TRUE(gfx().writePng(std::string(dir) + "/" + name + "_" + size + ".png"));
    }
  }
  // On the screen, with a margin of a twentieth of its width.
  static bool inFrame(const engine::Vec3& world) {
    const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(world);
    const float m = float(engine::Screen::width()) / 20;
    return s.z > 0 && s.x > m && s.x < float(engine::Screen::width()) - m && s.y > m &&
           s.y < float(engine::Screen::height()) - m;
  }
  // The pointer on this screen for a spot given on a 1080 x 1920 one.
  static engine::Vec2 pointer(float x, float y) {
    return {x * float(engine::Screen::width()) / game::ParabolaJump::kAimWidth,
            y * float(engine::Screen::height()) / game::ParabolaJump::kAimHeight};
  }
  engine::RenderSystem& gfx() { return rt().system<engine::RenderSystem>(); }
};

TEST_P(BattleScreen, AimFlightWarningAndFallingFlag) {
  startAt("levels/04_battle");
  simulate(2.5f);
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  keep("battle_board");
  // The arena waits out of the board screen's view: nothing of it peeks behind the UI.
  for (const char* e : {"Enemy0", "Enemy1", "EnemyFlag"}) {
    const engine::Vec3 p = engine::Camera::main()->worldToScreenPoint(findAny(e)->position());
    EXPECT_FALSE(p.x > 0 && p.x < float(engine::Screen::width()) && p.y > 0 &&
                 p.y < float(engine::Screen::height()))
        << e << " on the board screen at " << p.x << ", " << p.y;
  }
  tapUi("BattleButton");
  simulate(1.5f);  // the camera swings to the battle view
  EXPECT_TRUE(shown("AimHint")) << "the first battle teaches the aim";
  EXPECT_TRUE(shown("StrengthPanel"));
  for (const char* e : {"Enemy0", "Enemy1"}) EXPECT_TRUE(inFrame(findAny(e)->position())) << e;
  auto* rules = engine::findObjectOfType<game::BattleRules>();
  // A shell in the air: its warning lies on the ground where it will land.
  for (int i = 0; i < 600 && rules->shellsInFlight() == 0; ++i) frames(1);
  ASSERT_GT(rules->shellsInFlight(), 0u);
  frames(20);
  engine::SceneObject* warning = findAny("ShellWarning");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(inFrame(warning->position()));
  keep("battle_warning");
  const float x = 12.5f * 35;
  for (int i = 0; i < 20; ++i) {
    engine::Input::injectPointer(pointer(x - 120 + 6.f * float(i), 1900), true);
    frames(1);
  }
  frames(1);
  ASSERT_TRUE(shown("AimPanel"));
  keep("battle_aim");
  engine::Input::injectPointer(pointer(x, 1900), false);  // the highest arc
  frames(1);
  ASSERT_TRUE(rules->flyingUnit());
  EXPECT_FALSE(shown("AimHint")) << "gone with the first shot";
  // The unit stays in the frame all the way; the picture is taken at its highest.
  float top = 0;
  for (int i = 0; i < 600 && rules->flyingUnit(); ++i) {
    const engine::Vec3 p = rules->flyingUnit()->position();
    EXPECT_TRUE(inFrame(p + engine::Vec3{0, 1, 0})) << "at " << p.x << ", " << p.y << ", " << p.z;
    if (p.y > top) {
      top = p.y;
    } else if (top > 1 && p.y < top - 0.01f && top < 100) {
      keep("battle_flight");
      top = 1000;  // taken
    }
    frames(1);
  }
  EXPECT_GT(top, 1.f) << "in the air";
  for (int i = 0; i < 300 && !game::LevelEventsManager::instance->gameOver; ++i) frames(1);
  if (game::LevelEventsManager::instance->gameOver) {
    frames(24);  // the flag is partway down
    keep("battle_flag");
  }
}

TEST_P(BattleScreen, TheCannonLevelCountsItsShots) {
  startAt("levels/06_cannon");
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  tapUi("BattleButton");
  simulate(2.f);  // the camera swings to the field
  ASSERT_TRUE(shown("ShotCounter"));
  const int shots = game::ShotBattle::instance->shots;
  EXPECT_EQ(text("ShotCounter/Text"),
            "Shots left: " + std::to_string(shots) + " / " + std::to_string(shots));
  keep("shots_cannon");
}

INSTANTIATE_TEST_SUITE_P(Phones, BattleScreen, ::testing::Values(Size{540, 960}, Size{1170, 2532}),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
