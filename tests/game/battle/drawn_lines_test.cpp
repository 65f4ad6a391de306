/*
 * Checks drawing with the pointer: the box computed for a straight segment, the segments a stroke
 * leaves in the world, and the free-hand shape that turns into a falling solid. The box arithmetic
 * is tested as a plain function; the rest runs in a small scene, where world points are projected
 * to the screen and injected as pointer states, one frame each. A stroke is a press, optional
 * drags and a release, in that order, and the collider or solid exists only after the release. The
 * free-hand fixture reuses the scene but swaps the segment drawer for a pad.
 */
#include "game/battle/drawn_lines.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;

// The default tolerance suits plain arithmetic. Points that went through the screen and back are
// compared with 1e-2 or 2e-2 instead.
void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// From (0,0) to (2,2) the length is sqrt(8) = 2.8284, the middle (1,1) and the angle 45. Swapping
// the ends must give the same box, so the reversed segment is also 45, not -135, and a vertical
// one is 90 both ways.
TEST(SegmentBoxTest, IsAsLongAsTheSegmentAtItsMiddleTurnedByItsSlope) {
  struct Case {
    Vec3 a, b, size, center;
    float angle;
  } cases[] = {
      {{0, 0, 0}, {4, 0, 0}, {4, 0.1f, 1}, {2, 0, 0}, 0},
      {{0, 0, 0}, {2, 2, 0}, {2.8284f, 0.1f, 1}, {1, 1, 0}, 45},
      {{2, 2, 0}, {0, 0, 0}, {2.8284f, 0.1f, 1}, {1, 1, 0}, 45},
      {{0, 2, 0}, {2, 0, 0}, {2.8284f, 0.1f, 1}, {1, 1, 0}, -45},
      {{1, 0, 0}, {1, 3, 0}, {3, 0.1f, 1}, {1, 1.5f, 0}, 90},
      {{1, 3, 0}, {1, 0, 0}, {3, 0.1f, 1}, {1, 1.5f, 0}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
    const game::SegmentBox box = game::segmentBox(c.a, c.b, 0.1f);
    expectNear(box.size, c.size);
    expectNear(box.center, c.center);
    EXPECT_NEAR(box.angle, c.angle, 1e-3f);
  }
}

class DrawTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set before the scene loads, so that the projection has the same screen size in each run.
    engine::Screen::setSize(540, 960);
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Camera", "tag": "MainCamera", "position": [0, 2, -12],
       "components": [{"type": "Camera"}]},
      {"name": "Ground", "position": [0, -0.5, 0], "components": [
        {"type": "BoxCollider", "size": [40, 1, 40]}]},
      {"name": "Drawing", "components": [{"type": "DrawPhysicsLine"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Button", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0],
           "pivot": [0, 0], "sizeDelta": [80, 80]},
          {"type": "Image", "raycastTarget": true}, {"type": "Button"}]}]}]})"));
    frames(1);
    drawing = object("Drawing")->getComponent<game::DrawPhysicsLine>();
  }
  // Drops the depth, as a pointer has only x and y. The strokes here are therefore given at z 0,
  // where the drawn points are expected to come out.
  engine::Vec2 screenOf(const Vec3& world) {
    const Vec3 s = engine::Camera::main()->worldToScreenPoint(world);
    return {s.x, s.y};
  }
  // Each call lasts one frame, so a second call with the button down is a drag and a call with it
  // up is the release.
  void pointer(const Vec3& world, bool down) {
    engine::Input::injectPointer(screenOf(world), down);
    frames(1);
  }
  game::DrawPhysicsLine* drawing = nullptr;
};

