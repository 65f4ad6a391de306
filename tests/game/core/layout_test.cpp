// Every screen of a roll level laid out on the phone shapes from 9:16 to 9:21 and in a landscape
// desktop window: no card, button or label leaves the screen or lies across another, every label
// stays inside its card, button or badge, and the screen's parts leave the board, the roll pad
// and the jars in sight. With ROLLMERGE_SCREENSHOT_DIR set (and offscreen GL at hand), each
// screen checked is kept there as layout_<screen>_<width>x<height>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

struct Shape {
  const char* name;
  int width, height;
  float density = 1;  // pixels per CSS pixel on a phone, for the smallest readable text
};
// Pixel sizes of real screens: the native window, phones of 9:16, 9:19.5 and 9:21, one turned
// sideways, a desktop.
const Shape kShapes[] = {{"window 9:16", 540, 960},
                         {"phone 9:16", 1080, 1920},
                         {"phone 9:19.5", 1170, 2532, 3},
                         {"phone 9:21", 1080, 2520},
                         {"phone landscape 19.5:9", 2532, 1170, 3},
                         {"desktop 16:9", 1280, 720}};

// A UI graphic as drawn: its object, its box on the screen (the ink of a text) and its kind.
struct Drawn {
  engine::SceneObject* object;
  engine::Rect box;
  engine::Text* text = nullptr;  // null for an image
  engine::Button* button = nullptr;
  bool fullScreen = false;
};

