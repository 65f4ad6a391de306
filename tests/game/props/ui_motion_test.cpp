// The main scene's UI cues: the PLAY button pulses, the coin counter bobs, the complete panel's
// card, header and check come in when the panel shows, the fail card shakes; all in real time.
// With ROLLMERGE_SCREENSHOT_DIR set, the start screen is kept at two moments of the pulse
// (start_pulse_small.png, start_pulse_big.png) and the complete panel mid-entrance
// (complete_entrance.png).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/render.h"
#include "game/props/motion_cue.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;

class UiMotion : public test::GameTest {
 protected:
  engine::SceneObject* at(std::string_view path) {
    engine::SceneObject* o = findAny(path);
    EXPECT_NE(o, nullptr) << path;
    return o;
  }
  // Runs frames for `seconds` of real time with the game slowed, as after a win.
  void slowed(float seconds) {
    rt().setTimeScale(0.3f);
    simulate(seconds);
    rt().setTimeScale(1);
  }
  void keep(engine::RenderSystem* gfx, const char* leaf) {
    const char* dir = std::getenv("ROLLMERGE_SCREENSHOT_DIR");
    if (gfx && dir) {
      EXPECT_TRUE(gfx->writePng(std::string(dir) + "/" + leaf));
    }
  }
  // Offscreen drawing when this machine has it, else null (the motion is tested either way).
  engine::RenderSystem* offscreen() {
    auto& gfx = rt().system<engine::RenderSystem>();
    if (!gfx.useOffscreen(540, 960)) return nullptr;
    gfx.setDrawOnDemand(true);  // only the frames looked at
    return &gfx;
  }
  void TearDown() override {
    rt().system<engine::RenderSystem>().useNull();
    GameTest::TearDown();
  }
};

TEST_F(UiMotion, StartScreenPlayButtonPulsesAndTheCoinCounterBobs) {
  engine::RenderSystem* gfx = offscreen();
  engine::SceneObject* play = at("PlayButton");
  engine::SceneObject* counter = at("CoinCounter");
  ASSERT_NE(play->getComponent<game::MotionCue>(), nullptr);
  const float small = play->localScale().x;
  EXPECT_LT(small, 1.01f);
  const float w0 = play->getComponent<engine::RectTransform>()->screenRect().width;
  keep(gfx, "start_pulse_small.png");
  // Half a period of the ping-pong: the largest, in real time even with the game slowed.
  slowed(0.55f);
  EXPECT_NEAR(play->localScale().x, 1.07f, 0.01f);
  EXPECT_NEAR(play->localScale().y, 1.07f, 0.01f);
  EXPECT_EQ(play->localScale().z, 1) << "only the axes given";
  EXPECT_GT(play->getComponent<engine::RectTransform>()->screenRect().width, w0 * 1.05f);
  keep(gfx, "start_pulse_big.png");
  simulate(0.55f);
  EXPECT_LT(play->localScale().x, 1.01f) << "and back";
  // The counter goes up by 4 and back within 0.7 s, again and again.
  float low = 10, high = -10;
  for (int i = 0; i < 84; ++i) {
    frames(1);
    low = std::min(low, counter->localPosition().y);
    high = std::max(high, counter->localPosition().y);
  }
  EXPECT_LT(low, 0.1f);
  EXPECT_GT(high, 3.9f);
  EXPECT_LE(high, 4.0001f);
  // The pulsing button still takes the tap.
  tapUi("PlayButton");
  EXPECT_TRUE(gm().gamePlaying);
}

TEST_F(UiMotion, CompletePanelComesInAndFailCardShakes) {
  engine::RenderSystem* gfx = offscreen();
  engine::SceneObject* card = at("LevelCompletePanel/Card");
  engine::SceneObject* header = at("LevelCompletePanel/Card/Header");
  engine::SceneObject* check = at("LevelCompletionImage");
  refs().levelCompletePanel->setActive(true);
  frames(1);
  EXPECT_NEAR(card->localScale().x, 0.85f, 0.02f);
  EXPECT_GT(header->localPosition().y, 100) << "the header starts above its place";
  EXPECT_LT(check->localScale().x, 0.05f) << "the check waits for its pop";
  simulate(0.2f);
  keep(gfx, "complete_entrance.png");
  slowed(0.6f);
  EXPECT_NEAR(card->localScale().x, 1, 1e-4f);
  EXPECT_NEAR(header->localPosition().y, 0, 1e-3f);
  EXPECT_NEAR(check->localScale().x, 1, 1e-4f);

  engine::SceneObject* failCard = at("LevelFailPanel/Card");
  refs().levelFailPanel->setActive(true);
  float widest = 0;
  for (int i = 0; i < 12; ++i) {
    frames(1);
    widest = std::max(widest, std::abs(failCard->localPosition().x));
  }
  EXPECT_GT(widest, 2) << "the fail card shakes";
  simulate(0.5f);
  EXPECT_EQ(failCard->localPosition(), Vec3(0)) << "and comes to rest in its place";
}

}  // namespace