// No frame with the button down ever sees the second point, so the far end has to be taken from
// the release itself. Until then both ends lie on the press.
TEST_F(DrawTest, AReleaseTheTickAfterThePressFixesTheSegmentWithItsCollider) {
  pointer({0, 0, 0}, true);
  engine::SceneObject* line = object("Line");
  ASSERT_NE(line, nullptr);
  auto* lr = line->getComponent<engine::LineRenderer>();
  EXPECT_EQ(lr->positionCount(), 2);
  EXPECT_FLOAT_EQ(lr->startWidth, 0.1f);
  EXPECT_EQ(lr->startColor, (engine::Color{0, 0, 0, 1}));
  expectNear(lr->getPosition(0), {0, 0, 0}, 1e-2f);
  expectNear(lr->getPosition(1), {0, 0, 0}, 1e-2f);

  pointer({2, 2, 0}, false);
  EXPECT_FALSE(drawing->line);
  engine::SceneObject* collider = line->find("Collider");
  ASSERT_NE(collider, nullptr);
  auto* box = collider->getComponent<engine::BoxCollider>();
  ASSERT_NE(box, nullptr);
  expectNear(box->size(), {2.8284f, 0.1f, 1}, 2e-2f);
  expectNear(collider->position(), {1, 1, 0}, 1e-2f);
  EXPECT_NEAR(collider->eulerAngles().z, 45, 0.5f);
  expectNear(lr->getPosition(1), {2, 2, 0}, 1e-2f);
}

TEST_F(DrawTest, TheFarEndFollowsTheDragAndEachStrokeLeavesOneSegment) {
  pointer({-3, 1, 0}, true);
  pointer({0, 1, 0}, true);
  auto* lr = object("Line")->getComponent<engine::LineRenderer>();
  expectNear(lr->getPosition(1), {0, 1, 0}, 1e-2f);
  pointer({3, 1, 0}, false);
  pointer({-3, 4, 0}, true);
  pointer({-3, 6, 0}, false);
  EXPECT_EQ(drawing->segmentCount(), 2);
  std::vector<engine::SceneObject*> lines;
  // Looks among the scene's roots only, so a segment hung under another object would be missing
  // from the count.
  for (engine::SceneObject* o : scene().roots())
    if (o->name() == "Line") lines.push_back(o);
  ASSERT_EQ(lines.size(), 2u) << "each segment in the world, with no parent";
  for (engine::SceneObject* l : lines)
    EXPECT_EQ(l->children().size(), 1u) << "one collider per segment";
  // The second stroke is the vertical one; this relies on roots() listing objects in the order
  // they were made.
  EXPECT_NEAR(lines[1]->find("Collider")->eulerAngles().z, 90, 0.5f);
}

