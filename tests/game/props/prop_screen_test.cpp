// The busiest prop level drawn offscreen at phone size during a roll: carried jars, sweeping
// walls, the paddle, the flag and the turrets in view, moved between two moments; and level 9
// with its spinner, bounce pad and turret. With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept
// as props_run.png and props_run_later.png (props9_run.png, props9_run_later.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "game/props/motion_cue.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"
#include "game/props/waypoint_controller.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;

class PropScreen : public test::BoardTest {
 protected:
  virtual const char* level() const { return "levels/15_roll"; }
  void beforeLoad() override {
    store().setInt("Manual", 1);
    store().setInt("Level", test::levelIndex(level()));
    store().setInt("Tile_r2c1", 3);
  }
  void SetUp() override {
    BoardTest::SetUp();
    if (!rt().system<engine::RenderSystem>().useOffscreen(540, 960))
      GTEST_SKIP() << "no offscreen GL here";
    rt().system<engine::RenderSystem>().setDrawOnDemand(true);  // only the frames looked at
  }
  void TearDown() override {
    rt().system<engine::RenderSystem>().useNull();
    BoardTest::TearDown();
  }
  void keep(const char* leaf) {
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      EXPECT_TRUE(rt().system<engine::RenderSystem>().writePng(std::string(dir) + "/" + leaf));
    }
  }
  static Vec3 screen(const Vec3& world) {
    return engine::Camera::main()->worldToScreenPoint(world);
  }
  static bool onScreen(const Vec3& s) {
    return s.z > 0 && s.x > 0 && s.x < 540 && s.y > 0 && s.y < 960;
  }
  // Screen points of every moving prop: movers, objects with a cue, turrets' guns and spinners.
  std::vector<Vec3> props() {
    std::vector<Vec3> out;
    for (auto* t : engine::findObjectsOfType<game::Turret>())
      if (!t->pitch.empty() && t->pitch.front())
        out.push_back(screen(t->pitch.front()->position() - t->pitch.front()->up() * 0.4f));
    for (auto* r : engine::findObjectsOfType<game::Rotator>())
      if (r->getComponent<engine::RigidBody>())
        out.push_back(screen(r->object()->position() + r->object()->right() * 0.6f));
    for (auto* m : engine::findObjectsOfType<game::WaypointController>())
      out.push_back(screen(m->object()->position()));
    for (auto* c : engine::findObjectsOfType<game::MotionCue>())
      if (!c->object()->getComponentInParent<engine::Canvas>())
        out.push_back(screen(c->object()->position()));
    return out;
  }
  // Rolls the unit on Tile_r2c1 and keeps two frames of the run; counts the moving props in view
  // and those that moved on screen between the two.
  void rollAndKeep(const std::string& prefix, int& inView, int& moved) {
    frames(5);
    play();
    const Vec3 spot = engine::findWithTag("Roll")->position();
    pickUp(unitOn("Tile_r2c1"));
    for (float f = 0.1f; f <= 1.01f; f += 0.1f) {
      const Vec3 from = tilePos("Tile_r2c1");
      holdOver(from.x + (spot.x - from.x) * f, from.z + (spot.z - from.z) * f, 1);
    }
    releaseHere();
    simulate(3.2f);  // the camera is on the run
    const std::vector<Vec3> first = props();
    keep((prefix + "_run.png").c_str());
    simulate(0.6f);
    const std::vector<Vec3> later = props();
    keep((prefix + "_run_later.png").c_str());
    ASSERT_EQ(first.size(), later.size());
    inView = 0;
    moved = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      inView += onScreen(first[i]);
      moved += onScreen(first[i]) &&
               glm::distance(Vec3(first[i].x, first[i].y, 0), Vec3(later[i].x, later[i].y, 0)) > 4;
    }
  }
};

TEST_F(PropScreen, MovingPropsAreInViewDuringARollAndMoveOnScreen) {
  int inView = 0, moved = 0;
  rollAndKeep("props", inView, moved);
  // The run view is close: it holds the near half of the track, where the slow bottles are.
  EXPECT_GE(inView, 3);
  EXPECT_GE(moved, 3) << "props move across the screen";
}

class PropScreen9 : public PropScreen {
 protected:
  const char* level() const override { return "levels/14_roll"; }
};

TEST_F(PropScreen9, TheSpinnerAndTheTurretAreInViewAndMoveDuringARoll) {
  int inView = 0, moved = 0;
  rollAndKeep("props9", inView, moved);
  EXPECT_GE(inView, 3);
  EXPECT_GE(moved, 2) << "props move across the screen";
}

}  // namespace
