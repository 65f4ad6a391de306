// The start and gameplay screens drawn offscreen at phone size: the controls a player needs are
// drawn where the layout puts them. With ROLLMERGE_SCREENSHOT_DIR set, the frames are kept as
// start.png and gameplay.png in that folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/render/render.h"
#include "game/support/game_fixture.h"
#include "support/full_disk.h"
#include "support/offscreen.h"

namespace {

class Screens : public test::Offscreen<test::GameTest> {
 protected:
  // The frame's colour at the object's centre, moved by `offset` pixels.
  engine::Color32 pixelAt(std::string_view uiObject, engine::Vec2 offset = {0, 0}) {
    engine::Vec2 c =
        findAny(uiObject)->getComponent<engine::RectTransform>()->screenRect().center();
    return gfx().pixel(int(c.x + offset.x), int(c.y + offset.y));
  }
  // True when some pixel inside the object's rect is (nearly) white: its label was drawn.
  bool hasWhiteText(std::string_view uiObject) {
    engine::Rect r = findAny(uiObject)->getComponent<engine::RectTransform>()->screenRect();
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
      for (int x = int(r.x); x < int(r.x + r.width); ++x) {
        engine::Color32 p = gfx().pixel(x, y);
        if (p.r > 235 && p.g > 235 && p.b > 235) return true;
      }
    return false;
  }
  // Whether the screen rectangle overlaps the box's outline on the screen.
  static bool covers(const engine::Rect& r, const engine::Bounds& b) {
    engine::Vec2 lo(1e9f), hi(-1e9f);
    for (int k = 0; k < 8; ++k) {
      engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(
          {k & 1 ? b.max.x : b.min.x, k & 2 ? b.max.y : b.min.y, k & 4 ? b.max.z : b.min.z});
      lo = glm::min(lo, engine::Vec2(s.x, s.y));
      hi = glm::max(hi, engine::Vec2(s.x, s.y));
    }
    return r.x < hi.x && lo.x < r.x + r.width && r.y < hi.y && lo.y < r.y + r.height;
  }
  static bool near(engine::Color32 p, int r, int g, int b, int tol = 40) {
    return std::abs(p.r - r) < tol && std::abs(p.g - g) < tol && std::abs(p.b - b) < tol;
  }
};

TEST_F(Screens, StartScreenShowsTitleLevelCoinsAndAGreenPlayButton) {
  frames(3);
  ASSERT_EQ(gfx().frameWidth(), 540);
  ASSERT_EQ(gfx().frameHeight(), 960);
  keep("start.png");
  engine::Color32 play = pixelAt("PlayButton");
  EXPECT_TRUE(near(play, 0x2F, 0xBF, 0x71))
      << int(play.r) << "," << int(play.g) << "," << int(play.b);
  EXPECT_TRUE(hasWhiteText("PlayButton"));
  EXPECT_TRUE(hasWhiteText("LevelTextParent"));
  EXPECT_TRUE(hasWhiteText("CoinCounter"));
  EXPECT_TRUE(near(pixelAt("CoinIcon", {0, 17}), 0xFF, 0xC8, 0x3D, 30));

  // The start panel's parts leave the ROLL sign, the tiles and the units in sight.
  std::vector<engine::MeshRenderer*> board;
  for (const char* name : {"RollSpot", "Tiles", "HandPlaced"})
    for (auto* mesh : findAny(name)->getComponentsInChildren<engine::MeshRenderer>())
      board.push_back(mesh);
  ASSERT_GT(board.size(), 15u);
  for (const char* part : {"StartPanel/Title", "StartPanel/Subtitle", "PlayButton",
                           "StartPanel/Hint", "StartPanel/StartCard"}) {
    engine::Rect r = findAny(part)->getComponent<engine::RectTransform>()->screenRect();
    for (auto* mesh : board)
      EXPECT_FALSE(covers(r, mesh->bounds())) << part << " over " << mesh->object()->name();
  }
}

TEST_F(Screens, GameplayScreenShowsBuyButtonUpgradeRowsAndChanceMarkers) {
  ASSERT_TRUE(click("PlayButton"));
  frames(3);
  keep("gameplay.png");
  EXPECT_TRUE(hasWhiteText("BuyButton"));
  engine::Color32 buy = pixelAt("BuyButton/Label");
  EXPECT_GT(buy.r, 200);
  for (int k = 0; k < 5; ++k) {
    engine::Color32 c = pixelAt("Chance" + std::to_string(k));
    EXPECT_TRUE(near(c, 255, 255, 255, 30)) << k;
  }
  for (const char* row : {"CoinBonusRow", "SpotsRow", "StrengthRow"})
    EXPECT_TRUE(hasWhiteText(std::string(row) + "/UpgradeButton")) << row;
}

TEST_F(Screens, EndPanelsShowTheirButtonsOverTheBoard) {
  ASSERT_TRUE(click("PlayButton"));
  ui().LevelFail();
  frames(2);
  keep("failed.png");
  EXPECT_TRUE(hasWhiteText("RestartButton"));
  EXPECT_TRUE(near(pixelAt("RestartButton", {0, 30}), 0xFF, 0x9F, 0x1C));
  refs().levelFailPanel->setActive(false);
  refs().levelCompletePanel->setActive(true);
  frames(2);
  keep("complete.png");
  EXPECT_TRUE(hasWhiteText("NextLevelButton"));
  EXPECT_TRUE(near(pixelAt("NextLevelButton", {0, 30}), 0x2F, 0xBF, 0x71));
}

// Play goes on while the device is full, the player is told, and the first write that gets
// through afterwards saves everything held.
TEST_F(Screens, AFullDeviceIsShownOnScreenAndWhatWasHeldIsSavedOnceThereIsRoom) {
  test::FullDisk disk;
  struct CloseFirst {  // the store lets go of the disk before the disk goes
    ~CloseFirst() { engine::setCurrentPrefsPath(""); }
  } closeFirst;
  const std::string path = tempPath("prefs.db");
  engine::setCurrentPrefsPath(path);
  ASSERT_TRUE(loadMain());
  ASSERT_TRUE(click("PlayButton"));
  frames(2);
  EXPECT_FALSE(shown("DeviceFullNotice"));

  disk.full = true;
  ASSERT_TRUE(click("BuyButton"));
  frames(3);
  advanceRealTime(0.1f);  // the bought unit's tile save
  frames(1);
  ASSERT_TRUE(shown("DeviceFullNotice"));
  EXPECT_EQ(text("DeviceFullNotice/Text"), "Progress can't be saved: the device is full");
  keep("device_full.png");
  EXPECT_TRUE(hasWhiteText("DeviceFullNotice"));
  EXPECT_TRUE(engine::prefs().deviceFull());

  disk.full = false;
  ASSERT_TRUE(click("BuyButton"));
  frames(3);
  advanceRealTime(0.1f);
  frames(1);
  EXPECT_FALSE(shown("DeviceFullNotice")) << "gone once saving works again";
  engine::PreferencesStore file;
  ASSERT_TRUE(file.open(path));
  EXPECT_EQ(file.getInt("Coin", -1), wallet().GetCoins());
  int bought = 0;
  for (auto* t : engine::findObjectsOfType<game::TileReferences>()) {
    EXPECT_EQ(file.hasKey(t->tileId), engine::prefs().hasKey(t->tileId)) << t->tileId;
    EXPECT_EQ(file.getInt(t->tileId, -1), engine::prefs().getInt(t->tileId, -1)) << t->tileId;
    bought += file.hasKey(t->tileId);
  }
  EXPECT_GE(bought, 2) << "both purchases stand on their tiles in the file";
}

TEST_F(Screens, SettingsPanelShowsItsSwitchesOverTheStartScreen) {
  ASSERT_TRUE(click("SettingsButton"));
  frames(2);
  keep("settings.png");
  for (const char* row : {"SoundRow", "VibrationRow"}) {
    // Every switch starts on: its green "ON" pill is drawn.
    engine::Color32 c = pixelAt(std::string(row) + "/Toggle", {-50, 0});
    EXPECT_TRUE(near(c, 0x2F, 0xBF, 0x71)) << row << ": " << int(c.r) << "," << int(c.g);
  }
  // The quality choice is a blue button naming it.
  EXPECT_TRUE(near(pixelAt("QualityRow/Button", {-60, 0}), 0x3A, 0x86, 0xFF));
  EXPECT_TRUE(hasWhiteText("QualityRow/Button"));
  EXPECT_TRUE(hasWhiteText("CloseButton"));
}

}  // namespace
