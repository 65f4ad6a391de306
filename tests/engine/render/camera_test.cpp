#include <cmath>

#include "engine/render/render.h"
#include "support/fixture.h"

using namespace engine;

namespace {

class CameraTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::setSize(540, 960);
  }
  Camera* makeCamera(Vec3 pos, Vec3 lookAt, float fov = 60) {
    SceneObject* o = scene().createObject("Main Camera");
    o->setTag("MainCamera");
    o->setPosition(pos);
    o->lookAt(lookAt);
    Camera* c = o->addComponent<Camera>();
    c->fieldOfView = fov;
    return c;
  }
};

void expectNear(Vec3 a, Vec3 b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(CameraTest, ScreenToWorldAndBackRoundTripsAtSeveralDepthsAndResolutions) {
  Camera* cam = makeCamera({3, 8, -12}, {0, 0, 2}, 50);
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{540, 960}, {1080, 1920}, {800, 600}, {333, 1001}};
  const float depths[] = {0.3f, 1, 7.5f, 60, 900};
  const Vec2 points[] = {{0, 0}, {10, 900}, {270, 480}, {539, 1}, {123.25f, 456.75f}};
  for (const Size& s : sizes) {
    Screen::setSize(s.w, s.h);
    for (float d : depths)
      for (Vec2 p : points) {
        SCOPED_TRACE(testing::Message()
                     << s.w << "x" << s.h << " depth " << d << " at " << p.x << "," << p.y);
        Vec3 world = cam->screenToWorldPoint({p.x, p.y, d});
        Vec3 back = cam->worldToScreenPoint(world);
        // Within a fiftieth of a pixel: float precision of world points near the camera.
        EXPECT_NEAR(back.x, p.x, 0.02f);
        EXPECT_NEAR(back.y, p.y, 0.02f);
        EXPECT_NEAR(back.z, d, 1e-4f * std::max(1.f, d));
        // The depth is the distance along the view direction.
        EXPECT_NEAR(glm::dot(world - cam->object()->position(), cam->object()->forward()), d,
                    1e-3f * std::max(1.f, d));
      }
  }
}

TEST_F(CameraTest, ProjectionFollowsFieldOfViewAndAspect) {
  // Looking along +z from the origin: the vertical field of view spans the screen's height.
  struct Case {
    float fov;
    int w, h;
  };
  for (const Case& c : {Case{60, 540, 960}, Case{30, 1000, 500}, Case{90, 720, 720}}) {
    SCOPED_TRACE(c.fov);
    Screen::setSize(c.w, c.h);
    SceneObject* o = scene().createObject("cam");
    Camera* cam = o->addComponent<Camera>();
    cam->fieldOfView = c.fov;
    float d = 10;
    float halfH = d * std::tan(glm::radians(c.fov) / 2);
    float halfW = halfH * float(c.w) / float(c.h);
    expectNear(cam->worldToScreenPoint({0, 0, d}), {c.w / 2.f, c.h / 2.f, d}, 1e-3f);
    expectNear(cam->worldToScreenPoint({0, halfH, d}), {c.w / 2.f, float(c.h), d}, 1e-2f);
    expectNear(cam->worldToScreenPoint({-halfW, -halfH, d}), {0, 0, d}, 1e-2f);
    // +x is to the right of the screen, +y up.
    EXPECT_GT(cam->worldToScreenPoint({1, 0, d}).x, c.w / 2.f);
    EXPECT_GT(cam->worldToScreenPoint({0, 1, d}).y, c.h / 2.f);
    EXPECT_LT(cam->worldToScreenPoint({0, 0, -d}).z, 0);  // behind the camera
    destroy(o);
    frames(1);
  }
}

