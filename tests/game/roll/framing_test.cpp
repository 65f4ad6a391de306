// The run framed close: on every roll level, from 1 to 5 s after the drop, the rolling bottle
// stands at least a twelfth of the screen's height, on a 540x960 screen and on a tall phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/render/render.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/support/game_fixture.h"

namespace {

struct ScreenSize {
  int w, h;
};

class RunFraming : public test::BoardTest {
 protected:
  // The bottle's height on screen in pixels: its drawn parts' world boxes projected through the
  // main camera.
  static float bottlePixels(game::BottleRollController& bottle) {
    engine::Bounds box;
    bool any = false;
    for (auto* r : bottle.object()->getComponentsInChildren<engine::MeshRenderer>()) {
      const engine::Bounds b = r->bounds();
      if (!any) box = b;
      box.min = glm::min(box.min, b.min);
      box.max = glm::max(box.max, b.max);
      any = true;
    }
    return any ? screenBox(box).height : 0;
  }

  struct Seen {
    float lo = 1e9f, hi = 0;  // the bottle's height in pixels
    int offScreen = 0;        // frames with the bottle's middle off the screen
  };
  // The bottle of a unit of `kind` dropped on level `index`, the screen `size` big, watched from
  // 1 to 5 s (real time) after its drop, or until play ends sooner.
  Seen watch(int index, ScreenSize size, int kind) {
    restart({{"Manual", 1}, {"Level", index}, {"Tile_r2c1", kind}});
    engine::Screen::setSize(size.w, size.h);
    frames(2);
    play();
    pickUp(unitOn("Tile_r2c1"));
    for (int i = 0; i < 4 && !engine::findObjectOfType<game::BottleRollController>(); ++i)
      pointAtRollPad();
    Seen seen;
    engine::Ref<game::BottleRollController> bottle(
        engine::findObjectOfType<game::BottleRollController>());
    EXPECT_TRUE(bottle) << "no roll on level " << index;
    if (!bottle) return seen;
    releaseHere();
    const float dropped = rt().realTime();
    while (bottle && rt().realTime() - dropped < 5 && gm().gamePlaying) {
      frames(1);
      if (!bottle || rt().realTime() - dropped < 1) continue;
      const engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(bottle->position());
      if (s.z <= 0 || s.x < 0 || s.x > size.w || s.y < 0 || s.y > size.h) ++seen.offScreen;
      const float px = bottlePixels(*bottle);
      seen.lo = std::min(seen.lo, px);
      seen.hi = std::max(seen.hi, px);
    }
    return seen;
  }
};

// A first-kind bottle (the slowest, the one a newcomer rolls) stays in view throughout; the
// top kind is as big on screen while it runs, though on the long tracks it outruns the fixed
// view for a moment before the finish.
TEST_F(RunFraming, BottleIsATwelfthOfTheScreenFromOneToFiveSecondsOnEveryRollLevel) {
  for (ScreenSize size : {ScreenSize{540, 960}, ScreenSize{1170, 2532}}) {
    for (int index : test::rollLevelIndices()) {
      for (int kind : {1, 10}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " level " +
                     std::to_string(index) + " kind " + std::to_string(kind));
        const Seen seen = watch(index, size, kind);
        std::printf(
            "framing %dx%d level %d kind %d: bottle %.0f-%.0f px (%.3f-%.3f of the "
            "height), %d frames off screen\n",
            size.w, size.h, index, kind, seen.lo, seen.hi, seen.lo / size.h, seen.hi / size.h,
            seen.offScreen);
        EXPECT_GE(seen.lo, size.h / 12.f);
        if (kind == 1) {
          EXPECT_EQ(seen.offScreen, 0);
        }
      }
    }
  }
}

}  // namespace
