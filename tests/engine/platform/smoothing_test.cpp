/*
 * Runs the damping functions frame by frame, feeding each returned position and the updated
 * velocity into the next call. Both the single steps and the end of the motion are checked, for
 * plain numbers and for points. The angle helpers are compared with fixed examples, where a half
 * turn in either direction counts as +180.
 */
#include "engine/platform/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

using engine::kNoSpeedCap;
using engine::Vec3;

namespace {

struct DampCase {
  const char* name;
  float start, target, smoothTime, dt, maxSpeed, startVelocity;
};

// The cases mix frame lengths, caps and starting speeds. At 400 units a second, one 1/60 s frame
// alone would cover 6.7 of the 10 units to the target.
const DampCase kDampCases[] = {
    {"frame steps", 0, 10, 0.3f, 1 / 60.f, kNoSpeedCap, 0},
    {"downwards", 10, -4, 0.3f, 1 / 60.f, kNoSpeedCap, 0},
    {"long frames", 0, 10, 0.1f, 0.5f, kNoSpeedCap, 0},
    {"frame longer than smooth time", 0, 10, 0.2f, 5.0f, kNoSpeedCap, 0},
    {"zero smooth time", 0, 10, 0, 1 / 60.f, kNoSpeedCap, 0},
    {"small gap, slow spring", -5, -5.5f, 2.0f, 0.02f, kNoSpeedCap, 0},
    {"capped", 0, 1000, 0.5f, 1 / 30.f, 50, 0},
    {"rushing at the target", 0, 10, 0.3f, 1 / 60.f, kNoSpeedCap, 400},
    {"moving away first", 0, 10, 0.3f, 1 / 60.f, kNoSpeedCap, -20},
    {"capped, long frames", 3, -300, 1.0f, 0.25f, 20, 0},
    {"capped, thrown in faster than the cap", 0, 100, 0.5f, 1 / 60.f, 10, 60},
};

TEST(SmoothDampTest, NeverPassesTheTargetKeepsTheCapAndArrives) {
  for (const DampCase& c : kDampCases) {
    SCOPED_TRACE(c.name);
    float x = c.start, v = c.startVelocity;
    // The signed gap lets one check serve both directions. Going from 10 to -4 it is -14; a step
    // to -5 leaves +1, and the negative product shows the overshoot.
    const float side = c.target - c.start;
    // Allows 20 smooth times plus the time to cross the gap at the cap. For "capped" that is 10 +
    // 20 + 0.13 seconds. The floor of 0.05 keeps the run from being almost empty when the smooth
    // time is zero.
    const float seconds = 20 * std::max(c.smoothTime, 0.05f) +
                          (std::isinf(c.maxSpeed) ? 0 : std::fabs(side) / c.maxSpeed) + 4 * c.dt;
    for (float t = 0; t < seconds; t += c.dt) {
      const float next = engine::smoothDamp(x, c.target, v, c.smoothTime, c.maxSpeed, c.dt);
      ASSERT_GE((c.target - next) * side, 0) << "passed the target at t=" << t;
      ASSERT_LE(std::fabs(next - x), c.maxSpeed * c.dt * 1.0001f) << "too fast at t=" << t;
      ASSERT_TRUE(std::isfinite(next) && std::isfinite(v));
      x = next;
    }
    EXPECT_NEAR(x, c.target, 1e-3f * std::max(1.0f, std::fabs(side)));
  }
}

TEST(SmoothDampTest, CappedSpringRunsAtTheCap) {
  float x = 0, v = 0, last = 0;
  // 600 frames are 10 seconds, which covers at most 500 of the 1000 units at this cap, so the
  // spring is still in full flight when its speed is measured.
  for (int i = 0; i < 600; ++i) {
    last = x;
    x = engine::smoothDamp(x, 1000, v, 0.5f, 50, 1 / 60.f);
  }
  EXPECT_NEAR((x - last) * 60, 50, 1.0f);
  EXPECT_LE(v, 50);
}

TEST(SmoothDampTest, NoTimeMeansNoChange) {
  // NaN fails every ordered comparison, so a plain test for dt <= 0 would let it through into the
  // position and velocity.
  for (float dt : {0.0f, -0.1f, NAN}) {
    float v = 3;
    EXPECT_EQ(engine::smoothDamp(1, 5, v, 0.3f, kNoSpeedCap, dt), 1);
    EXPECT_EQ(v, 3);
    Vec3 vv(1, 2, 3);
    EXPECT_EQ(engine::smoothDamp(Vec3(1), Vec3(5), vv, 0.3f, kNoSpeedCap, dt), Vec3(1));
    EXPECT_EQ(vv, Vec3(1, 2, 3));
  }
}

TEST(SmoothDampTest, PointsApproachWithoutPassingWithinTheCap) {
  struct Case {
    Vec3 start, target, velocity;
    float smoothTime, maxSpeed, dt;
  };
  const Case cases[] = {
      {{0, 0, 0}, {3, -4, 12}, {0, 0, 0}, 0.3f, kNoSpeedCap, 1 / 60.f},
      {{0, 0, 0}, {300, 0, 400}, {0, 0, 0}, 0.5f, 25, 1 / 30.f},
      {{1, 1, 1}, {1, 1, 5}, {0, 0, 300}, 0.2f, kNoSpeedCap, 1 / 60.f},
      {{0, 0, 0}, {10, 0, 0}, {0, 8, 0}, 0.4f, kNoSpeedCap, 0.5f},
  };
  for (const Case& c : cases) {
    Vec3 x = c.start, v = c.velocity;
    for (int i = 0; i < 3000; ++i) {
      const Vec3 next = engine::smoothDamp(x, c.target, v, c.smoothTime, c.maxSpeed, c.dt);
      // A negative product means that the step crossed the plane through the target at right
      // angles to the remaining path. Sideways drift, as in the last case, is still allowed.
      ASSERT_GE(glm::dot(c.target - x, c.target - next), 0) << "passed the target at step " << i;
      ASSERT_LE(glm::length(next - x), c.maxSpeed * c.dt * 1.0001f);
      x = next;
    }
    EXPECT_LT(glm::length(x - c.target), 1e-3f);
  }
}

TEST(AngleTest, DeltaAngleTakesTheShortWayInHalfOpenRange) {
  struct Case {
    float a, b, expected;
  };
  // The range is open at -180 and closed at 180, so 0 to -180 gives +180. From 10 to 350 the raw
  // 340 becomes -20.
  const Case cases[] = {
      {0, 180, 180},       {0, -179, -179},      {0, 540, 180},  {0, -180, 180}, {180, 0, 180},
      {0, -540, 180},      {10, 350, -20},       {350, 10, 20},  {0, 360, 0},    {720, 1, 1},
      {0, 179.5f, 179.5f}, {0, -180.5f, 179.5f}, {-90, 90, 180}, {45, 44, -1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(engine::deltaAngle(c.a, c.b), c.expected) << c.a << " -> " << c.b;
  }
}

TEST(AngleTest, HelpersFollowTheShortWayAndClamp) {
  // The result is not wrapped: 350 plus half of the 20 degree gap is 360, not 0.
  EXPECT_FLOAT_EQ(engine::lerpAngle(350, 10, 0.5f), 360);
  EXPECT_FLOAT_EQ(engine::lerpAngle(10, 350, 0.5f), 0);
  EXPECT_FLOAT_EQ(engine::lerpAngle(0, 90, 2), 90);
  EXPECT_FLOAT_EQ(engine::lerpAngle(0, 90, -1), 0);

  EXPECT_FLOAT_EQ(engine::moveTowards(0, 10, 3), 3);
  EXPECT_FLOAT_EQ(engine::moveTowards(10, 0, 3), 7);
  EXPECT_FLOAT_EQ(engine::moveTowards(0, 10, 20), 10);
  // A negative step moves away from the target.
  EXPECT_FLOAT_EQ(engine::moveTowards(0, 10, -2), -2);

  EXPECT_EQ(engine::clamp01(-1), 0);
  EXPECT_EQ(engine::clamp01(2), 1);
  EXPECT_FLOAT_EQ(engine::clamp01(0.3f), 0.3f);
  EXPECT_EQ(engine::clamp01(NAN), 0);
}

}  // namespace
