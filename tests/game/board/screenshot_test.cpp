// The board drawn offscreen at phone size with several kinds and one unit held over a free tile:
// the highlight shows under the held unit in the hit colour, over the free tile. With
// ROLLMERGE_SCREENSHOT_DIR set, the frame is kept there as board.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"
#include "support/offscreen.h"

namespace {

class BoardScreen : public test::Offscreen<test::BoardTest> {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    const char* tiles[] = {"Tile_r0c0", "Tile_r0c1", "Tile_r0c2", "Tile_r1c0", "Tile_r1c1",
                           "Tile_r2c0", "Tile_r2c2", "Tile_r3c0", "Tile_r3c1", "Tile_r3c2"};
    for (int i = 0; i < 10; ++i) store().setInt(tiles[i], i + 1);
  }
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
  keep("board.png");
  // A corner of the free tile, outside the held unit's shadowless silhouette, turned to the
  // hit colour's green.
  const engine::Color32 tileNow = pixelOf(free + engine::Vec3(0.6f, 0.03f, -0.6f));
  EXPECT_GT(int(tileNow.g) - int(tileNow.r), int(tileBefore.g) - int(tileBefore.r) + 40)
      << int(tileNow.r) << "," << int(tileNow.g) << "," << int(tileNow.b);
  releaseHere();
}

// The run view frames the run close: 3 s after the roll start a first-kind bottle (the slowest)
// is on screen, above the bottom controls.
TEST_F(BoardScreen, RunViewShowsTheRollingBottle) {
  settle();
  play();
  pickUp(unitOn("Tile_r0c0"));
  for (int i = 0; i < 3; ++i) pointAtRollPad();
  releaseHere();
  auto* bottle = engine::findObjectOfType<game::BottleRollController>();
  ASSERT_NE(bottle, nullptr);
  simulate(3.05f);
  keep("run.png");
  const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(bottle->object()->position());
  EXPECT_GT(s.z, 0);
  EXPECT_GT(s.x, 0);
  EXPECT_LT(s.x, 540);
  EXPECT_GT(s.y, 150);
  EXPECT_LT(s.y, 960);
}

// Between two rolls the camera is back on the board: the roll controls are gone, the buy row
// and the upgrade rows take presses again and the chance markers show the roll used. A level
// end takes the controls away too, and its panel keeps presses off the rows behind it. With
// ROLLMERGE_SCREENSHOT_DIR set, the frame between the rolls is kept as between_rolls.png.
TEST_F(BoardScreen, BetweenRollsTheBuyRowUpgradesAndChancesStayUsable) {
  settle();
  play();
  auto rollFrom = [&](std::string_view tileId) {
    pickUp(unitOn(tileId));
    pointAtRollPad();
    releaseHere();
    // The bottle would cover the pad.
    parkTheBottle();
  };
  rollFrom("Tile_r3c2");
  EXPECT_TRUE(shown("Controls"));
  EXPECT_FALSE(shown("GamePlayPanel"));
  EXPECT_FALSE(rt().system<engine::UiSystem>().pointerOverInteractive(
      findAny("BuyButton")->getComponent<engine::RectTransform>()->screenRect().center()))
      << "the controls cover the rows during the run";
  simulate(6.2f);  // the return at 5 s and the camera's way back
  ASSERT_EQ(gm().noOfChances, 1);
  EXPECT_FALSE(shown("Controls"));
  for (const char* name : {"BuyButton", "CoinBonusRow", "SpotsRow", "StrengthRow", "Chance4"})
    EXPECT_TRUE(shown(name)) << name;
  if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
    EXPECT_TRUE(gfx().writePng(std::string(dir) + "/between_rolls.png"));
  }
  engine::Vec2 chance =
      findAny("Chance0")->getComponent<engine::RectTransform>()->screenRect().center();
  engine::Color32 used = gfx().pixel(int(chance.x), int(chance.y));
  EXPECT_GT(used.r, 200);
  EXPECT_LT(used.g, 60);

  const size_t before = units().size();
  const int coins = store().getInt("Coin");
  tapUi("BuyButton");
  EXPECT_EQ(units().size(), before + 1) << "bought through the screen between rolls";
  EXPECT_EQ(store().getInt("Coin"), coins - gm().coinsToUnlock);
  settle();

  rollFrom("Tile_r3c0");
  EXPECT_TRUE(shown("Controls"));
  ui().LevelFail();
  EXPECT_FALSE(shown("Controls")) << "gone under the end panel";
  const size_t now = units().size();
  tapUi("BuyButton");
  EXPECT_EQ(units().size(), now) << "the failed panel takes the press";
}

