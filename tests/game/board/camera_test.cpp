// The cameras: marker moves, the two chase modes and the shake.
#include <gtest/gtest.h>

#include "engine/platform/math.h"
#include "engine/render/render.h"
#include "game/roll/camera_follow.h"
#include "game/roll/camera_move.h"
#include "game/roll/camera_shake.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;

// Checks each axis on its own, so eps bounds the error per component, not the distance.
// EXPECT_NEAR is non-fatal: one call can report several axes and the test carries on.
void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Adds no state of its own; each test loads the scene it needs.
class BoardCameraTest : public test::EngineTest {};

TEST_F(BoardCameraTest, MoveReachesFinalMarkerAfterThreeSecondsAndIgnoresALaterMarkerMove) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Cam", "id": "cam", "tag": "MainCamera", "position": [0, 10, -10],
     "components": [{"type": "Camera"},
                    {"type": "CameraMove", "initialCamPos": "board", "finalCamPos": "run"}]},
    {"name": "Board", "id": "board", "position": [0, 10, -10]},
    {"name": "Run", "id": "run", "position": [0, 6, 12]}]})"));
  frames(1);
  auto* move = object("Cam")->getComponent<game::CameraMove>();
  ASSERT_EQ(move->cams.size(), 1u);
  move->MoveCameraToFinalPos();
  // The marker jumps after the move has been requested, yet the camera must still land on (0, 6,
  // 12), so the move may not read the marker's position as it goes.
  object("Run")->setPosition({50, 50, 50});
  simulate(1.5f);
  // Halfway through, z must lie strictly between the markers' -10 and 12, which rules out both a
  // jump to the end and a camera that never started.
  EXPECT_GT(object("Cam")->position().z, -10.f);
  EXPECT_LT(object("Cam")->position().z, 12.f);
  // 1.5 + 1.55 = 3.05 s, a little past the three-second move so that its last step is included.
  // The way back below is given only 1.05 s.
  simulate(1.55f);
  expectNear(object("Cam")->position(), {0, 6, 12});
  move->MoveCameraToInitialPos();
  simulate(1.05f);
  expectNear(object("Cam")->position(), {0, 10, -10});
}

TEST_F(BoardCameraTest, MoveWithUnsetMarkerDoesNothing) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Cam", "position": [1, 2, 3], "components": [{"type": "CameraMove"}]}]})"));
  frames(1);
  object("Cam")->getComponent<game::CameraMove>()->MoveCameraToFinalPos();
  object("Cam")->getComponent<game::CameraMove>()->MoveCameraToInitialPos();
  // Longer than the three-second move, so a move started by either call would have shown by now.
  simulate(3.2f);
  expectNear(object("Cam")->position(), {1, 2, 3});
}

TEST_F(BoardCameraTest, OffsetModeEndsAtTheFixedOffsetLookingAtTheTarget) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Target", "tag": "Cam1", "position": [3, 1, -4]},
    {"name": "Cam", "position": [0, 0, 0],
     "components": [{"type": "CamFollow", "lookSpeed": 4, "followTarget": false}]}]})"));
  simulate(0.4f);  // the "Cam1" target is picked 0.5 s after start
  auto* follow = object("Cam")->getComponent<game::CamFollow>();
  EXPECT_FALSE(follow->target);
  // The clock reaches 6.4 s, leaving about 5.9 s after the pick for the camera to close in on (3,
  // 1, -4) + (10, 8, 2) = (13, 9, -2). The checks below use a looser tolerance because the
  // approach is gradual.
  simulate(6);
  ASSERT_TRUE(follow->target);
  const Vec3 target{3, 1, -4};
  expectNear(object("Cam")->position(), target + Vec3(10, 8, 2), 1e-3f);
  const Vec3 toTarget = glm::normalize(target - object("Cam")->position());
  expectNear(object("Cam")->forward(), toTarget, 1e-3f);
}

TEST_F(BoardCameraTest, OffsetModeWithZeroSpeedTurnsButNeverMoves) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Target", "tag": "Cam1", "position": [0, 0, 10]},
    {"name": "Cam", "position": [5, 0, 0], "components": [{"type": "CamFollow"}]}]})"));
  simulate(1);
  expectNear(object("Cam")->position(), {5, 0, 0});
  // The expected direction is target minus camera, (0, 0, 10) - (5, 0, 0), so turning must work
  // even though no speed is set.
  expectNear(object("Cam")->forward(), glm::normalize(Vec3(-5, 0, 10)), 1e-3f);
}