// The holder's quarter turn and doubled scale would turn and stretch any segment that inherited
// them, so the line must be a root and its box is probed by rays in world space.
TEST_F(DrawTest, UnderATurnedAndScaledHolderTheColliderLiesAlongTheDrawnLine) {
  engine::SceneObject* holder = object("Drawing");
  holder->setEulerAngles({0, 90, 0});
  holder->setLocalScale({2, 2, 2});
  pointer({-1, 1, 0}, true);
  pointer({3, 1, 0}, false);
  frames(1);
  engine::SceneObject* line = object("Line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->parent(), nullptr);
  // Straight down onto the line at both ends and the middle: the box is there, 0.1 thick.
  for (float x : {-0.9f, 1.f, 2.9f}) {
    SCOPED_TRACE(x);
    engine::RaycastHit hit;
    // The ray starts at y 3 and ends at 0.5, above the ground's top at 0, so it cannot mistake the
    // ground for the segment. The box is 0.1 thick around y 1, which puts its top at 1.05.
    ASSERT_TRUE(engine::raycast({x, 3, 0}, {0, -1, 0}, 2.5f, hit));
    EXPECT_EQ(hit.object.get(), line->find("Collider"));
    EXPECT_NEAR(hit.point.y, 1.05f, 0.01f);
  }
  // And no further than its ends.
  engine::RaycastHit hit;
  // The line ends at x 3, so 3.2 misses it; the next ray passes at z 0.7, beyond the half depth of
  // 0.5.
  EXPECT_FALSE(engine::raycast({3.2f, 3, 0}, {0, -1, 0}, 2.5f, hit));
  EXPECT_FALSE(engine::raycast({1, 3, 0.7f}, {0, -1, 0}, 2.5f, hit)) << "one unit deep";
}

TEST_F(DrawTest, ATapMakesNoColliderAndAPressOnTheUiDrawsNothing) {
  pointer({1, 1, 0}, true);
  pointer({1, 1, 0}, false);
  ASSERT_NE(object("Line"), nullptr);
  EXPECT_EQ(object("Line")->find("Collider"), nullptr);
  EXPECT_EQ(drawing->segmentCount(), 0);

  // A tap leaves its line object behind. It has to go first, or the last check would find it and
  // not tell what the press on the button did.
  engine::destroy(object("Line"));
  frames(1);
  engine::Input::injectPointer({40, 40}, true);
  frames(2);
  engine::Input::injectPointer({40, 40}, false);
  frames(1);
  EXPECT_EQ(object("Line"), nullptr);
}

// The slope is at y 2 under the ball. A ball that met only the flat ground would stay near x 0, so
// ending beyond 1 shows the deflection.
TEST_F(DrawTest, AShotBouncesOffADrawnSegment) {
  // A slope falling to the right under a dropped ball sends it off to the right.
  pointer({-2, 3, 0}, true);
  pointer({2, 1, 0}, false);
  engine::SceneObject* ball = scene().createObject("Ball");
  ball->setPosition({0, 5, 0});
  ball->addComponent<engine::SphereCollider>()->setRadius(0.2f);
  ball->addComponent<engine::RigidBody>();
  simulate(1.5f);
  EXPECT_GT(ball->position().x, 1.f);
}

// ---- free-hand drawing

class FreeHandTest : public DrawTest {
 protected:
  // The segment drawer is removed so that strokes reach the pad alone. Loading adds to the scene,
  // so the camera and ground stay. The pad's trigger covers x -3 to 3 and y 1 to 5, and a stroke
  // must start on it.
  void SetUp() override {
    DrawTest::SetUp();
    engine::destroy(object("Drawing"));
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Pad", "id": "pad", "position": [0, 3, 0], "components": [
        {"type": "BoxCollider", "size": [6, 4, 0.2], "isTrigger": true},
        {"type": "LineRenderer", "startWidth": 0.2, "endWidth": 0.2},
        {"type": "LineRendererDraw", "lineRenderer": "pad"}]}]})"));
    frames(1);
    pad = object("Pad");
    draw = pad->getComponent<game::LineRendererDraw>();
  }
  // Releases where the last drag ended, so the release brings no new position. The list must not
  // be empty.
  void stroke(const std::vector<Vec3>& points) {
    pointer(points.front(), true);
    for (size_t i = 1; i < points.size(); ++i) pointer(points[i], true);
    pointer(points.back(), false);
  }
  engine::SceneObject* pad = nullptr;
  game::LineRendererDraw* draw = nullptr;
};

TEST_F(FreeHandTest, ADrawnShapeBecomesASolidThatFallsAndCollides) {
  const std::vector<Vec3> shape{{-2, 2, 0}, {-1, 4, 0}, {0, 2.5f, 0}, {1, 4, 0}, {2, 2, 0}};
  // Sent point by point instead of through stroke(), because the points have to be read before the
  // release that completes the shape.
  for (size_t i = 0; i < shape.size(); ++i) pointer(shape[i], true);
  ASSERT_GE(draw->positionList.size(), 4u);
  for (const Vec3& p : draw->positionList) EXPECT_NEAR(p.z, 0, 1e-2f) << "at the pad's depth";
  pointer(shape.back(), false);
  ASSERT_NE(pad->getComponent<engine::RigidBody>(), nullptr);
  ASSERT_NE(pad->getComponent<engine::MeshCollider>(), nullptr);
  ASSERT_NE(pad->getComponent<engine::MeshRenderer>(), nullptr);
  EXPECT_GT(pad->getComponent<engine::MeshRenderer>()->mesh()->vertices.size(), 8u);
  simulate(3.f);
  // On the ground (top at y 0), not through it: the lowest drawn point was 1 below the pad.
  EXPECT_LT(pad->position().y, 2.5f);
  // With its lowest point 1 below the pad's origin, a shape resting upright has the origin near y
  // 1. Below 0.5 it would have sunk into the ground; above 2.5 it would hardly have fallen from 3.
  EXPECT_GT(pad->position().y, 0.5f);
  EXPECT_LT(glm::length(pad->getComponent<engine::RigidBody>()->velocity()), 0.2f);
}