// A full board: every tile and every extra spot taken, the tall kinds in front of the short
// ones, on the phone shapes from 9:16 to 9:21 and in a landscape window. Every unit is on the
// screen, and each power label is drawn whole: apart from the other labels, clear of the
// screen's panels, and with no unit between it and the camera. With ROLLMERGE_SCREENSHOT_DIR
// set, the frame is kept as full_board.png (full_board_<width>x<height>.png for other shapes).
struct Shape {
  int width, height;
};
class FullBoard : public BoardScreen, public testing::WithParamInterface<Shape> {
 protected:
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("spotLevel", 7);
    int kind = 10;
    for (int r = 0; r <= 6; ++r)
      for (int c = 0; c <= 2; ++c) {
        store().setInt("Tile_r" + std::to_string(r) + "c" + std::to_string(c), kind);
        kind = kind == 1 ? 10 : kind - 1;
      }
  }
  // The label's corners on the screen: the text's box in the plane facing the camera.
  static engine::Rect screenBox(const engine::Text& t) {
    engine::SceneObject* cam = engine::Camera::main()->object();
    const engine::Vec3 right = cam->rotation() * engine::Vec3(1, 0, 0);
    const engine::Vec3 up = cam->rotation() * engine::Vec3(0, 1, 0);
    const engine::Vec2 half = t.preferredSize() * t.worldScale * 0.5f;
    const engine::Vec3 c = t.object()->position();
    engine::Vec2 lo(1e9f), hi(-1e9f);
    for (float sx : {-1.f, 1.f})
      for (float sy : {-1.f, 1.f}) {
        engine::Vec2 p = screenOf(c + right * (sx * half.x) + up * (sy * half.y));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
  }
  using test::GameTest::screenBox;  // the world-box one, beside the text one above
  static bool overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  }
  // Whether the segment from `from` to `to` passes through the box.
  static bool crosses(const engine::Vec3& from, const engine::Vec3& to, const engine::Bounds& b) {
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      const float d = to[k] - from[k];
      if (std::abs(d) < 1e-6f) {
        if (from[k] < b.min[k] || from[k] > b.max[k]) return false;
        continue;
      }
      float a = (b.min[k] - from[k]) / d, c = (b.max[k] - from[k]) / d;
      if (a > c) std::swap(a, c);
      t0 = std::max(t0, a);
      t1 = std::min(t1, c);
      if (t0 > t1) return false;
    }
    return true;
  }
};

