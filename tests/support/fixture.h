// A small headless fixture: a runtime, a scene built in code or from inline JSON, frames at a
// fixed frame time, real time advanced apart from game time, and the log.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/content/loader.h"
#include "engine/platform/analytics.h"
#include "engine/platform/haptics.h"
#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"
#include "support/temp_dir.h"

namespace test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  engine::Runtime& rt() { return *runtime_; }
  engine::Scene& scene() { return runtime_->activeScene(); }
  // Builds objects from inline scene JSON ({"objects": [...]}) into the active scene.
  bool load(std::string_view json);
  engine::SceneObject* object(std::string_view name) { return scene().findByName(name); }
  // Runs frames of `frameTime` for `seconds` of real time (game time follows the time scale).
  void simulate(float seconds) { runtime_->simulate(seconds, frameTime); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->step(frameTime);
  }
  // Advances real time by `seconds` while game time stands still.
  void advanceRealTime(float seconds);
  bool logged(std::string_view needle) const { return engine::log::contains(needle); }
  bool loggedError(std::string_view needle) const {
    return engine::log::contains(engine::LogLevel::Error, needle);
  }
  // The recorders installed for this test.
  static engine::RecordingAnalytics& analytics();
  static engine::RecordingHaptics& haptics();
  // A fresh temporary file path for this test (removed at tear-down).
  std::string tempPath(const std::string& leaf) { return temp_.path(leaf); }

  float frameTime = 1.f / 60.f;
  std::unique_ptr<engine::Runtime> runtime_;
  TempDir temp_;
};

}  // namespace test