// Rate x frame time above 1 is clamped: both modes land on their goal in one frame.
TEST_F(BoardCameraTest, FastRateCatchesUpInASingleFrame) {
  for (bool copyMode : {true, false}) {
    SCOPED_TRACE(copyMode ? "copy mode" : "offset mode");
    ASSERT_TRUE(load(R"({"objects": [
      {"name": "Goal", "position": [2, 3, 4], "rotation": [0, 90, 0]},
      {"name": "Cam", "components": [{"type": "CamFollow", "avoidTarget": true,
                                      "lookSpeed": 100, "turnSpeed": 100}]}]})"));
    frames(1);
    auto* follow = object("Cam")->getComponent<game::CamFollow>();
    follow->followTarget = copyMode;
    // Set by hand because avoidTarget keeps the follower from picking one itself. The rate of 100
    // passes the clamp for any frame longer than 0.01 s.
    follow->target = object("Goal");
    frames(1);
    // Copy mode ends on the goal itself; offset mode ends at (2, 3, 4) + (10, 8, 2) = (12, 11, 6).
    const Vec3 goal = copyMode ? Vec3(2, 3, 4) : Vec3(12, 11, 6);
    expectNear(object("Cam")->position(), goal);
    if (copyMode) expectNear(object("Cam")->forward(), object("Goal")->forward());
    // Both passes use the same names, so the old pair must be gone before the next load for
    // object() to find the new one.
    engine::destroy(object("Cam"));
    engine::destroy(object("Goal"));
    frames(1);
  }
}

TEST_F(BoardCameraTest, AvoidTargetNeverPicksTheCam1Object) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Target", "tag": "Cam1", "position": [3, 1, -4]},
    {"name": "Cam", "components": [{"type": "CamFollow", "avoidTarget": true, "lookSpeed": 5}]}]})"));
  // Well past the 0.5 s pick, and lookSpeed is nonzero, so a wrongly picked target would also pull
  // the camera off the origin.
  simulate(2);
  EXPECT_FALSE(object("Cam")->getComponent<game::CamFollow>()->target);
  expectNear(object("Cam")->position(), {0, 0, 0});
}

TEST_F(BoardCameraTest, CameraFollowKeepsItsOffsetAndItsRotation) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Target", "id": "t", "position": [1, 0, 1]},
    {"name": "Cam", "rotation": [30, 0, 0],
     "components": [{"type": "CameraFollow", "smoothness": 200, "targetObject": "t",
                     "initalOffset": [0, 5, -5]}]}]})"));
  frames(2);
  // Target plus offset: (1, 0, 1) + (0, 5, -5) = (1, 5, -4). After the target moves to (4, 0, 4),
  // the same sum gives (4, 5, -1), reached in one frame thanks to the high smoothness.
  expectNear(object("Cam")->position(), {1, 5, -4});
  object("Target")->setPosition({4, 0, 4});
  frames(1);
  expectNear(object("Cam")->position(), {4, 5, -1});
  expectNear(object("Cam")->eulerAngles(), {30, 0, 0}, 1e-3f);
}

TEST_F(BoardCameraTest, ShakeMovesTheMainCameraAndEndsExactlyWhereItBegan) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Cam", "tag": "MainCamera", "position": [1.5, 7, -3],
     "components": [{"type": "Camera"}, {"type": "CamFollow", "avoidTarget": true},
                    {"type": "CameraShake", "shakeMagnitude": 0.5, "shaketime": 0.3}]}]})"));
  frames(1);
  auto* shake = game::CameraShake::instance.get();
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->mainCamera.get(), object("Cam")->getComponent<engine::Camera>());
  shake->ShakeIt();
  bool moved = false;
  for (int i = 0; i < 12; ++i) {
    frames(1);
    const Vec3 p = object("Cam")->position();
    // Accumulated over the frames, since it is enough that one of them shows the camera displaced.
    moved |= p != Vec3(1.5f, 7, -3);
    EXPECT_FLOAT_EQ(p.z, -3);  // the walk stays in the x-y plane
  }
  EXPECT_TRUE(moved);
  simulate(0.2f);
  // Compared exactly, without a tolerance: the start position has to be put back as it was, as
  // undoing the steps one by one could leave rounding error.
  EXPECT_EQ(object("Cam")->position(), Vec3(1.5f, 7, -3));
  EXPECT_FALSE(shake->isInvoking("StartCameraShaking"));
}

}  // namespace