TEST_P(FullBoard, EveryPowerLabelIsDrawnWhole) {
  const Shape shape = GetParam();
  engine::Screen::setSize(shape.width, shape.height);
  simulate(2.5f);  // the spawn bursts are over
  play();
  frames(2);
  if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
    const bool native = shape.width == kWidth && shape.height == kHeight;
    EXPECT_TRUE(gfx().writePng(
        std::string(dir) + "/full_board" +
        (native ? std::string()
                : "_" + std::to_string(shape.width) + "x" + std::to_string(shape.height)) +
        ".png"));
  }
  std::vector<game::PlayerReferences*> all = units();
  ASSERT_EQ(all.size(), 21u);
  const engine::Rect screen{0, 0, float(shape.width), float(shape.height)};
  for (auto* u : all)
    for (auto* mesh : u->object()->getComponentsInChildren<engine::MeshRenderer>()) {
      const engine::Rect r = screenBox(mesh->bounds());
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width &&
                  r.y + r.height <= screen.height)
          << u->object()->name() << "/" << mesh->object()->name() << " leaves the screen";
    }
  std::vector<engine::Rect> boxes;
  for (auto* u : all) boxes.push_back(screenBox(*u->powerUI));

  std::vector<engine::Rect> panels;
  for (const char* name : {"CoinBonusRow", "SpotsRow", "StrengthRow", "BuyButton", "ChancePanel",
                           "LevelTextParent", "CoinCounter", "LiftUpMessage"}) {
    ASSERT_TRUE(shown(name)) << name;
    panels.push_back(findAny(name)->getComponent<engine::RectTransform>()->screenRect());
  }
  // Nothing on the screen covers a unit or a jar.
  std::vector<engine::MeshRenderer*> seen;
  for (auto* u : all)
    for (auto* mesh : u->object()->getComponentsInChildren<engine::MeshRenderer>())
      seen.push_back(mesh);
  for (auto* jar : engine::findObjectsOfType<game::JarBreakEffect>())
    for (auto* mesh : jar->object()->getComponentsInChildren<engine::MeshRenderer>())
      seen.push_back(mesh);
  for (auto* mesh : seen)
    for (size_t p = 0; p < panels.size(); ++p)
      EXPECT_FALSE(overlap(screenBox(mesh->bounds()), panels[p]))
          << mesh->object()->parent()->name() << "/" << mesh->object()->name() << " under panel "
          << p;

  const engine::Vec3 eye = engine::Camera::main()->object()->position();
  for (size_t a = 0; a < all.size(); ++a) {
    const std::string label = all[a]->powerUI->text;
    SCOPED_TRACE(label + " on " + all[a]->object()->name());
    EXPECT_EQ(label, std::to_string(int(all[a]->playerPower)));
    for (size_t b = a + 1; b < all.size(); ++b)
      EXPECT_FALSE(overlap(boxes[a], boxes[b])) << "touches " << all[b]->powerUI->text;
    for (const engine::Rect& p : panels) EXPECT_FALSE(overlap(boxes[a], p)) << "under a panel";
    // The middle and the corners of the text, pulled in a little: no unit part in front.
    const engine::Text& t = *all[a]->powerUI;
    engine::SceneObject* cam = engine::Camera::main()->object();
    const engine::Vec2 half = t.preferredSize() * t.worldScale * 0.4f;
    for (float sx : {-1.f, 0.f, 1.f})
      for (float sy : {-1.f, 0.f, 1.f}) {
        const engine::Vec3 at =
            t.object()->position() + cam->rotation() * engine::Vec3(sx * half.x, sy * half.y, 0);
        for (auto* u : all)
          for (auto* mesh : u->object()->getComponentsInChildren<engine::MeshRenderer>())
            EXPECT_FALSE(crosses(eye, at, mesh->bounds()))
                << "hidden by " << u->object()->name() << "/" << mesh->object()->name();
      }
  }

  // The biggest unit held over the far corners of the board, beside the pad, stays clear of
  // the panels.
  for (const char* over : {"Tile_r6c0", "Tile_r6c2"}) {
    SCOPED_TRACE(over);
    game::PlayerReferences* held = unitOn("Tile_r3c1");
    ASSERT_EQ(held->playerId, 10);
    pickUp(held);
    holdOverTile(over);
    for (auto* mesh : held->object()->getComponentsInChildren<engine::MeshRenderer>())
      for (const engine::Rect& p : panels)
        EXPECT_FALSE(overlap(screenBox(mesh->bounds()), p)) << mesh->object()->name();
    releaseHere();
    settle();
  }
}

// The native window, then 9:19.5, 9:21 and a 16:9 desktop window, at few pixels: the shape is
// what the layout answers to.
INSTANTIATE_TEST_SUITE_P(Shapes, FullBoard,
                         testing::Values(Shape{540, 960}, Shape{540, 1170}, Shape{540, 1260},
                                         Shape{960, 540}),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
