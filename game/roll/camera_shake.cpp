/*
 * Runs a shake as a repeating step and one delayed stop, both scheduled by ShakeIt. The position
 * is saved before the first step, because steps add up from wherever the camera then stands and
 * only the saved value leads back.
 */
#include "game/roll/camera_shake.h"

#include "engine/platform/random.h"
#include "engine/render/render.h"
#include "game/roll/camera_follow.h"

namespace game {

namespace {
engine::SceneObject* mainCameraObject() {
  engine::Camera* cam = engine::Camera::main();
  return cam ? cam->object() : nullptr;
}
}  // namespace

void CameraShake::fields(engine::FieldVisitor& v) {
  v.field("shakeMagnitude", shakeMagnitude);
  v.field("shaketime", shaketime);
  v.field("mainCamera", mainCamera);
  v.field("playParticles", playParticles);
  v.field("doNotShakeCamera", doNotShakeCamera);
  v.op("ShakeIt", [this] { ShakeIt(); });
  v.op("StartCameraShaking", [this] { StartCameraShaking(); });
  v.op("StopCameraShaking", [this] { StopCameraShaking(); });
}

void CameraShake::wake() {
  // The last one to wake takes the slot; JarBreakEffect shakes through it and skips the shake
  // while it is empty.
  instance = this;
}

void CameraShake::start() {
  if (auto* follow = engine::findObjectOfType<CamFollow>(*engine::Runtime::of(*this)))
    mainCamera = follow->getComponent<engine::Camera>();
}

void CameraShake::ShakeIt() {
  if (engine::SceneObject* cam = mainCameraObject()) cameraInitialPosition = cam->position();
  invokeRepeating("StartCameraShaking", 0, kStepInterval);
  invoke("StopCameraShaking", shaketime);
}

// Overwrites the public fields, so a later plain ShakeIt uses these values too.
void CameraShake::ShakeBy(float magnitude, float seconds) {
  shakeMagnitude = magnitude;
  shaketime = seconds;
  ShakeIt();
}

void CameraShake::StartCameraShaking() {
  engine::SceneObject* cam = mainCameraObject();
  if (!cam) return;
  const float r1 = engine::randomValue();
  const float r2 = engine::randomValue();
  engine::Vec3 p = cam->position();
  // Centres the draw on zero: with magnitude 0.2, a draw of 0.75 moves x by +0.1 and 0.25 by -0.1.
  p.x += (2 * r1 - 1) * shakeMagnitude;
  p.y += (2 * r2 - 1) * shakeMagnitude;
  cam->setPosition(p);
}

void CameraShake::StopCameraShaking() {
  cancelInvoke("StartCameraShaking");
  // Also undoes any move something else made to the camera during the shake.
  if (engine::SceneObject* cam = mainCameraObject()) cam->setPosition(cameraInitialPosition);
}

}  // namespace game
