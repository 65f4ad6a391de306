// Greying out buttons, chance markers, the level number's alpha and the tutorial switch.
#include <gtest/gtest.h>

#include "engine/ui/ui.h"
#include "game/support/game_fixture.h"

namespace {

class UiRules : public test::GameTest {};

// A button with its own image, an icon and a label image, and an image on a hidden child; and a
// button whose only images are on its children.
constexpr const char* kButtons = R"({"objects": [
  {"name": "Btn", "components": [{"type": "Image", "color": [0.2, 0.6, 1, 1]}, {"type": "Button"}],
   "children": [
     {"name": "ProbeIcon", "components": [{"type": "Image", "color": [1, 0.8, 0.2, 1]}]},
     {"name": "ProbeLabel", "components": [{"type": "Image", "color": [1, 1, 1, 0.9]}]},
     {"name": "HiddenImage", "active": false, "components": [{"type": "Image"}]}]},
  {"name": "Bare", "components": [{"type": "Button"}],
   "children": [
     {"name": "ProbeFirst", "components": [{"type": "Image"}]},
     {"name": "ProbeSecond", "components": [{"type": "Image"}]}]}]})";

TEST_F(UiRules, GreyingLowersEveryImageButTheFirstAndEnablingRestoresNone) {
  ASSERT_TRUE(load(kButtons));
  auto color = [&](const char* n) { return findAny(n)->getComponent<engine::Image>()->color; };
  engine::Button* b = button("Btn");

  ui().SetUIInteractability(b, false);
  EXPECT_FALSE(b->interactable);
  EXPECT_EQ(color("Btn"), (engine::Color{0.2f, 0.6f, 1, 1}));
  EXPECT_EQ(color("ProbeIcon"), (engine::Color{1, 0.8f, 0.2f, 0.3f}));
  EXPECT_EQ(color("ProbeLabel"), (engine::Color{1, 1, 1, 0.3f}));
  EXPECT_EQ(color("HiddenImage").a, 1.f) << "images on inactive objects are not collected";

  ui().SetUIInteractability(b, true);
  EXPECT_TRUE(b->interactable);
  EXPECT_FLOAT_EQ(color("ProbeIcon").a, 0.3f);
  EXPECT_FLOAT_EQ(color("ProbeLabel").a, 0.3f);
  EXPECT_FLOAT_EQ(color("Btn").a, 1.f);

  // Without an image of its own, the first child image is the one spared.
  ui().SetUIInteractability(button("Bare"), false);
  EXPECT_FLOAT_EQ(color("ProbeFirst").a, 1.f);
  EXPECT_FLOAT_EQ(color("ProbeSecond").a, 0.3f);

  ui().SetUIInteractability(nullptr, false);  // nothing to do, nothing breaks
}

TEST_F(UiRules, ChanceMarkersTurnRedOneByOne) {
  auto& chances = refs().chances;
  ASSERT_EQ(chances.size(), 5u);
  engine::Color before = chances[1]->color;
  ui().ChangeChancesColor(0);
  EXPECT_EQ(chances[0]->color, (engine::Color{1, 0, 0, 1}));
  for (size_t k = 1; k < chances.size(); ++k) EXPECT_EQ(chances[k]->color, before) << k;

  ui().ChangeChancesColor(5);
  EXPECT_TRUE(loggedError("no chance marker at index 5"));
  ui().ChangeChancesColor(-1);
  EXPECT_TRUE(loggedError("no chance marker at index -1"));
}

TEST_F(UiRules, LevelNumberTransparencyChangesAlphaOnly) {
  engine::Text& t = *refs().levelText;
  engine::Color32 c = t.color;
  ui().SetLevelNumberTransparecy(0);
  EXPECT_EQ(t.color.a, 0);
  EXPECT_EQ(t.color.r, c.r);
  EXPECT_EQ(t.color.g, c.g);
  EXPECT_EQ(t.color.b, c.b);
  // Scene-bound calls pass a number; it is held to the 8-bit range.
  ui().callOperation("SetLevelNumberTransparecy", 128);
  EXPECT_EQ(t.color.a, 128);
  ui().callOperation("SetLevelNumberTransparecy", 900);
  EXPECT_EQ(t.color.a, 255);
}

TEST_F(UiRules, TutorialAndGameplayPanelsFollowTheirSwitches) {
  ui().TutorialSetter(true);
  EXPECT_TRUE(shown("Tutorial"));
  ui().TutorialSetter(false);
  EXPECT_FALSE(shown("Tutorial"));
  ui().StartGame(true);
  EXPECT_TRUE(shown("GamePlayPanel"));
  EXPECT_FALSE(gm().gamePlaying) << "StartGame shows the panel and nothing else";
  ui().StartGame(false);
  EXPECT_FALSE(shown("GamePlayPanel"));
}

TEST_F(UiRules, ControlsOnScreenReachTheirOperationsThroughThePointer) {
  tapUi("PlayButton");
  EXPECT_TRUE(gm().gamePlaying);
  EXPECT_TRUE(shown("GamePlayPanel"));
  refs().levelCompletePanel->setActive(true);
  tapUi("NextLevelButton");
  frames(1);
  EXPECT_EQ(text("LevelText"), "Level 2");
}

TEST_F(UiRules, FakeLevelIsWrittenOnlyWhenMissing) {
  store().setInt("FakeLevel", 7);
  ASSERT_TRUE(loadMain());
  EXPECT_EQ(store().getInt("FakeLevel"), 7);
}

}  // namespace

namespace {

// Every word on the panels is set in the one display face: bold texts take it by default, the
// others name it. Single symbols (the gear, the hand) come from the face that has them.
class PanelFont : public test::GameTest {};

TEST_F(PanelFont, EveryPanelTextIsInTheDisplayFace) {
  int texts = 0;
  for (engine::Text* t : engine::findObjectsOfType<engine::Text>(true)) {
    if (!t->onCanvas()) continue;
    const bool symbol =
        !t->text.empty() && (unsigned char)t->text[0] >= 0xE2 && t->text.size() <= 4;
    if (symbol) continue;
    ++texts;
    EXPECT_TRUE(t->bold || t->font == "Display")
        << t->object()->name() << " under " << t->object()->parent()->name() << ": \"" << t->text
        << "\" in " << (t->font.empty() ? "the default face" : t->font);
  }
  EXPECT_GT(texts, 20);
}

}  // namespace
