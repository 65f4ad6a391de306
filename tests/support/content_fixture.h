// The content suite's fixture: the scene fixture's loop, with the loader reading the build's
// content folder and its templates forgotten after each test.
#pragma once
#include <string>
#include <string_view>

#include "engine/content/loader.h"
#include "support/scene_fixture.h"

namespace test {

class ContentFixture : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  }
  void TearDown() override {
    engine::SceneLoader::clearTemplates();
    SceneFixture::TearDown();
  }
  // Builds objects from inline scene JSON ({"objects": [...]}) into the active scene.
  bool load(std::string_view json) {
    return engine::SceneLoader::loadFromString(scene(), json, "inline");
  }
};

}  // namespace test
