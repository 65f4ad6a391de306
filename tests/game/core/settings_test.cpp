// The settings panel from the start screen: each switch is stored under its own key, survives a
// restart of the game (a store file reopened), and is honoured at once: no sound mixed, no
// vibration sent, no shadows or anti-aliasing drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "engine/audio/audio.h"
#include "engine/platform/haptics.h"
#include "game/core/settings_panel.h"
#include "game/support/game_fixture.h"

namespace {

class Settings : public test::GameTest {
 protected:
  void beforeLoad() override {
    if (storeFile.empty()) {
      std::random_device rd;
      storeFile = (std::filesystem::temp_directory_path() /
                   ("rollmerge-settings-" + std::to_string(rd()) + ".db"))
                      .string();
    }
    engine::setCurrentPrefsPath(storeFile);
    GameTest::beforeLoad();
  }
  void TearDown() override {
    GameTest::TearDown();
    engine::setCurrentPrefsPath("");
  }
  ~Settings() override {
    std::error_code ec;
    if (!storeFile.empty()) std::filesystem::remove(storeFile, ec);
  }
  game::SettingsPanel& settings() { return *engine::findObjectOfType<game::SettingsPanel>(); }
  engine::RenderSystem& render() { return rt().system<engine::RenderSystem>(); }
  const engine::RenderQuality& quality() { return render().quality(); }
  std::string label(const std::string& path) {
    return findAny(path)->getComponent<engine::Text>()->text;
  }
  // A clip played through the engine reaches the mixer at full or at no volume.
  static float mixedPeak() {
    auto clip = engine::AudioClip::fromSamples("tone", std::vector<float>(2000, 0.5f), 44100);
    engine::AudioMixer mixer;
    mixer.play(clip, 1, 1, false);
    std::vector<float> out(2000, 0.f);
    mixer.mix(out.data(), 1000, engine::Audio::isMuted() ? 0.f : 1.f);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    return peak;
  }
  std::string storeFile;
};

TEST_F(Settings, EachSwitchIsStoredHonouredAtOnceAndSurvivesARestart) {
  // First start: everything on, nothing stored yet.
  EXPECT_FALSE(store().hasKey("Sound"));
  EXPECT_FALSE(engine::Audio::isMuted());
  EXPECT_TRUE(engine::Haptics::isEnabled());
  EXPECT_TRUE(quality().shadows);
  EXPECT_GT(quality().samples, 1);
  EXPECT_FALSE(shown("SettingsPanel"));

  // Opened from the start screen, each switch turned off by a tap.
  tapUi("SettingsButton");
  ASSERT_TRUE(shown("SettingsPanel"));
  tapUi("SoundRow/Toggle");
  tapUi("VibrationRow/Toggle");
  EXPECT_EQ(label("QualityRow/Button/Text"), "AUTO");
  tapUi("QualityRow/Button");  // Auto -> High -> Low
  EXPECT_EQ(label("QualityRow/Button/Text"), "HIGH");
  tapUi("QualityRow/Button");
  EXPECT_EQ(store().getInt("Sound", -1), 0);
  EXPECT_EQ(store().getInt("Vibration", -1), 0);
  EXPECT_EQ(store().getInt("Quality", -1), 0);
  EXPECT_TRUE(engine::Audio::isMuted());
  EXPECT_EQ(mixedPeak(), 0.f);
  engine::Haptics::play(engine::HapticEffect::Success);
  EXPECT_TRUE(haptics().played.empty());
  EXPECT_FALSE(quality().shadows);
  EXPECT_LE(quality().samples, 1);
  EXPECT_FALSE(shown("SoundRow/Toggle/On"));
  ASSERT_TRUE(click("CloseButton"));
  EXPECT_FALSE(shown("SettingsPanel"));

  // A restart reopens the store file: the switches are off again before anything is tapped.
  restart({});
  EXPECT_TRUE(engine::Audio::isMuted());
  EXPECT_EQ(mixedPeak(), 0.f);
  engine::Haptics::play(engine::HapticEffect::Failure);
  EXPECT_TRUE(haptics().played.empty());
  EXPECT_FALSE(quality().shadows);
  EXPECT_LE(quality().samples, 1);
  EXPECT_FALSE(findAny("SoundRow/Toggle")->getComponent<engine::Toggle>()->isOn);
  EXPECT_EQ(label("QualityRow/Button/Text"), "LOW");
  EXPECT_FALSE(render().autoQuality());

  // Turned on again, each at once.
  settings().SetSound(true);
  EXPECT_GT(mixedPeak(), 0.4f);
  settings().SetVibration(true);
  engine::Haptics::play(engine::HapticEffect::Success);
  EXPECT_EQ(haptics().played.size(), 1u);
  settings().SetQuality(true);
  EXPECT_TRUE(quality().shadows);
  EXPECT_GT(quality().samples, 1);
  restart({});
  EXPECT_FALSE(engine::Audio::isMuted());
  EXPECT_TRUE(quality().shadows);
}

TEST_F(Settings, QualityIsAutoUnlessAHighOrLowChoiceIsStored) {
  struct Case {
    std::optional<int> stored;  // none first: the store file is kept across the restarts
    bool autoOn, shadows;
    const char* label;
  } cases[] = {{std::nullopt, true, true, "AUTO"},
               {2, true, true, "AUTO"},
               {1, false, true, "HIGH"},
               {0, false, false, "LOW"},
               {5, true, true, "AUTO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
    std::map<std::string, int> stored;
    if (c.stored) stored["Quality"] = *c.stored;
    restart(stored);
    EXPECT_EQ(render().autoQuality(), c.autoOn);
    EXPECT_EQ(quality().shadows, c.shadows);  // Auto's most is the full look
    EXPECT_EQ(label("QualityRow/Button/Text"), c.label);
  }
  EXPECT_TRUE(loggedError("\"Quality\" is 5"));
  // Auto stored as 2; the next level's scene load keeps what it judged so far.
  settings().SetQualityMode(game::SettingsPanel::Quality::Auto);
  EXPECT_EQ(store().getInt("Quality", -1), 2);
  for (double t = 0; t < 3; t += 1.0 / 60) render().addFrameWork(t, 30);
  ASSERT_EQ(render().autoQualityLevel(), 2);
  ASSERT_TRUE(loadMain());
  EXPECT_EQ(render().autoQualityLevel(), 2);
  settings().SetQuality(true);
  EXPECT_FALSE(render().autoQuality());
  EXPECT_EQ(render().effectiveQuality(), quality());
}

TEST_F(Settings, AStoredValueOtherThanZeroOrOneIsLoggedAndTakenAsOn) {
  restart({{"Sound", 7}, {"Vibration", 0}});
  EXPECT_TRUE(loggedError("\"Sound\" is 7"));
  EXPECT_FALSE(engine::Audio::isMuted());
  EXPECT_FALSE(engine::Haptics::isEnabled());
}

}  // namespace
