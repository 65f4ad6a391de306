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
    // Software GL is slow: only the frames a test looks at are drawn.
    gfx().setDrawOnDemand(true);
    // Software GL draws every simulated frame: shadows and samples only when the frames are
    // kept as pictures, or when a test asks for them (fullQuality).
    if (!std::getenv("ROLLMERGE_SCREENSHOT_DIR")) gfx().setQualityLimit({false, 1, 1024});
  }
  void fullQuality() { gfx().setQualityLimit({true, 64, 1 << 14}); }
  void TearDown() override {
    if (this->runtime_) gfx().useNull();
    Fixture::TearDown();
  }
  engine::RenderSystem& gfx() { return this->rt().template system<engine::RenderSystem>(); }
  // Writes the last frame as <ROLLMERGE_SCREENSHOT_DIR>/<leaf> when that folder is set, and the
  // same frame drawn again at 1080 x 1920 as <leaf>_1080.png.
  void keep(const std::string& leaf) {
    const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR");
    if (!dir) return;
    EXPECT_TRUE(gfx().writePng(std::string(dir) + "/" + leaf)) << leaf;
    const int w = engine::Screen::width(), h = engine::Screen::height();
    engine::Screen::setSize(1080, 1920);
    gfx().renderNow();
    EXPECT_TRUE(
        gfx().writePng(std::string(dir) + "/" + leaf.substr(0, leaf.rfind('.')) + "_1080.png"));
    engine::Screen::setSize(w, h);
    gfx().renderNow();
  }
};

}  // namespace test