// With a narrowest shape set, a screen narrower than it keeps that shape's width of the world
// and shows more above and below; at that shape and wider screens the field stays vertical.
// Projection, the way back and the drawn matrix agree.
TEST_F(CameraTest, NarrowScreensKeepTheWidthOfTheNarrowestShape) {
  SceneObject* o = scene().createObject("cam");
  Camera* cam = o->addComponent<Camera>();
  cam->fieldOfView = 60;
  cam->minAspect = 9.f / 16;
  const float d = 10;
  const float halfH = d * std::tan(glm::radians(60.f) / 2);
  const float halfW = halfH * 9 / 16;  // the world's half width on a 9:16 screen
  struct Case {
    int w, h;
    bool widened;
  };
  for (const Case& c : {Case{540, 960, false}, Case{1170, 2532, true}, Case{1080, 2520, true},
                        Case{1280, 720, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Screen::setSize(c.w, c.h);
    const Vec3 edge = cam->worldToScreenPoint({halfW, 0, d});
    const Vec3 top = cam->worldToScreenPoint({0, halfH, d});
    if (c.widened) {
      EXPECT_NEAR(edge.x, float(c.w), 0.05f) << "the 9:16 width spans the screen";
      EXPECT_LT(top.y, float(c.h) - 1) << "more is seen above";
      EXPECT_GT(cam->verticalFieldOfView(), 60.5f);
    } else {
      EXPECT_NEAR(top.y, float(c.h), 0.05f) << "the field stays vertical";
      EXPECT_NEAR(cam->verticalFieldOfView(), 60, 1e-3f);
    }
    expectNear(cam->worldToScreenPoint(cam->screenToWorldPoint({12, 34, d})), {12, 34, d}, 0.02f);
    const glm::vec4 clip = cam->projectionMatrix() * glm::vec4(halfW, halfH, d, 1);
    const Vec3 fromMatrix{(clip.x / clip.w * 0.5f + 0.5f) * float(c.w),
                          (clip.y / clip.w * 0.5f + 0.5f) * float(c.h), d};
    expectNear(fromMatrix, cam->worldToScreenPoint({halfW, halfH, d}), 0.05f);
  }
}

// A wide screen moves the view's centre beside the UI column: the point looked at lands there,
// and the drawn picture (the projection), the screen mapping and the rays agree about it.
TEST_F(CameraTest, AWideScreenShiftsTheViewsCentreAndEverythingFollows) {
  Camera* cam = makeCamera({0, 10, -10}, {0, 0, 0}, 60);
  cam->wideAspect = 1.2f;
  cam->wideCenterX = 0.35f;
  struct Case {
    int w, h;
    float centreX;  // fraction of the width the looked-at point lands on
  } cases[] = {{540, 960, 0.5f}, {960, 800, 0.5f}, {1688, 780, 0.35f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Screen::setSize(c.w, c.h);
    Vec3 s = cam->worldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(s.x, c.centreX * float(c.w), 0.01f);
    EXPECT_NEAR(s.y, 0.5f * float(c.h), 0.01f);
    for (Vec3 p : {Vec3{2, 0, 3}, Vec3{-4, 1, -2}}) {
      Vec4 clip = cam->projectionMatrix() * cam->viewMatrix() * Vec4(p, 1);
      Vec3 screen = cam->worldToScreenPoint(p);
      EXPECT_NEAR((clip.x / clip.w * 0.5f + 0.5f) * float(c.w), screen.x, 0.05f);
      Ray r = cam->screenPointToRay({screen.x, screen.y});
      Vec3 toP = glm::normalize(p - r.origin);
      EXPECT_NEAR(glm::dot(toP, r.direction), 1.f, 1e-4f);
    }
  }
}

TEST_F(CameraTest, ScreenRayMeetsTheGroundPlaneWhereThePointProjects) {
  Camera* cam = makeCamera({0, 10, -10}, {0, 0, 0});
  Plane ground(kUp, {0, 0, 0});
  const Vec3 targets[] = {{0, 0, 0}, {2, 0, 3}, {-4, 0, -1.5f}, {6, 0, 12}};
  for (Vec3 target : targets) {
    SCOPED_TRACE(testing::Message() << target.x << "," << target.z);
    Vec3 s = cam->worldToScreenPoint(target);
    Ray ray = cam->screenPointToRay({s.x, s.y});
    EXPECT_NEAR(glm::length(ray.direction), 1, 1e-5f);
    float enter = 0;
    ASSERT_TRUE(ground.raycast(ray, enter));
    expectNear(ray.getPoint(enter), target, 1e-3f);
  }
  // The ray starts on the near plane; through the centre it runs along the camera's forward.
  Ray centre = cam->screenPointToRay({270, 480});
  expectNear(centre.direction, cam->object()->forward(), 1e-5f);
  EXPECT_NEAR(glm::dot(centre.origin - cam->object()->position(), cam->object()->forward()),
              cam->nearClip, 1e-4f);
  // Parallel to the plane, or pointing away from it: no hit.
  float enter = 0;
  EXPECT_FALSE(ground.raycast(Ray{{0, 1, 0}, {1, 0, 0}}, enter));
  EXPECT_FALSE(ground.raycast(Ray{{0, 1, 0}, {0, 1, 0}}, enter));
}

TEST_F(CameraTest, MainCameraIsTheEnabledCameraTaggedMainCamera) {
  EXPECT_EQ(Camera::main(), nullptr);
  SceneObject* other = scene().createObject("other");
  other->addComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr);  // untagged cameras do not count
  Camera* main = makeCamera({0, 0, -5}, {0, 0, 0});
  EXPECT_EQ(Camera::main(), main);
  main->setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  main->setEnabled(true);
  main->object()->setActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(CameraTest, CameraFieldsLoadFromContent) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "cam", "tag": "MainCamera", "components": [
      {"type": "Camera", "fieldOfView": 42, "nearClip": 0.5, "farClip": 300,
       "backgroundColor": "#336699"}]}]})"));
  Camera* c = Camera::main();
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->fieldOfView, 42);
  EXPECT_FLOAT_EQ(c->nearClip, 0.5f);
  EXPECT_FLOAT_EQ(c->farClip, 300);
  EXPECT_NEAR(c->backgroundColor.b, 0x99 / 255.f, 1e-4f);
}

}  // namespace