TEST_F(FreeHandTest, AStrokeStartedOnTheFallenShapeDrawsAWallAndLeavesTheShapeAlone) {
  // Brings back a segment drawer, which SetUp removed, so both kinds of drawing compete for the
  // same strokes.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Walls", "components": [
    {"type": "DrawPhysicsLine"}]}]})"));
  frames(1);
  stroke({{-2, 3, 0}, {0, 4, 0}, {2, 3, 0}});
  ASSERT_EQ(object("Line"), nullptr) << "the first stroke is the shape's alone";
  EXPECT_TRUE(draw->positionList.empty());
  auto* body = pad->getComponent<engine::RigidBody>();
  ASSERT_NE(body, nullptr);
  body->setKinematic(true);  // keep it under the pointer
  frames(1);
  // Taken after the body is frozen, so any later difference comes from the second stroke and not
  // from falling.
  const Vec3 place = pad->position();
  const engine::Quat turn = pad->rotation();
  const auto mesh = pad->getComponent<engine::MeshRenderer>()->mesh();
  const size_t hull = pad->getComponent<engine::MeshCollider>()->convexVertices().size();

  // The press at (-1, 3.5) is on the shape itself: its first edge runs from (-2, 3) to (0, 4).
  stroke({{-1, 3.5f, 0}, {0, 3.5f, 0}, {1, 3.5f, 0}});
  EXPECT_TRUE(draw->positionList.empty());
  expectNear(pad->position(), place);
  EXPECT_NEAR(glm::dot(pad->rotation(), turn), 1.f, 1e-5f);
  // Compares the mesh object, not its contents, so even an identical rebuild would fail.
  EXPECT_EQ(pad->getComponent<engine::MeshRenderer>()->mesh(), mesh);
  EXPECT_EQ(pad->getComponent<engine::MeshCollider>()->convexVertices().size(), hull);
  EXPECT_EQ(pad->getComponents<engine::MeshCollider>().size(), 1u);
  EXPECT_EQ(pad->getComponents<engine::RigidBody>().size(), 1u);
  // The stroke went to the segment drawer: a wall from its press to its release.
  EXPECT_EQ(object("Walls")->getComponent<game::DrawPhysicsLine>()->segmentCount(), 1);
  ASSERT_NE(object("Line"), nullptr);
  ASSERT_NE(object("Line")->find("Collider"), nullptr);
  expectNear(object("Line")->find("Collider")->position(), {0, 3.5f, 0}, 2e-2f);
}

// Mesh vertices are local to the pad, so the stroke must be baked through the inverse of its turn;
// otherwise the shape would appear rotated by 90 degrees.
TEST_F(FreeHandTest, ATurnedSurfaceDropsTheShapeWhereItWasDrawn) {
  pad->setEulerAngles({0, 0, 90});
  const std::vector<Vec3> drawn{{-1.5f, 2, 0}, {0, 4, 0}, {1.5f, 2, 0}};
  stroke(drawn);
  const auto mesh = pad->getComponent<engine::MeshRenderer>()->mesh();
  ASSERT_TRUE(mesh);
  // Every baked vertex, drawn through the object's turn, lies on the stroke (within its width).
  for (const Vec3& v : mesh->vertices) {
    const Vec3 w = pad->transformPoint(v);
    float nearest = 1e9f;
    for (size_t i = 1; i < drawn.size(); ++i) {
      const Vec3 a = drawn[i - 1], ab = drawn[i] - a;
      // Projects the vertex onto the segment and clamps to its ends, giving the closest point.
      // Neighbouring points must differ, or this divides by zero.
      const float t = glm::clamp(glm::dot(w - a, ab) / glm::dot(ab, ab), 0.f, 1.f);
      nearest = std::min(nearest, glm::distance(w, a + ab * t));
    }
    EXPECT_LT(nearest, 0.2f) << w.x << "," << w.y << "," << w.z;
  }
}

// The repeated points are still recorded, but a stroke without length has nothing to build from,
// so the pad gets neither body nor collider.
TEST_F(FreeHandTest, ADragThatNeverMovesAddsTheSamePointAndMakesNoSolid) {
  pointer({0, 3, 0}, true);
  pointer({0, 3, 0}, true);
  pointer({0, 3, 0}, true);
  pointer({0, 3, 0}, false);
  ASSERT_GE(draw->positionList.size(), 3u);
  for (const Vec3& p : draw->positionList) EXPECT_EQ(p, draw->positionList.front());
  EXPECT_EQ(pad->getComponent<engine::RigidBody>(), nullptr);
  EXPECT_EQ(pad->getComponent<engine::MeshCollider>(), nullptr);
}

}  // namespace
