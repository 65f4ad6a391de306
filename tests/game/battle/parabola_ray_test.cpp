/*
 * Tests the launch solver: Plot() finds a start velocity of a given speed that reaches a target
 * under gravity and returns the flight time. The getters then read the stored solution, so they
 * need a successful Plot() first. The last argument picks the low arc (true) or the high one
 * (false).
 */
#include "game/battle/parabola_ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using engine::Vec3;

void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(ParabolaRayTest, AtTheBestRangeBothArcsAre45Degrees) {
  game::ParabolaRay ray;
  // The range at this speed is 10 * 10 / 10 = 10, exactly the target distance, so both arcs
  // coincide and the flight takes 10 / (10 cos 45) = 1.414 s.
  const float t = ray.Plot({0, 0, 0}, {10, 0, 0}, 10, {0, -10, 0}, true);
  EXPECT_NEAR(t, std::sqrt(2.f), 1e-3f);
  const Vec3 v = ray.GetStartVelocity();
  EXPECT_NEAR(v.x, v.y, 1e-3f);
  expectNear(ray.GetPosition(t), {10, 0, 0}, 1e-2f);
  EXPECT_NEAR(game::ParabolaRay::GetMaxDistance(10, 10), 10, 1e-5f);
}

TEST(ParabolaRayTest, LowAndHighArcsReachTheSameTargetAtDifferentTimes) {
  game::ParabolaRay low, high;
  const Vec3 from{1, 2, 3}, to{6, 0, 11};
  const float tl = low.Plot(from, to, 16, {0, -9.81f, 0}, true);
  const float th = high.Plot(from, to, 16, {0, -9.81f, 0}, false);
  EXPECT_LT(tl, th);
  expectNear(low.GetPosition(tl), to, 1e-2f);
  expectNear(high.GetPosition(th), to, 1e-2f);
  EXPECT_NEAR(glm::length(low.GetStartVelocity()), 16, 1e-3f);
  expectNear(high.GetDirection(0), glm::normalize(high.GetStartVelocity()));
}

TEST(ParabolaRayTest, AnOutOfReachTargetFailsAndKeepsTheLastSolution) {
  game::ParabolaRay ray;
  ray.Plot({0, 0, 0}, {5, 0, 0}, 10, {0, -10, 0}, true);
  const Vec3 before = ray.startVel;
  try {
    ray.Plot({0, 0, 0}, {10.5f, 0, 0}, 10, {0, -10, 0}, true);
    FAIL() << "beyond the range must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No valid solution for parabola");
  }
  // Tolerance 0 demands that the failed call left the velocity untouched.
  expectNear(ray.startVel, before, 0);
}

TEST(ParabolaRayTest, ATargetStraightAboveIsShotVertically) {
  game::ParabolaRay ray;
  // 5 = 20t - 5t^2 has the roots 0.27 s on the way up and 3.73 s on the way down; the peak is 20 *
  // 20 / 20 = 20, so a height of 50 has no root.
  const float up = ray.Plot({0, 0, 0}, {0, 5, 0}, 20, {0, -10, 0}, true);
  expectNear(ray.GetPosition(up), {0, 5, 0}, 1e-3f);
  const float down = ray.Plot({0, 0, 0}, {0, 5, 0}, 20, {0, -10, 0}, false);
  EXPECT_GT(down, up);
  expectNear(ray.GetPosition(down), {0, 5, 0}, 1e-3f);
  EXPECT_THROW(ray.Plot({0, 0, 0}, {0, 50, 0}, 20, {0, -10, 0}, true), std::runtime_error);
}

}  // namespace
