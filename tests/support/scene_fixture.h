// The fixture of the suites below the runtime: scenes in a loop that has nothing else, so a
// suite links only the scene module and what it tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/log.h"
#include "engine/scene/scene.h"
#include "support/temp_dir.h"

namespace test {

// A loop with scenes, a template store and the end of a frame, and no time: nothing wakes,
// starts or ticks here (the runtime's suite tests the handlers), and delayed calls, timed
// sequences and delayed destroys, which need time, fail the test. Made, it is the process's
// main loop, as a runtime is.
class SceneLoop final : public engine::Loop {
 public:
  SceneLoop();
  ~SceneLoop();
  SceneLoop(const SceneLoop&) = delete;

  // Another scene of this loop, listed after the active one.
  engine::Scene& createScene(std::string name);
  // What a frame's end does to the scenes: the objects destroyed since go.
  void endFrame();

  size_t sceneCount() const override { return scenes_.size(); }
  engine::Scene& sceneAt(size_t i) override { return *scenes_[i]; }
  engine::Scene& activeScene() override { return *scenes_.front(); }
  engine::Scene& templateStore() override { return *templates_; }

 private:
  void logHandlerError(engine::Component* c, const char* handler, const char* what) override;
  void invoke(engine::Component* c, std::string_view op, float, float, bool) override;
  void cancelInvoke(engine::Component*, std::string_view) override {}
  bool isInvoking(const engine::Component*, std::string_view) const override { return false; }
  void startSequence(engine::Component* host, engine::Sequence seq) override;
  void stopSequences(const engine::Component*) override {}
  void endSequencesOfInactiveHosts() override {}
  void componentDisabled(engine::Component*) override {}
  void wakeComponent(engine::Component*) override {}
  void markDestroy(engine::SceneObject* o, float delaySeconds) override;
  void markDestroy(engine::Component* c) override;
  bool isLoadingScene() const override { return false; }
  void objectMovedScene(engine::SceneObject&, engine::Scene&, engine::Scene&) override {}
  void attachLoaded(engine::Scene& scene,
                    std::vector<std::unique_ptr<engine::SceneObject>> roots) override;

  engine::Loop* previousMain_;
  std::vector<std::unique_ptr<engine::Scene>> scenes_;
  std::unique_ptr<engine::Scene> templates_;
};

class SceneFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SceneLoop& loop() { return *loop_; }
  engine::Scene& scene() { return loop_->activeScene(); }
  engine::SceneObject* object(std::string_view name) { return scene().findByName(name); }
  void endFrame() { loop_->endFrame(); }
  bool logged(std::string_view needle) const { return engine::log::contains(needle); }
  bool loggedError(std::string_view needle) const {
    return engine::log::contains(engine::LogLevel::Error, needle);
  }
  // A fresh temporary file path for this test (removed at tear-down).
  std::string tempPath(const std::string& leaf) { return temp_.path(leaf); }

  std::unique_ptr<SceneLoop> loop_;
  TempDir temp_;
};

}  // namespace test
