/*
 * Checks the curves that units fly along, from the bare formula up to the player's aim. Plain
 * tests fit parabolas through points; scene tests then chain them through the child markers of a
 * root tagged ParabolaRoot and fly an object along them until the ObjectMover takes over. The
 * aiming tests inject a pointer, which moves the apex and landing markers, and read back the
 * markers, the texts, the camera's target and the dots. Dots follow the markers one tick later, so
 * tests that look at them run at least two frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "game/battle/parabola_controller.h"
#include "game/battle/parabola_jump.h"
#include "game/core/ui_refs.h"
#include "game/props/small_props.h"
#include "game/roll/camera_follow.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;
using PC = game::ParabolaController;

// Compares axis by axis, so a failure names the axis that is off.
void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// ---- plain geometry

TEST(Parabola2DTest, FitsThreePointsAndFindsTheVertex) {
  // The fitted curve is f(x) = -0.2x² + 2x: f(5) = -5 + 10 = 5, which is also the vertex E. Length
  // here is the distance in x from the first point to the last, not the length of the curve.
  PC::Parabola2D p({0, 0}, {5, 5}, {10, 0});
  EXPECT_NEAR(p.f(0), 0, 1e-4f);
  EXPECT_NEAR(p.f(5), 5, 1e-4f);
  EXPECT_NEAR(p.f(10), 0, 1e-4f);
  EXPECT_NEAR(p.E.x, 5, 1e-4f);
  EXPECT_NEAR(p.E.y, 5, 1e-4f);
  EXPECT_NEAR(p.Length, 10, 1e-4f);
}

TEST(Parabola2DTest, AZeroDeterminantIsFittedAfterTheXShifts) {
  // The middle point's chord position equals the end's, and all three alike: both fit finitely.
  PC::Parabola2D same({0, 0}, {10, 3}, {10, 0});
  EXPECT_TRUE(std::isfinite(same.a) && std::isfinite(same.b) && std::isfinite(same.c));
  // The curve climbs from 0 to 3 within a few hundred-thousandths of x, so a single float step
  // near 10 already moves the result by a tenth or so; hence the tolerance of 1.
  EXPECT_NEAR(same.f(10.00002f), 3, 1.f) << "passes through the shifted middle point";
  EXPECT_NEAR(same.f(0.00001f), 0, 1e-2f);
  PC::Parabola2D all({0, 0}, {0, 0}, {0, 0});
  EXPECT_TRUE(std::isfinite(all.a) && std::isfinite(all.b));
  EXPECT_NEAR(all.f(1), 0, 1e-4f);
}

TEST(Parabola3DTest, RunsFromAThroughBToCWithoutClamping) {
  const Vec3 A{0, 0, 0}, B{0, 4, 6}, C{0, 0, 10};
  PC::Parabola3D arc(A, B, C);
  EXPECT_FALSE(arc.tooClose);
  // Length is that of the two straight legs, sqrt(52) + sqrt(32) = 12.87, not that of the curve.
  // Positions are asked for on this scale, and the fraction of Length becomes the fraction of the
  // way from A to C.
  EXPECT_NEAR(arc.Length, glm::distance(A, B) + glm::distance(B, C), 1e-4f);
  expectNear(arc.GetPositionAtLength(0), A);
  expectNear(arc.GetPositionAtLength(arc.Length), C);
  // The chord position of B (0.6 of the way) is B itself.
  expectNear(arc.GetPositionAtLength(0.6f * arc.Length), B);
  // Past the end the arc goes on, below C.
  const Vec3 past = arc.GetPositionAtLength(1.1f * arc.Length);
  // Seen from the side the arc is y = z(10 - z) / 6. At 1.1 of the length z is 11, so y = -11 / 6,
  // about -1.83.
  EXPECT_GT(past.z, 10.f);
  EXPECT_LT(past.y, 0.f);
}

TEST(Parabola3DTest, CollinearMarkersGiveTheStraightSegment) {
  // The middle marker lies on the line from the first to the last, so there is no bulge: a quarter
  // of the length gives a quarter of both height and depth.
  PC::Parabola3D arc({0, 0, 0}, {0, 1, 5}, {0, 2, 10});
  expectNear(arc.GetPositionAtLength(0.5f * arc.Length), {0, 1, 5});
  expectNear(arc.GetPositionAtLength(0.25f * arc.Length), {0, 0.5f, 2.5f});
}

TEST(Parabola3DTest, ANearVerticalArcMovesAlongItsChordAndEndsOnC) {
  // Start and end are only 0.05 apart on the ground, too little to fit a curve over. The middle
  // marker's height of 5 then has no effect: halfway the object is at height 1, half of the end's
  // 2.
  PC::Parabola3D arc({0, 0, 0}, {0.05f, 5, 0}, {0, 2, 0.05f});
  EXPECT_TRUE(arc.tooClose);
  expectNear(arc.GetPositionAtLength(arc.Length), {0, 2, 0.05f});
  expectNear(arc.GetPositionAtLength(0.5f * arc.Length), {0, 1, 0.025f});
}

TEST(ParabolaStaticsTest, DistanceAndClosestPointOfARay) {
  const engine::Ray ray{{0, 0, 0}, {0, 0, 1}};
  // The nearest point on the ray is (0, 0, 7), which leaves an offset of 3 and 4, so the distance
  // is 5.
  EXPECT_NEAR(PC::DistanceToLine(ray, {3, 4, 7}), 5, 1e-4f);
  expectNear(PC::ClosestPointInLine(ray, {3, 4, 7}), {0, 0, 7});
}

// ---- chains and flights in a scene

class ParabolaSceneTest : public test::EngineTest {
 protected:
  // A root tagged "ParabolaRoot" with markers named and placed as given.
  std::string root(const std::vector<std::pair<std::string, Vec3>>& markers) {
    std::string kids;
    // Markers are written in the order given; the flight sorts them by name later, so this order
    // does not decide the path.
    for (const auto& [name, p] : markers)
      kids += std::string(kids.empty() ? "" : ",") + R"({"name": ")" + name +
              R"(", "position": [)" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
              std::to_string(p.z) + "]}";
    return R"({"name": "Root", "tag": "ParabolaRoot", "children": [)" + kids + "]}";
  }
  // Both fields and more are spliced in after existing JSON, so they must be empty or begin with a
  // comma. One frame runs before the controller is returned, so the tests see it after it has met
  // the root.
  game::ParabolaController* flyer(const std::string& fields, const std::string& rootJson,
                                  const std::string& more = "") {
    const std::string json = R"({"objects": [)" + rootJson + R"(,
      {"name": "Flyer", "components": [{"type": "ParabolaController")" +
                             fields + R"(}, {"type": "ObjectMover"}]})" + more + "]}";
    EXPECT_TRUE(load(json));
    frames(1);
    return object("Flyer")->getComponent<PC>();
  }
};

TEST_F(ParabolaSceneTest, ChainsOfThreeAndFiveMarkersAndTheEvenCountError) {
  ASSERT_TRUE(load(R"({"objects": [)" +
                   root({{"a", {0, 0, 0}}, {"b", {0, 2, 2}}, {"c", {0, 0, 4}}}) + "]}"));
  PC::ParabolaFly three(object("Root"));
  // The argument is the speed, from which the part durations are worked out. Three markers make
  // one arc, and every further arc adds two, because neighbours share a marker.
  three.RefreshTransforms(1);
  EXPECT_EQ(three.arcCount(), 1);
  // The next root has the same name, so this one has to be gone before object("Root") is asked
  // again.
  engine::destroy(object("Root"));
  frames(1);

  ASSERT_TRUE(load(R"({"objects": [)" +
                   root({{"a", {0, 0, 0}},
                         {"b", {0, 2, 2}},
                         {"c", {0, 0, 4}},
                         {"d", {0, 2, 6}},
                         {"e", {0, 0, 8}}}) +
                   "]}"));
  PC::ParabolaFly five(object("Root"));
  five.RefreshTransforms(1);
  ASSERT_EQ(five.arcCount(), 2);
  // Marker c is both the end of the first arc and the start of the second, so the path has no gap.
  expectNear(five.parabolas[0].C, {0, 0, 4});
  expectNear(five.parabolas[1].A, {0, 0, 4});
  EXPECT_NEAR(five.completeDuration, five.partDuration[0] + five.partDuration[1], 1e-5f);
  // The second arc begins when the first one's time is used up.
  int k = -1;
  float tau = 0;
  // Returns the index of the arc and the time already spent in it: 0.1 s past the first duration
  // is arc 1 at 0.1 s.
  five.GetParabolaIndexAtTime(five.partDuration[0] + 0.1f, k, tau);
  EXPECT_EQ(k, 1);
  EXPECT_NEAR(tau, 0.1f, 1e-5f);
  engine::destroy(object("Root"));
  frames(1);

  ASSERT_TRUE(load(R"({"objects": [)" +
                   root({{"a", {0, 0, 0}}, {"b", {0, 2, 2}}, {"c", {0, 0, 4}}, {"d", {0, 0, 5}}}) +
                   "]}"));
  // The constructor itself throws. A plain try block is used so that the message can be compared
  // as well as the type.
  try {
    PC::ParabolaFly four(object("Root"));
    FAIL() << "an even count must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ParabolaRoot needs odd number of points");
  }
}

TEST_F(ParabolaSceneTest, MarkersAreOrderedByNameAsText) {
  ASSERT_TRUE(load(R"({"objects": [)" +
                   root({{"2", {0, 0, 2}}, {"10", {0, 0, 10}}, {"3", {0, 0, 3}}}) + "]}"));
  PC::ParabolaFly fly(object("Root"));
  ASSERT_EQ(fly.Points.size(), 3u);
  // Text order compares the first characters, and '1' comes before '2', so "10" leads. A path with
  // ten or more numbered markers needs names padded with zeros to be flown in numeric order.
  EXPECT_EQ(fly.Points[0]->name(), "10");
  EXPECT_EQ(fly.Points[1]->name(), "2");
  EXPECT_EQ(fly.Points[2]->name(), "3");
}

TEST_F(ParabolaSceneTest, AnEvenRootLeavesTheControllerIdleWithTheErrorLogged) {
  auto* c = flyer(R"(, "ready": true)",
                  root({{"a", {0, 0, 0}}, {"b", {0, 1, 1}}, {"c", {0, 0, 2}}, {"d", {0, 0, 3}}}));
  EXPECT_TRUE(loggedError("ParabolaRoot needs odd number of points"));
  // Inside the controller the error is logged instead of passed on, and no flight object is left
  // behind.
  EXPECT_FALSE(c->parabolaFly);
  frames(3);
  EXPECT_TRUE(c->enabled());
  // A flight that could not be built must not count as finished: the controller stays enabled and
  // the mover is not started.
  EXPECT_FALSE(object("Flyer")->getComponent<game::ObjectMover>()->startMovement);
}

TEST_F(ParabolaSceneTest, AFlightEndsPastTheLastMarkerAndHandsOverToTheMover) {
  // Speed 0 times the flight as if it were 1: the duration equals the path length.
  auto* c = flyer(R"(, "Speed": 0)", root({{"a", {0, 0, 0}}, {"b", {0, 3, 3}}, {"c", {0, 0, 6}}}));
  ASSERT_TRUE(c->parabolaFly);
  // Two legs of sqrt(18) give about 8.49, so the flight should take about 8.49 s.
  const float length = c->parabolaFly->parabolas[0].Length;
  EXPECT_NEAR(c->GetDuration(), length, 1e-4f);
  auto* mover = object("Flyer")->getComponent<game::ObjectMover>();
  int ticks = 0;
  // The limit keeps a flight that does not end from hanging the test.
  while (c->enabled() && ticks < 2000) {
    frames(1);
    ++ticks;
  }
  EXPECT_TRUE(mover->startMovement);
  EXPECT_FALSE(c->enabled());
  // The few frames of slack cover the frame already run by flyer and the tick that passes the end.
  EXPECT_NEAR(ticks * frameTime, length, 3 * frameTime);
  const Vec3 end = object("Flyer")->position();
  EXPECT_GT(end.z, 6.f) << "the last tick continues the arc past the marker, unsnapped";
  EXPECT_LT(end.y, 0.f);
}

TEST_F(ParabolaSceneTest, StopFollowHandsOverOnTheNextTickWhereTheObjectStands) {
  auto* c = flyer(R"(, "Speed": 2)", root({{"a", {0, 0, 0}}, {"b", {0, 3, 3}}, {"c", {0, 0, 6}}}));
  frames(20);
  const Vec3 at = object("Flyer")->position();
  c->StopFollow();
  frames(1);
  EXPECT_FALSE(c->enabled());
  EXPECT_TRUE(object("Flyer")->getComponent<game::ObjectMover>()->startMovement);
  // The tick that hands over must not move the object any more, hence the tight tolerance.
  expectNear(object("Flyer")->position(), at, 1e-5f);
}

TEST_F(ParabolaSceneTest, WithTwoTanksTheFlyerKeepsItsOwnX) {
  // The markers lie at x 3 while the flyer starts at x 0, so the final x tells whether the path's
  // x was followed.
  const std::string markers = root({{"a", {3, 0, 0}}, {"b", {3, 3, 3}}, {"c", {3, 0, 6}}});
  struct Case {
    std::string tanks;
    float expectedX;
  };
  for (const Case& c :
       {Case{R"(, {"name": "T1", "tag": "Tank"}, {"name": "T2", "tag": "Tank"})", 0},
        Case{R"(, {"name": "T1", "tag": "Tank"})", 3}}) {
    SCOPED_TRACE(c.tanks);
    flyer(R"(, "Speed": 5)", markers, c.tanks);
    frames(30);
    EXPECT_NEAR(object("Flyer")->position().x, c.expectedX, 1e-4f);
    // Clears the scene between the cases; a leftover Tank would change the count that the next
    // case depends on.
    for (auto* r : std::vector<engine::SceneObject*>(scene().roots())) engine::destroy(r);
    frames(1);
  }
}

TEST_F(ParabolaSceneTest, WithoutARootTheControllerStaysIdle) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Flyer", "components": [
    {"type": "ParabolaController", "ready": true}, {"type": "ObjectMover"}]}]})"));
  frames(3);
  auto* c = object("Flyer")->getComponent<PC>();
  EXPECT_TRUE(c->enabled());
  // With no root to follow there is no path, and so there are no dots to draw.
  EXPECT_TRUE(c->objectList.empty());
}

// ---- aiming

class AimTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // On this size a pointer pixel equals an aim unit, so the tests can work with raw pixels:
    // reach is x / 35 and height is y / 50.
    engine::Screen::setSize(1080, 1920);
    // The launcher's pathPrefab names this template, so it is defined before the scene is loaded.
    ASSERT_TRUE(engine::SceneLoader::defineTemplate(
        "test/dot",
        R"({"name": "Dot", "components": [{"type": "MeshRenderer", "mesh": "sphere"}]})"));
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Refs", "components": [{"type": "UIRefs", "angleText": "angle",
           "powerText": "power"}]},
        {"name": "AimPanel", "id": "panel", "active": false, "children": [
          {"name": "Angle", "id": "angle", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
          {"name": "Power", "id": "power", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]},
      {"name": "View", "id": "view", "position": [4, 6, -8]},
      {"name": "Camera", "components": [{"type": "CamFollow", "target": "view", "avoidTarget": true}]},
      {"name": "Enemy", "tag": "EnemyPlace", "position": [0, 0, 13]},
      {"name": "Path", "id": "path", "tag": "ParabolaRoot", "children": [
        {"name": "0", "position": [0, 0, 0], "components": [{"type": "MeshRenderer"}]},
        {"name": "1", "position": [0, 3, 5], "components": [{"type": "MeshRenderer"}]},
        {"name": "2", "position": [0, 0, 10], "components": [{"type": "MeshRenderer"}]}]},
      {"name": "Launcher", "components": [
        {"type": "ParabolaController", "Autostart": false, "Animation": false, "ready": true,
         "pathPrefab": "test/dot"},
        {"type": "ObjectMover"},
        {"type": "ParabolaJump", "parabolaPath": "path", "colorToAssign": [1, 0, 0, 0.6]}]}]})"));
    frames(1);
    jump = object("Launcher")->getComponent<game::ParabolaJump>();
    controller = object("Launcher")->getComponent<PC>();
  }
  // Marker "0" is the start, "1" the apex and "2" the landing point.
  engine::SceneObject* marker(const char* n) { return object("Path")->find(n); }
  std::string text(const char* n) {
    auto* o = scene().findFirst([&](auto* x) { return x->name() == n; }, true);
    return o->getComponent<engine::Text>()->text;
  }
  bool panelShown() {
    return scene().findFirst([](auto* x) { return x->name() == "AimPanel"; }, true)->activeSelf();
  }
  // The pointer stays pressed when this returns; a test that wants the shot has to inject the
  // release itself.
  void hold(engine::Vec2 px, int n = 1) {
    engine::Input::injectPointer(px, true);
    frames(n);
  }
  game::ParabolaJump* jump = nullptr;
  PC* controller = nullptr;
};

TEST_F(AimTest, ThePointerSetsHeightAndReachWithinTheirLimits) {
  struct Case {
    engine::Vec2 px;
    float height, reach;
  };
  // Pointer (420, 200) gives reach 420 / 35 = 12 and height 200 / 50 = 4. The corner gives 0 for
  // both and is raised to 10 and 1, while (1000, 900) gives 28.6 and 18 and is cut to 20 and 10.
  for (const Case& c : {Case{{0, 0}, 1, 10}, Case{{1000, 900}, 10, 20}, Case{{420, 200}, 4, 12}}) {
    hold(c.px);
    // The apex sits halfway to the landing point, so its z is half the reach.
    expectNear(marker("1")->position(), {0, c.height, c.reach * 0.5f});
    expectNear(marker("2")->position(), {0, 0, c.reach});
  }
  EXPECT_TRUE(panelShown());
}

// The aim reads the pointer as if on a 1080 x 1920 screen, each axis on its own: the same part
// of any screen gives the same shot, and every screen reaches the whole range.
TEST_F(AimTest, EveryScreenReachesTheWholeRangeAndMapsItsPartsAlike) {
  struct Case {
    int w, h;
  };
  for (const Case& s : {Case{540, 960}, Case{1170, 2532}, Case{1080, 1920}, Case{2532, 1170}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    engine::Screen::setSize(s.w, s.h);
    const float w = float(s.w), h = float(s.h);
    hold({0, 0});
    expectNear(marker("2")->position(), {0, 0, 10});
    expectNear(marker("1")->position(), {0, 1, 5});
    // The last pixel of the screen, far beyond both upper limits once it is scaled.
    hold({w - 1, h - 1});
    expectNear(marker("2")->position(), {0, 0, 20});
    expectNear(marker("1")->position(), {0, 10, 10});
    // Screen fractions as 1080 x 1920 reads them: x 0.45 of the width is 486 px there (reach
    // 486 / 35), y 0.1 of the height 192 px (height 192 / 50).
    hold({0.45f * w, 0.1f * h});
    expectNear(marker("2")->position(), {0, 0, 486.f / 35}, 1e-3f);
    // On 540 x 960 this pointer is at (243, 96), on 2532 x 1170 at (1139.4, 117); both read as
    // (486, 192).
    expectNear(marker("1")->position(), {0, 192.f / 50, 243.f / 35}, 1e-3f);
  }
}

TEST_F(AimTest, PowerReadoutsFromTheLandingDistanceToTheTarget) {
  struct Case {
    float enemyZ;
    std::string text;
  };
  // Reach 10 (pointer at the corner): the landing marker at z 10.
  for (const Case& c : {Case{10, "Power 100%"}, Case{13, "Power 90%"}, Case{55, "Power -50%"}}) {
    object("Enemy")->setPosition({0, 0, c.enemyZ});
    jump->enemyPlace = object("Enemy");
    hold({0, 0});
    EXPECT_EQ(text("Power"), c.text);
  }
}

TEST_F(AimTest, AngleReadoutIsTheRiseOfTheApexAndReads180WhenItSitsOnTheStart) {
  hold({350, 250});  // reach 10, height 5: apex 5 up and 5 ahead
  EXPECT_EQ(text("Angle"), "Angle 45");
  // Start and apex at the same place.
  marker("0")->setPosition({0, 5, 5});
  hold({350, 250});
  EXPECT_EQ(text("Angle"), "Angle 180");
}

TEST_F(AimTest, TheCameraTargetIsPushedBackAsTheReachGrows) {
  hold({0, 0});  // reach 10: k = 1.25
  expectNear(object("View")->position(), {2 + 2.5f, 5 + 1.25f, -8});
  hold({1000, 900});  // reach 20: k = 2.5
  // Here k is reach / 8, and the target is placed at (2 + 2k, 5 + k, -8). It is worked out from
  // that fixed base each time, so the second hold does not add to the first, nor to the view's
  // starting place.
  expectNear(object("View")->position(), {2 + 5, 5 + 2.5f, -8});
}

TEST_F(AimTest, DotsAreRebuiltInTheTickAfterTheMarkersMoveAndOnlyTwoToSixShow) {
  ASSERT_EQ(controller->objectList.size(), 30u);
  // A copy of the handles, kept so that the test can see them turn empty once their dots are
  // destroyed.
  auto firstDots = controller->objectList;
  hold({700, 500});  // the markers move in this tick
  hold({700, 500});  // and the dots follow in the next
  ASSERT_EQ(controller->objectList.size(), 30u);
  EXPECT_FALSE(firstDots[0]) << "the old dots were destroyed";
  // The last dot sits on the landing marker, which shows that the rebuilt row follows the new
  // path.
  expectNear(controller->objectList.back()->position(), marker("2")->position(), 1e-3f);
  for (size_t i = 0; i < 30; ++i) {
    const float a =
        controller->objectList[i]->getComponent<engine::MeshRenderer>()->material().color.a;
    // The other dots still exist but have alpha 0. Index 1 to 5 means the second to the sixth dot.
    EXPECT_EQ(a > 0, i >= 1 && i <= 5) << "dot " << i + 1;
  }
  // Holding still rebuilds nothing.
  auto kept = controller->objectList;
  hold({700, 500}, 3);
  // The same handles must come back: an equal number of new dots would not pass.
  EXPECT_EQ(controller->objectList, kept);
}

TEST_F(AimTest, ReleaseHidesThePanelAndKeepsOnlyTheLastTrailTinted) {
  // There is no trail before the first shot, so an empty handle counts as 0.
  auto trailCount = [&] { return jump->tempObject ? jump->tempObject->children().size() : 0u; };
  for (int shot = 0; shot < 3; ++shot) {
    // Each shot moves 40 px on, about 1.1 units of reach, so the markers move and the dots are
    // rebuilt every time.
    hold({420 + 40.f * shot, 400}, 3);
    engine::Input::injectPointer({420 + 40.f * shot, 400}, false);
    frames(2);
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(controller->objectList.empty()) << "the dots are cleared at the release";
    // The controller's list is empty by now, yet 30 dots hang under tempObject: the shot's row
    // lives on there as its trail.
    EXPECT_EQ(trailCount(), 30u) << "shot " << shot;
  }
  EXPECT_TRUE(jump->tempObject->activeInHierarchy()) << "the last trail stays visible";
  auto* r = jump->tempObject->children().front()->getComponent<engine::MeshRenderer>();
  EXPECT_EQ(r->material().color, (engine::Color{1, 0, 0, 0.6f}));
  size_t dots = 0;
  // Inactive objects are counted too, so an old trail that was merely hidden would push the number
  // above 30.
  scene().forEachObject([&](engine::SceneObject* o) { dots += o->name() == "Dot"; }, true);
  EXPECT_EQ(dots, 30u) << "older trails are freed";
}

TEST_F(AimTest, ManyShotsKeepTheNumberOfObjectsFlat) {
  auto count = [&] {
    size_t n = 0;
    scene().forEachObject([&](engine::SceneObject*) { ++n; }, true);
    return n;
  };
  auto shots = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // Two frames per hold: one moves the markers, the next rebuilds the dots. The nine pointer
      // places repeat, so the aim keeps changing from shot to shot.
      hold({400 + 10.f * float(i % 9), 300}, 2);
      engine::Input::injectPointer({400, 300}, false);
      frames(2);
    }
  };
  shots(30);
  // The baseline is taken after 30 shots, so what the first ones leave behind, such as the last
  // trail, is already in it.
  const size_t after30 = count();
  shots(270);
  // A single object left over per shot would show up here as 270 more.
  EXPECT_EQ(count(), after30);
}

}  // namespace
