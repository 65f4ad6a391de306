// Draws a test fixture's frames into an offscreen buffer at phone size (540 x 960) through EGL
// and Mesa's software renderer, so a test can read pixels and keep PNGs. The test is skipped
// where no offscreen GL is available; with ROLLMERGE_SCREENSHOT_DIR set, keep() writes the frame
// there.
//
//   class BoardScreen : public test::Offscreen<test::BoardTest> { ... };
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/render.h"

namespace test {

template <class Fixture>
class Offscreen : public Fixture {
 protected:
  static constexpr int kWidth = 540, kHeight = 960;

  void SetUp() override {
    Fixture::SetUp();
    if (this->HasFatalFailure() || this->IsSkipped()) return;
    if (!gfx().useOffscreen(kWidth, kHeight)) GTEST_SKIP() << "no offscreen GL here";
  }
  void TearDown() override {
    if (this->runtime_) gfx().useNull();
    Fixture::TearDown();
  }
  engine::RenderSystem& gfx() { return this->rt().template system<engine::RenderSystem>(); }
  // Writes the last frame as <ROLLMERGE_SCREENSHOT_DIR>/<leaf> when that folder is set.
  void keep(const std::string& leaf) {
    if (const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR")) {
      EXPECT_TRUE(gfx().writePng(std::string(dir) + "/" + leaf)) << leaf;
    }
  }
};

}  // namespace test