bool overlap(const engine::Rect& a, const engine::Rect& b, float slack = 0.5f) {
  return a.x + slack < b.x + b.width && b.x + slack < a.x + a.width &&
         a.y + slack < b.y + b.height && b.y + slack < a.y + a.height;
}
bool inside(const engine::Rect& in, const engine::Rect& out, float slack = 0.5f) {
  return in.x >= out.x - slack && in.y >= out.y - slack &&
         in.x + in.width <= out.x + out.width + slack &&
         in.y + in.height <= out.y + out.height + slack;
}
bool isBelow(const engine::SceneObject* o, const engine::SceneObject* ancestor) {
  for (const engine::SceneObject* p = o->parent(); p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}
std::string pathOf(const engine::SceneObject* o) {
  std::string p = o->name();
  for (o = o->parent(); o && !o->getComponent<engine::Canvas>(); o = o->parent())
    p = o->name() + "/" + p;
  return p;
}
std::string str(const engine::Rect& r) {
  return "(" + std::to_string(int(r.x)) + ", " + std::to_string(int(r.y)) + " " +
         std::to_string(int(r.width)) + " x " + std::to_string(int(r.height)) + ")";
}

class Layout : public test::BoardTest, public testing::WithParamInterface<Shape> {
 protected:
  void SetUp() override {
    // The first-time hand points at the board on purpose; it has its own test.
    seed["MergeHand"] = 1;
    BoardTest::SetUp();
    if (HasFatalFailure()) return;
    engine::Screen::setSize(GetParam().width, GetParam().height);
    frames(1);
  }
  engine::Rect screen() const { return {0, 0, float(GetParam().width), float(GetParam().height)}; }

  // What the player sees of the UI now: the graphics in draw order, less those behind a dimming
  // full-screen backdrop (a modal panel) and those wholly under a later opaque graphic.
  std::vector<Drawn> visible() {
    std::vector<Drawn> out;
    for (const auto& e : rt().system<engine::UiSystem>().drawList()) {
      Drawn d{e.graphic->object(), e.screenRect};
      float alpha = 0;
      if (auto* t = dynamic_cast<engine::Text*>(e.graphic)) {
        if (t->text.empty() || t->color.a == 0) continue;
        d.text = t;
        d.box = t->inkRect();
        alpha = 1;
      } else if (auto* img = dynamic_cast<engine::Image*>(e.graphic)) {
        alpha = img->color.a * e.tint.a;
        if (alpha <= 0) continue;
        d.button = img->object()->getComponent<engine::Button>();
        d.fullScreen = inside(screen(), d.box, 1);
      }
      if (d.fullScreen && alpha >= 0.5f) out.clear();
      if (!d.text && !d.fullScreen && alpha >= 0.95f)
        std::erase_if(out, [&](const Drawn& o) {
          return !isBelow(d.object, o.object) && inside(o.box, d.box, 0);
        });
      out.push_back(d);
    }
    return out;
  }

  // The rules every screen keeps.
  void expectClearLayout(const std::string& screenName) {
    SCOPED_TRACE(screenName);
    keepPicture(screenName);
    const std::vector<Drawn> all = visible();
    ASSERT_FALSE(all.empty());
    auto ancestorIn = [&](const Drawn& d) {
      for (const Drawn& o : all)
        if (!o.fullScreen && isBelow(d.object, o.object)) return true;
      return false;
    };
    for (size_t i = 0; i < all.size(); ++i) {
      const Drawn& a = all[i];
      if (a.fullScreen) continue;
      EXPECT_TRUE(inside(a.box, screen()))
          << pathOf(a.object) << " leaves the screen: " << str(a.box);
      // Readable on a phone: no text under 11 CSS pixels.
      if (a.text && GetParam().density > 1) {
        float css = a.text->fontSize *
                    a.object->getComponent<engine::RectTransform>()->screenScale().y /
                    GetParam().density;
        EXPECT_GE(css, 11.f) << "\"" << a.text->text << "\" is " << css << " CSS px";
      }
      // A label stays on its own card, button or badge (the nearest graphic above it).
      const Drawn* holder = nullptr;
      for (const Drawn& o : all)
        if (a.text && !o.fullScreen && isBelow(a.object, o.object) &&
            (!holder || isBelow(o.object, holder->object)))
          holder = &o;
      if (holder) {
        EXPECT_TRUE(inside(a.box, holder->box))
            << "\"" << a.text->text << "\" leaves " << pathOf(holder->object) << ": " << str(a.box)
            << " in " << str(holder->box);
      }
      for (size_t j = i + 1; j < all.size(); ++j) {
        const Drawn& b = all[j];
        if (b.fullScreen || isBelow(a.object, b.object) || isBelow(b.object, a.object)) continue;
        // A graphic drawn wholly on an earlier one sits on it (a title on its band).
        if (inside(b.box, a.box, 0)) continue;
        // A text and its drop shadow: the same string under one parent.
        if (a.text && b.text && a.text->text == b.text->text &&
            a.object->parent() == b.object->parent())
          continue;
        const bool blocks = !ancestorIn(a) && !ancestorIn(b);
        const bool texts = a.text && b.text;
        const bool onButton = (a.text && b.button) || (b.text && a.button);
        if (blocks || texts || onButton) {
          EXPECT_FALSE(overlap(a.box, b.box)) << pathOf(a.object) << " " << str(a.box) << " across "
                                              << pathOf(b.object) << " " << str(b.box);
        }
      }
    }
  }

  // The board, the units, the roll pad and the jars are on the screen, and no UI graphic of the
  // screen lies over them (a dimming backdrop aside).
  void expectBoardInSight(const std::string& screenName) {
    SCOPED_TRACE(screenName);
    std::vector<engine::MeshRenderer*> seen;
    for (const char* name : {"RollSpot", "Tiles"})
      for (auto* mesh : findAny(name)->getComponentsInChildren<engine::MeshRenderer>())
        seen.push_back(mesh);
    for (auto* u : units())
      for (auto* mesh : u->object()->getComponentsInChildren<engine::MeshRenderer>())
        seen.push_back(mesh);
    for (auto* jar : engine::findObjectsOfType<game::JarBreakEffect>())
      for (auto* mesh : jar->object()->getComponentsInChildren<engine::MeshRenderer>())
        seen.push_back(mesh);
    ASSERT_GT(seen.size(), 20u);
    const std::vector<Drawn> ui = visible();
    for (auto* mesh : seen) {
      if (!mesh->enabled() || !mesh->object()->activeInHierarchy()) continue;
      const engine::Rect r = screenBox(mesh->bounds());
      const std::string what = mesh->object()->parent()->name() + "/" + mesh->object()->name();
      EXPECT_TRUE(inside(r, screen(), 1)) << what << " leaves the screen: " << str(r);
      for (const Drawn& d : ui) {
        if (d.fullScreen) continue;
        EXPECT_FALSE(overlap(r, d.box)) << what << " " << str(r) << " under " << pathOf(d.object);
      }
    }
  }

  void keepPicture(const std::string& screenName) {
    const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR");
    if (!dir) return;
    auto& gfx = rt().system<engine::RenderSystem>();
    if (!gfx.useOffscreen(GetParam().width, GetParam().height)) return;
    gfx.renderNow();
    EXPECT_TRUE(gfx.writePng(std::string(dir) + "/layout_" + screenName + "_" +
                             std::to_string(GetParam().width) + "x" +
                             std::to_string(GetParam().height) + ".png"));
    gfx.useNull();
  }

  void startRoll() {
    ASSERT_FALSE(units().empty());
    pickUp(units().front());
    for (int i = 0; i < 4 && !engine::findObjectOfType<game::BottleRollController>(); ++i)
      pointAtRollPad();
    releaseHere();
    parkTheBottle();
  }
};

TEST_P(Layout, EveryScreenKeepsItsPartsApartAndOnTheScreen) {
  simulate(2.5f);  // the spawn bursts are over
  expectClearLayout("start");
  expectBoardInSight("start");
  ASSERT_TRUE(click("SettingsButton"));
  frames(1);
  expectClearLayout("settings");
  ASSERT_TRUE(click("CloseButton"));
  frames(1);

  play();
  ASSERT_TRUE(shown("LiftUpMessage"));
  expectClearLayout("board");
  expectBoardInSight("board");

  startRoll();
  frames(2);
  ASSERT_TRUE(shown("Controls"));
  expectClearLayout("run");

  simulate(6.2f);  // the return at 5 s and the camera's way back
  ASSERT_EQ(gm().noOfChances, 1);
  for (const char* name : {"BuyButton", "CoinBonusRow", "SpotsRow", "StrengthRow", "Chance4"})
    ASSERT_TRUE(shown(name)) << name;
  expectClearLayout("between_rolls");
  expectBoardInSight("between_rolls");

  ui().LevelFail();
  simulate(1.5f);  // the panel's entrance is over
  expectClearLayout("failed");
  refs().levelFailPanel->setActive(false);
  refs().levelCompletePanel->setActive(true);
  simulate(1.5f);
  expectClearLayout("complete");
}

// The battle levels' own controls: the fight button, the aim readouts, the cannon's stick and
// fire button, the merge hint.
TEST_P(Layout, BattleScreensKeepTheirPartsApartAndOnTheScreen) {
  for (const char* level : {"levels/04_battle", "levels/06_cannon", "levels/10_drawing"}) {
    SCOPED_TRACE(level);
    restart({{"Level", test::levelIndex(level)}});
    engine::Screen::setSize(GetParam().width, GetParam().height);
    simulate(2.5f);
    const std::string name = std::string(level).substr(7);
    expectClearLayout(name + "_start");
    ASSERT_TRUE(click("PlayButton"));
    frames(2);
    expectClearLayout(name + "_board");
    if (shown("BattleButton")) {
      tapUi("BattleButton");
      frames(2);
      expectClearLayout(name + "_battle");
    }
    // A press held in the middle of the field aims where the level aims.
    engine::Input::injectPointer({GetParam().width * 0.5f, GetParam().height * 0.45f}, true);
    frames(3);
    expectClearLayout(name + "_aim");
    engine::Input::injectPointer({GetParam().width * 0.5f, GetParam().height * 0.45f}, false);
    frames(1);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Layout, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

}  // namespace
