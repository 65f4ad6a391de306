#include "support/fixture.h"

#include <filesystem>
#include <random>

namespace test {

void EngineTest::SetUp() {
  engine::log::clear();
  engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  runtime_ = std::make_unique<engine::Runtime>();
}

void EngineTest::TearDown() {
  runtime_.reset();
  engine::SceneLoader::clearTemplates();
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
}

bool EngineTest::load(std::string_view json) {
  return engine::SceneLoader::loadFromString(scene(), json, "inline");
}

void EngineTest::advanceRealTime(float seconds) {
  float scale = runtime_->timeScale();
  runtime_->setTimeScale(0);
  runtime_->simulate(seconds, frameTime);
  runtime_->setTimeScale(scale);
}

std::string EngineTest::tempPath(const std::string& leaf) {
  if (tempDir_.empty()) {
    std::random_device rd;
    tempDir_ = (std::filesystem::temp_directory_path() /
                ("rollmerge-test-" + std::to_string(rd()) + std::to_string(rd())))
                   .string();
    std::filesystem::create_directories(tempDir_);
  }
  return tempDir_ + "/" + leaf;
}

}  // namespace test
