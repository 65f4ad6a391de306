#include "engine/ui/ui.h"

#include <cmath>

#include "engine/platform/screen.h"
#include "engine/ui/font.h"
#include "support/fixture.h"

using namespace engine;

namespace {

// Records the scene-bound calls it receives.
class Receiver : public Component {
  ENGINE_COMPONENT(Receiver)
 public:
  // One text per call received, in order, so a test can compare both the sequence and the
  // converted arguments.
  std::vector<std::string> calls;
  // Publishes the operations under the names that scene text uses for them. Each opWith states the
  // argument type the stored text has to be turned into, and the names must match the scene text
  // letter for letter.
  void fields(FieldVisitor& v) override {
    v.op("PlayGame", [this] { calls.push_back("PlayGame"); });
    v.opWith<int>("SetLevelNumberTransparecy",
                  [this](int a) { calls.push_back("alpha " + std::to_string(a)); });
    v.opWith<std::string>("ResetTarget", [this](std::string t) { calls.push_back("target " + t); });
    v.opWith<bool>("TutorialSetter", [this](bool b) { calls.push_back(b ? "on" : "off"); });
  }
};

class UiTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Without the registration, scene text could not create a component of type "Receiver".
    engine::registerComponent<Receiver>();
    // At this size a canvas with default settings has scale 1, so canvas units and pixels are the
    // same until a test changes the screen.
    Screen::setSize(540, 960);
  }
  UiSystem& ui() { return rt().system<UiSystem>(); }
  // Expects an object that has a RectTransform; centreOf uses the result without a check.
  RectTransform* rect(std::string_view name) { return object(name)->getComponent<RectTransform>(); }
  Vec2 centreOf(std::string_view name) { return rect(name)->screenRect().center(); }
  // Press and release at one pixel with no frame between them, so the click must be complete when
  // pointerUp returns.
  void click(Vec2 px) {
    ui().pointerDown(px);
    ui().pointerUp(px);
  }
};

// Compares position and size separately, so a failure shows which side is off.
void expectRect(Rect r, Rect want, float tol = 1e-3f) {
  EXPECT_NEAR(r.x, want.x, tol);
  EXPECT_NEAR(r.y, want.y, tol);
  EXPECT_NEAR(r.width, want.width, tol);
  EXPECT_NEAR(r.height, want.height, tol);
}

// ---- layout

TEST_F(UiTest, CanvasScalesWithTheScreenByWidthHeightOrBoth) {
  SceneObject* o = scene().createObject("Canvas");
  Canvas* c = o->addComponent<Canvas>();
  using Fit = Canvas::Fit;
  struct Case {
    int w, h;
    Fit fit;
    float match, scale;
  };
  // The reference size is 540 by 960. At 1080 by 960 the width ratio is 2 and the height ratio 1:
  // match 0 takes the width, match 1 the height, and 0.5 their geometric mean, the square root of
  // 2. Contain takes the smaller ratio and Cover the larger.
  const Case cases[] = {{540, 960, Fit::Blend, 0.5f, 1},
                        {1080, 1920, Fit::Blend, 0.5f, 2},
                        {1080, 960, Fit::Blend, 0, 2},
                        {1080, 960, Fit::Blend, 1, 1},
                        {1080, 960, Fit::Blend, 0.5f, std::sqrt(2.f)},
                        {270, 960, Fit::Blend, 1, 1},
                        {270, 960, Fit::Blend, 0, 0.5f},
                        // Contain keeps the whole reference rect: a 9:21 phone scales by its
                        // width, a landscape window by its height; the match does not count.
                        {1080, 2520, Fit::Contain, 1, 2},
                        {1280, 720, Fit::Contain, 0, 0.75f},
                        {1080, 1920, Fit::Contain, 0.5f, 2},
                        // Cover fills the screen with it, cutting the longer side.
                        {1080, 2520, Fit::Cover, 0, 2.625f},
                        {1280, 720, Fit::Cover, 1, 1280.f / 540}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.w << "x" << k.h << " fit " << int(k.fit) << " match " << k.match);
    Screen::setSize(k.w, k.h);
    c->fit = k.fit;
    c->matchWidthOrHeight = k.match;
    EXPECT_NEAR(c->scaleFactor(), k.scale, 1e-4f);
    // The canvas measures the screen in its own units. At 1080 by 960 with scale 2 it is 540 by
    // 480.
    expectRect(c->rect(), {0, 0, k.w / k.scale, k.h / k.scale}, 1e-2f);
    if (k.fit == Fit::Contain) {
      // The smaller ratio is used here, so neither side can fall short of the reference; the slack
      // is for rounding.
      EXPECT_GE(c->rect().width, c->referenceResolution.x - 1e-3f);
      EXPECT_GE(c->rect().height, c->referenceResolution.y - 1e-3f);
    }
  }
}

TEST_F(UiTest, RectsFollowAnchorsPivotSizeAndAnchoredPosition) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [
      {"name": "centre", "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}]},
      {"name": "topRight", "components": [{"type": "RectTransform", "anchorMin": [1, 1],
        "anchorMax": [1, 1], "pivot": [1, 1], "sizeDelta": [80, 40], "anchoredPosition": [-10, -20]}]},
      {"name": "bottomBar", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 0], "pivot": [0.5, 0], "sizeDelta": [-40, 100]}]},
      {"name": "panel", "scale": [2, 2, 1], "components": [{"type": "RectTransform",
        "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100],
        "anchoredPosition": [20, 30]}],
       "children": [{"name": "inner", "components": [{"type": "RectTransform",
         "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20]}]},
                    {"name": "plain"},
                    {"name": "moved", "position": [15, -5, 0], "components": [{"type":
                      "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                      "sizeDelta": [10, 10]}]}]}]}]})"));
  struct Case {
    const char* name;
    Rect canvas;
  };
  // Origin is the bottom left. "centre" gives only a size, so it sits mid-canvas: (540 - 100) / 2
  // = 220 and (960 - 50) / 2 = 455. "bottomBar" spans the width less 40, which leaves 20 on each
  // side. "panel" is 100 units square but scaled by 2 about its lower left pivot, so it covers
  // 200.
  const Case cases[] = {
      {"centre", {220, 455, 100, 50}},
      {"topRight", {540 - 10 - 80, 960 - 20 - 40, 80, 40}},
      {"bottomBar", {20, 0, 500, 100}},
      {"panel", {20, 30, 200, 200}},
      {"inner", {20 + 2 * 10, 30 + 2 * 10, 160, 160}},  // the parent's scale applies
      {"moved", {20 + 2 * 15, 30 - 2 * 5, 20, 20}},     // local position adds, scaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(rect(c.name)->canvasRect(), c.canvas);
  }
  // The screen rect is the canvas rect at the canvas's scale.
  Screen::setSize(1080, 1920);
  // The scale is now 2, so the offsets of 10 and 20 and the size of 80 by 40 all double in pixels.
  expectRect(rect("topRight")->screenRect(), {1080 - 20 - 160, 1920 - 40 - 80, 160, 80});
  // The size is in the element's own units, before the panel's scale: 100 - 20 = 80, against 160
  // on the canvas.
  EXPECT_EQ(rect("inner")->size(), Vec2(80, 80));
  // Standing below a canvas does not give an object a RectTransform by itself.
  EXPECT_EQ(object("plain")->getComponent<RectTransform>(), nullptr);
}

// Under a notch and above a home bar: whatever is anchored to a point, an edge or a corner keeps
// inside the safe area, by its own anchors; a background still covers the whole screen, a band
// along the bottom reaches under the home bar, and their anchored children keep inside.
TEST_F(UiTest, AnchoredElementsKeepInsideTheSafeAreaAndBackgroundsBleed) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [
      {"name": "topLeft", "components": [{"type": "RectTransform", "anchorMin": [0, 1],
        "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [80, 40], "anchoredPosition": [12, -12]}]},
      {"name": "bottomBar", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 0], "pivot": [0.5, 0], "sizeDelta": [0, 100]}],
       "children": [{"name": "barButton", "components": [{"type": "RectTransform",
         "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [50, 20]}]}]},
      {"name": "bottomButton", "components": [{"type": "RectTransform", "anchorMin": [0.5, 0],
        "anchorMax": [0.5, 0], "pivot": [0.5, 0], "sizeDelta": [100, 40]}]},
      {"name": "centre", "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}]},
      {"name": "panel", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
       "children": [{"name": "pill", "components": [{"type": "RectTransform",
         "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1], "sizeDelta": [60, 30]}]},
        {"name": "dim", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
         "anchorMax": [1, 1], "sizeDelta": [0, 0]}]}]}]}]})"));
  struct Restore {
    ~Restore() { Screen::setSafeArea({}); }
  } restore;
  // 540 x 960 canvas units on 1080 x 1920 pixels: 2 pixels a unit. Insets in pixels: 47 and 34
  // points at that density, 20 at the sides (a landscape notch).
  Screen::setSize(1080, 1920);
  Screen::setSafeArea({40, 94, 40, 68});
  struct Case {
    const char* name;
    Rect screen;
  };
  const Case cases[] = {
      {"topLeft", {40 + 24, 1920 - 94 - 24 - 80, 160, 80}},
      {"bottomBar", {0, 0, 1080, 68 + 200}},  // from the screen's bottom edge
      {"barButton", {40, 68, 100, 40}},       // inside the bar, above the home bar
      {"bottomButton", {440, 68, 200, 80}},
      {"centre", {440, 960 - 50 + (68 - 94) / 2.f, 200, 100}},
      {"panel", {0, 0, 1080, 1920}},
      {"dim", {0, 0, 1080, 1920}},
      {"pill", {1080 - 40 - 120, 1920 - 94 - 60, 120, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(rect(c.name)->screenRect(), c.screen, 1e-2f);
  }
  // Insets that would leave less than half the screen are cut to leave half.
  Screen::setSafeArea({0, 1500, 0, 1500});
  expectRect(rect("bottomButton")->screenRect(), {440, 480, 200, 80}, 1e-2f);
  // None: the layout as it always was.
  Screen::setSafeArea({-5, 0, 0, 0});
  expectRect(rect("topLeft")->screenRect(), {24, 1920 - 24 - 80, 160, 80}, 1e-2f);
  expectRect(rect("bottomBar")->screenRect(), {0, 0, 1080, 200}, 1e-2f);
}

TEST_F(UiTest, ALandscapeScreenUsesTheLandscapeScaleAndPlacements) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas",
      "fit": "Contain", "landscapeReferenceResolution": [960, 540]}],
    "children": [
      {"name": "card", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 0], "pivot": [0.5, 0], "sizeDelta": [0, 230]},
        {"type": "LandscapeRect", "anchorMin": [1, 0], "anchorMax": [1, 1], "pivot": [1, 0.5],
         "sizeDelta": [400, 0]}]},
      {"name": "pill", "components": [{"type": "RectTransform", "anchorMin": [0, 1],
        "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 40]}]}]}]})"));
  // Portrait: the RectTransform's own values, the portrait scale (540 x 960 on 1080 x 1920).
  Screen::setSize(1080, 1920);
  expectRect(rect("card")->screenRect(), {0, 0, 1080, 460});
  // Landscape 1688 x 780: by 960 x 540, contained: 780 / 540 pixels a unit; the card is a
  // column at the right, the pill keeps its place and grows with the scale.
  Screen::setSize(1688, 780);
  const float k = 780.f / 540.f;
  expectRect(rect("card")->screenRect(), {1688 - 400 * k, 0, 400 * k, 780}, 1e-2f);
  expectRect(rect("pill")->screenRect(), {0, 780 - 40 * k, 100 * k, 40 * k}, 1e-2f);
}

TEST_F(UiTest, ElementsPlacedAtAScreenPointShareTheirParentsFrame) {
  // The coin flight: an image put at a projected point, then moved to the counter's anchored
  // position in the same parent frame ends exactly on the counter.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [{"name": "hud", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
      "children": [
        {"name": "counter", "components": [{"type": "RectTransform", "anchorMin": [1, 1],
          "anchorMax": [1, 1], "sizeDelta": [60, 60], "anchoredPosition": [-50, -50]}]},
        {"name": "coin", "components": [{"type": "RectTransform", "anchorMin": [1, 1],
          "anchorMax": [1, 1], "sizeDelta": [40, 40]}, {"type": "Image"}]}]}]}]})"));
  // The second size and the square one differ in shape from the reference, so the conversion can't
  // lean on a scale of 1 or on equal ratios.
  for (auto size : {std::pair{540, 960}, std::pair{1242, 2688}, std::pair{900, 900}}) {
    Screen::setSize(size.first, size.second);
    SCOPED_TRACE(size.first);
    const Vec2 points[] = {{100, 200}, {0, 0}, {float(size.first) - 1, 17.5f}};
    for (Vec2 px : points) {
      // Sets a pixel position and reads it back, which proves the two conversions are inverse to
      // each other, at the screen's edges too.
      rect("coin")->setScreenPosition(px);
      Vec2 at = rect("coin")->screenPosition();
      EXPECT_NEAR(at.x, px.x, 1e-3f);
      EXPECT_NEAR(at.y, px.y, 1e-3f);
      EXPECT_NEAR(rect("coin")->screenRect().center().x, px.x, 1e-3f);
    }
    // Works because both elements have the same parent, anchors and default pivot. Their sizes
    // differ, but the pivot points still coincide.
    rect("coin")->anchoredPosition = rect("counter")->anchoredPosition;
    Vec2 a = rect("coin")->screenPosition(), b = rect("counter")->screenPosition();
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
  }
}

// The ink of a text sits where its alignment puts it in its rect, as tall as its font, and
// grows with the screen; an empty text has none.
TEST_F(UiTest, TextInkFollowsAlignmentAndTheScreen) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [{"name": "label", "components": [
      {"type": "RectTransform", "sizeDelta": [400, 60]},
      {"type": "Text", "text": "COIN BONUS", "fontSize": 30}]}]}]})"));
  Text* t = object("label")->getComponent<Text>();
  for (int scale : {1, 2}) {
    Screen::setSize(540 * scale, 960 * scale);
    // Read again for each scale, since the rect in pixels changes with the screen.
    const Rect box = rect("label")->screenRect();
    for (auto [align, side] :
         {std::pair{Text::Alignment::Left, -1}, std::pair{Text::Alignment::Center, 0},
          std::pair{Text::Alignment::Right, 1}}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " side " << side);
      t->alignment = align;
      const Rect ink = t->inkRect();
      // The bounds grow with the scale, so ink that stayed at its old pixel size would fail in the
      // second round.
      EXPECT_GT(ink.width, 100.f * scale);
      EXPECT_LT(ink.width, box.width);
      EXPECT_GT(ink.height, 15.f * scale);
      EXPECT_LE(ink.height, 30.f * scale);
      EXPECT_TRUE(ink.y >= box.y && ink.y + ink.height <= box.y + box.height);
      const float margin = 4.f * scale;
      // The expected centre of the ink: half its width in from the left or right edge of the box,
      // or the middle of the box.
      const float want = side < 0   ? box.x + ink.width * 0.5f
                         : side > 0 ? box.x + box.width - ink.width * 0.5f
                                    : box.center().x;
      EXPECT_NEAR(ink.center().x, want, margin);
    }
  }
  t->text.clear();
  EXPECT_EQ(t->inkRect().width, 0);
}

// Titles, buttons and numbers have their display face wherever the game runs: the desktop's
// font finder and the browser's bundled files both find it.
TEST(Fonts, TheDisplayFaceIsFoundInBothWeights) {
  for (bool bold : {false, true}) {
    // Starts at an invalid value, so the 0 expected below must have been written by the call.
    int index = -1;
    const std::string file = ui_detail::findFontFile("Comfortaa", bold, index, true);
    // Only part of the name is compared, as the folder and file ending depend on the machine.
    EXPECT_NE(file.find(bold ? "Comfortaa-Bold" : "Comfortaa-Regular"), std::string::npos)
        << (bold ? "bold: " : "regular: ") << file;
    EXPECT_EQ(index, 0);
  }
}

// ---- graphics

TEST_F(UiTest, ImageAlphaAndTextFaceColourAreAsSet) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [
      {"name": "marker", "components": [{"type": "RectTransform"},
        {"type": "Image", "color": [0.2, 0.4, 0.6, 0.25]}]},
      {"name": "level", "components": [{"type": "RectTransform"},
        {"type": "Text", "text": "Level 3", "color": [250, 128, 10, 200]}]}]}]})"));
  auto* img = object("marker")->getComponent<Image>();
  // Image colours are read as fractions from 0 to 1, while the text colour below is read as whole
  // numbers up to 255.
  EXPECT_EQ(img->color, (Color{0.2f, 0.4f, 0.6f, 0.25f}));
  // Only the alpha changes; the three colour channels keep their values.
  img->setAlpha(0.3f);
  EXPECT_EQ(img->color, (Color{0.2f, 0.4f, 0.6f, 0.3f}));
  img->color = {1, 0, 0, 1};  // a chance marker painted red
  EXPECT_EQ(img->color, (Color{1, 0, 0, 1}));

  auto* text = object("level")->getComponent<Text>();
  EXPECT_EQ(text->color, (Color32{250, 128, 10, 200}));
  text->color.a = 0;  // invisible, red, green and blue kept
  EXPECT_EQ(text->color, (Color32{250, 128, 10, 0}));
  EXPECT_TRUE(text->onCanvas());

  // The draw list carries both, in draw order, untinted.
  auto list = ui().drawList();
  // The text's alpha is 0 by now and it is still listed: being invisible does not take a graphic
  // out of the draw list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].graphic, img);
  EXPECT_EQ(list[1].graphic, text);
  // The tint is kept apart from the graphic's own colour; without a control to change it, it is
  // white.
  EXPECT_EQ(list[0].tint, (Color{1, 1, 1, 1}));
}

TEST_F(UiTest, TextMeasuresByFontSizeAndWrapsAtWordBreaks) {
  SceneObject* canvas = scene().createObject("Canvas");
  canvas->addComponent<Canvas>();
  SceneObject* o = scene().createObject("t", canvas);
  // From here on this local hides the fixture's rt().
  auto* rt = o->addComponent<RectTransform>();
  rt->sizeDelta = {200, 100};
  auto* t = o->addComponent<Text>();
  t->text = "Lvl: 3 / 10";
  t->fontSize = 20;
  Vec2 small = t->preferredSize();
  t->fontSize = 40;
  Vec2 big = t->preferredSize();
  EXPECT_GT(small.x, 50);
  // Doubling the font size must double the text within a tolerance, as glyph measures need not
  // scale exactly.
  EXPECT_NEAR(big.x / small.x, 2, 0.15f);
  EXPECT_NEAR(big.y / small.y, 2, 0.15f);
  t->text = "Lvl: 3 / 10\nnext";
  // A line break adds one full line height, even with wrapping off.
  EXPECT_NEAR(t->preferredSize().y, 2 * big.y, 1);
  t->text = "one two three four five six seven";
  // Measured with wrapping still off, so it is the height of one line however wide the text is.
  float oneLine = t->preferredSize().y;
  t->wrap = true;
  // Seven words at font size 40 don't fit into a width of 200, so at least three lines are needed;
  // the 1 allows for rounding.
  EXPECT_GE(t->preferredSize().y, 3 * oneLine - 1);
  EXPECT_LE(t->preferredSize().x, 200);
  t->text = "";
  // Empty text takes no room at all, not even the height of a line.
  EXPECT_EQ(t->preferredSize(), Vec2(0, 0));
}

TEST_F(UiTest, WrappedLinesComeOutEvenWithoutALoneLastWord) {
  SceneObject* canvas = scene().createObject("Canvas");
  canvas->addComponent<Canvas>();
  SceneObject* o = scene().createObject("t", canvas);
  auto* rt = o->addComponent<RectTransform>();
  auto* t = o->addComponent<Text>();
  t->fontSize = 24;
  t->text = "Hold anywhere to aim, release to";
  const Vec2 most = t->preferredSize();
  t->text += " fire";
  t->wrap = true;
  // Just wide enough for all but the last word: a greedy fill leaves "fire" alone below.
  rt->sizeDelta = {most.x + 2, 200};
  const Vec2 wrapped = t->preferredSize();
  EXPECT_NEAR(wrapped.y, 2 * most.y, 1) << "still two lines";
  EXPECT_LT(wrapped.x, 0.75f * most.x) << "the words shared out between them";
  // Text that fits stays on one line at its own width.
  rt->sizeDelta = {2 * most.x, 200};
  EXPECT_NEAR(t->preferredSize().y, most.y, 1);
}

// ---- buttons and toggles

const char* kButtons = R"({"objects": [
  {"name": "Managers", "id": "mgr", "components": [{"type": "Receiver"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "play", "components": [{"type": "RectTransform", "sizeDelta": [200, 80],
       "anchoredPosition": [0, -200]},
      {"type": "Image", "color": [0.2, 0.6, 1, 1], "cornerRadius": 20},
      {"type": "Button", "onClick": [
        {"target": "mgr", "operation": "PlayGame"},
        {"target": "mgr", "component": "Receiver", "operation": "SetLevelNumberTransparecy",
         "argument": "128", "argumentKind": "Int"},
        {"target": "mgr", "operation": "ResetTarget", "argument": "Cam1"}]}],
     "children": [{"name": "label", "components": [{"type": "RectTransform",
        "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "color": [1, 1, 1, 1]}]}]},
    {"name": "buy", "components": [{"type": "RectTransform", "sizeDelta": [200, 80],
       "anchoredPosition": [0, 200]},
      {"type": "Image"}, {"type": "Button", "interactable": false,
       "onClick": [{"target": "mgr", "operation": "PlayGame"}]}]},
    {"name": "tutorial", "components": [{"type": "RectTransform", "sizeDelta": [80, 80],
       "anchoredPosition": [200, 0]},
      {"type": "Image"}, {"type": "Toggle", "isOn": false,
       "onValueChanged": [{"target": "mgr", "operation": "TutorialSetter"}]}]}]}]})";

// A button that cannot be clicked is drawn grey as a whole: its face, its labels and icons.
TEST_F(UiTest, EverythingOnAButtonThatCannotBeClickedIsDrawnGrey) {
  ASSERT_TRUE(load(kButtons));
  auto disabledOf = [&](const char* name) {
    for (const auto& e : ui().drawList())
      if (e.graphic->object()->name() == name) return e.disabled;
    ADD_FAILURE() << name << " not drawn";
    return false;
  };
  EXPECT_TRUE(disabledOf("buy"));
  EXPECT_FALSE(disabledOf("play"));
  EXPECT_FALSE(disabledOf("label"));
  object("play")->getComponent<Button>()->setInteractable(false);
  EXPECT_TRUE(disabledOf("play"));
  EXPECT_TRUE(disabledOf("label")) << "a child of the button greys with it";
  EXPECT_FALSE(disabledOf("tutorial"));

  const engine::Color blue = engine::disabledLook({0.2f, 0.6f, 1, 0.8f});
  EXPECT_FLOAT_EQ(blue.r, blue.g);
  EXPECT_FLOAT_EQ(blue.g, blue.b);
  EXPECT_FLOAT_EQ(blue.a, 0.8f);
  const engine::Color white = engine::disabledLook({1, 1, 1, 1});
  EXPECT_GT(white.r - blue.r, 0.2f) << "a white label stays legible on its greyed face";
}

TEST_F(UiTest, APressAndReleaseOnAButtonClickItAndRunItsSceneBoundCalls) {
  ASSERT_TRUE(load(kButtons));
  auto* rec = object("Managers")->getComponent<Receiver>();
  auto* play = object("play")->getComponent<Button>();
  int listened = 0;
  // A run-time listener beside the calls stored in the scene; one click must reach both.
  play->onClick.addListener([&] { ++listened; });

  // The button's centre lies 200 below the middle of the canvas, at (270, 280), and it reaches 100
  // to each side and 40 up and down.
  Vec2 at = centreOf("play");
  EXPECT_TRUE(ui().pointerOverInteractive(at));
  EXPECT_TRUE(ui().pointerDown(at));  // consumed: the world never sees it
  EXPECT_TRUE(ui().pressConsumed());
  EXPECT_TRUE(play->isPressed());
  EXPECT_EQ(play->currentTint(), play->pressedColor);
  EXPECT_TRUE(rec->calls.empty());    // nothing until the release
  // An offset of (60, 20) stays inside the button. The label is a child with its own image and
  // lies on top, so the hit has to be passed up to the button that owns it.
  ui().pointerUp(at + Vec2(60, 20));  // released on the button's label, still the button
  EXPECT_FALSE(play->isPressed());
  // The calls run in their stored order. "128" is marked as Int and arrives as a number, while
  // "Cam1" has no kind and arrives as text.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"PlayGame", "alpha 128", "target Cam1"}));
  EXPECT_EQ(listened, 1);

  // Pressed on the button, released elsewhere: no click.
  rec->calls.clear();
  ui().pointerDown(at);
  // The release point is on no element. A click needs both press and release on the same button.
  ui().pointerUp({10, 10});
  EXPECT_TRUE(rec->calls.empty());
  // A press elsewhere is not the UI's and is not consumed.
  EXPECT_FALSE(ui().pointerDown({10, 10}));
  // The flag follows the latest press, so the earlier consumed one no longer counts.
  EXPECT_FALSE(ui().pressConsumed());
  ui().pointerUp({10, 10});
  EXPECT_EQ(listened, 1);
}

// Goes through the states in turn on one button, so listened and the recorded calls carry over
// from step to step.
TEST_F(UiTest, AButtonThatIsNotInteractableIgnoresClicksButStillTakesThePress) {
  ASSERT_TRUE(load(kButtons));
  auto* rec = object("Managers")->getComponent<Receiver>();
  auto* buy = object("buy")->getComponent<Button>();
  int listened = 0;
  buy->onClick.addListener([&] { ++listened; });
  Vec2 at = centreOf("buy");
  EXPECT_TRUE(ui().pointerDown(at));  // a greyed button still shields what lies behind it
  EXPECT_FALSE(buy->isPressed());
  ui().pointerUp(at);
  // A click made from code is refused as well and says so by returning false.
  EXPECT_FALSE(buy->click());
  EXPECT_TRUE(rec->calls.empty());
  EXPECT_EQ(listened, 0);
  EXPECT_EQ(buy->currentTint(), buy->disabledColor);  // the greyed look
  auto list = ui().drawList();
  // The list also holds the graphics of the other controls, so the button's own entry is looked
  // up.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& e) { return e.graphic == buy->graphic(); });
  // The iterator is dereferenced next, so a missing entry must end the test here.
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->tint, buy->disabledColor);

  // Made interactable between frames, the same press and release click it.
  buy->setInteractable(true);
  click(at);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"PlayGame"}));
  EXPECT_EQ(listened, 1);
  // Greyed between the press and the release: no click.
  ui().pointerDown(at);
  // The state is looked at again on release: a press that began while the button was enabled is
  // not enough.
  buy->setInteractable(false);
  ui().pointerUp(at);
  EXPECT_EQ(listened, 1);
  // Hidden buttons are not there at all.
  object("buy")->setActive(false);
  // An inactive button no longer takes the press, unlike a greyed one.
  EXPECT_FALSE(ui().pointerDown(at));
}

TEST_F(UiTest, ToggleFlipsAndReportsItsNewValue) {
  ASSERT_TRUE(load(kButtons));
  auto* rec = object("Managers")->getComponent<Receiver>();
  auto* toggle = object("tutorial")->getComponent<Toggle>();
  std::vector<bool> seen;
  // Listens next to the scene-bound call, which should get the same new value.
  toggle->onValueChanged.addListener([&](bool on) { seen.push_back(on); });
  click(centreOf("tutorial"));
  EXPECT_TRUE(toggle->isOn);
  click(centreOf("tutorial"));
  EXPECT_FALSE(toggle->isOn);
  toggle->setIsOn(false);  // unchanged: no event
  // Changes the value but adds no entry to either record, so both still show only the two clicks.
  toggle->setIsOnWithoutNotify(true);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  toggle->interactable = false;
  click(centreOf("tutorial"));
  // The value is the one set silently above; a click that got through would have flipped it to
  // false.
  EXPECT_TRUE(toggle->isOn);
}

// The stored calls belong to the scene's data and travel with a copy, whereas a listener was added
// to one particular button.
TEST_F(UiTest, CopiesKeepSceneBoundCallsButNotRunTimeListeners) {
  ASSERT_TRUE(load(kButtons));
  auto* play = object("play")->getComponent<Button>();
  int listened = 0;
  play->onClick.addListener([&] { ++listened; });
  SceneObject* copy = instantiate(*object("play"), {0, 0, 0}, kIdentity, object("Canvas"));
  auto* copied = copy->getComponent<Button>();
  EXPECT_EQ(copied->onClick.listenerCount(), 0u);
  // Stops the test before calls[0] is read from a list that may be empty.
  ASSERT_EQ(copied->onClick.calls.size(), 3u);
  // A target inside the copied tree would be another matter; this one lies outside, so the copy
  // refers to the same receiver.
  EXPECT_EQ(copied->onClick.calls[0].target.get(), object("Managers"));  // outside: kept
  EXPECT_TRUE(copied->click());
  EXPECT_EQ(listened, 0);
  // Clicking the copy reaches the original receiver with all three calls, while the original's
  // listener stays silent.
  EXPECT_EQ(object("Managers")->getComponent<Receiver>()->calls.size(), 3u);
}

TEST_F(UiTest, BrokenSceneBoundCallsAreLoggedNotThrown) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "mgr", "id": "mgr", "components": [{"type": "Receiver"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "b", "components": [{"type": "RectTransform"}, {"type": "Button", "onClick": [
        {"target": "mgr", "operation": "LoadNextLevl"},
        {"target": "mgr", "component": "Camera", "operation": "PlayGame"},
        {"target": "mgr", "operation": "SetLevelNumberTransparecy", "argument": "lots",
         "argumentKind": "Int"},
        {"target": null, "operation": "PlayGame"},
        {"target": "mgr", "operation": "PlayGame"}]}]}]}]})"));
  auto* b = object("b")->getComponent<Button>();
  // An exception from a listener must be caught and logged, not passed on to whoever clicked.
  b->onClick.addListener([] { throw std::runtime_error("listener broke"); });
  // The click counts as done even though four of its five stored calls are faulty, each in its own
  // way: unknown operation, wrong component, unreadable number and null target.
  EXPECT_TRUE(b->click());
  EXPECT_TRUE(loggedError("declares the operation 'LoadNextLevl'"));
  EXPECT_TRUE(loggedError("no component Camera on 'mgr'"));
  EXPECT_TRUE(loggedError("'lots'"));
  EXPECT_TRUE(loggedError("no target"));
  EXPECT_TRUE(loggedError("listener broke"));
  // The good call after the broken ones still ran; the bad number gave the default argument.
  EXPECT_EQ(object("mgr")->getComponent<Receiver>()->calls,
            (std::vector<std::string>{"alpha 0", "PlayGame"}));
}

// ---- hit tests

TEST_F(UiTest, TheTopMostTargetTakesThePressAcrossCanvasesAndPanels) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Overlay", "components": [{"type": "Canvas", "sortOrder": 5}], "children": [
      {"name": "modal", "components": [{"type": "RectTransform", "anchorMin": [0, 0.5],
        "anchorMax": [1, 1], "sizeDelta": [0, 0]}, {"type": "Image", "color": [0, 0, 0, 0.6]}]}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "upper", "components": [{"type": "RectTransform", "anchoredPosition": [0, 300]},
        {"type": "Image"}, {"type": "Button"}]},
      {"name": "lower", "components": [{"type": "RectTransform", "anchoredPosition": [0, -300]},
        {"type": "Image"}, {"type": "Button"}]},
      {"name": "label", "components": [{"type": "RectTransform", "anchoredPosition": [0, -300],
        "sizeDelta": [300, 100]}, {"type": "Text", "text": "over the button"}]}]}]})"));
  // The modal panel (a later canvas) covers the upper button: the press lands on the panel,
  // which is no control, so the button stays unpressed and the press is not the UI's.
  Vec2 upper = centreOf("upper");
  // The panel covers the upper half, from 480 to 960, and the button's centre is at 780. The
  // higher sort order puts the panel on top although its canvas comes first in the scene.
  EXPECT_EQ(ui().hitTest(upper), object("modal"));
  // Being over the UI and being over a control are separate questions: the plain panel answers yes
  // to the first and no to the second.
  EXPECT_TRUE(ui().pointerOverUi(upper));
  EXPECT_FALSE(ui().pointerOverInteractive(upper));
  EXPECT_FALSE(ui().pointerDown(upper));
  EXPECT_FALSE(object("upper")->getComponent<Button>()->isPressed());
  ui().pointerUp(upper);
  // A text that is no raycast target does not hide the button under it.
  EXPECT_EQ(ui().hitTest(centreOf("lower")), object("lower"));
  EXPECT_TRUE(ui().pointerOverInteractive(centreOf("lower")));
  // Nothing at an empty spot; the canvas itself is no target.
  EXPECT_EQ(ui().hitTest({5, 5}), nullptr);
  object("modal")->setActive(false);
  // With the panel inactive, the same point reaches the button again.
  EXPECT_TRUE(ui().pointerOverInteractive(upper));
}

// ---- joystick

TEST_F(UiTest, JoystickAxesFollowADragOnTheWidgetAndReturnToZero) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [{"name": "stick", "components": [{"type": "RectTransform",
        "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "sizeDelta": [200, 200],
        "anchoredPosition": [0, 150]}, {"type": "Image", "cornerRadius": 100},
        {"type": "Joystick", "handle": "stick/knob"}],
      "id": "stick",
      "children": [{"name": "knob", "components": [{"type": "RectTransform",
        "sizeDelta": [60, 60]}, {"type": "Image"}]}]}]}]})"));
  auto* stick = object("stick")->getComponent<Joystick>();
  auto* knob = object("stick")->find("knob")->getComponent<RectTransform>();
  Screen::setSize(1080, 1920);  // radius: 100 canvas units = 200 pixels
  Vec2 c = centreOf("stick");
  // A press at the exact centre holds the stick without deflecting it.
  EXPECT_TRUE(ui().pointerDown(c));
  EXPECT_TRUE(stick->isHeld());
  EXPECT_EQ(stick->axis("Vertical"), 0);
  ui().pointerDrag(c + Vec2(0, 100));
  // 100 pixels out of a radius of 200.
  EXPECT_NEAR(stick->axis("Vertical"), 0.5f, 1e-5f);
  EXPECT_NEAR(stick->axis("Horizontal"), 0, 1e-5f);
  // The static lookup by axis name gives the value of the held stick, so callers need no pointer
  // to the widget.
  EXPECT_NEAR(Joystick::axisValue("Vertical"), 0.5f, 1e-5f);
  // Half of the radius of 100 canvas units; the knob moves in canvas units and not in pixels.
  EXPECT_NEAR(knob->anchoredPosition.y, 50, 1e-3f);
  ui().pointerDrag(c + Vec2(-600, -800));  // far outside: clamped to the unit circle
  // The drag is 1000 pixels long, so clamping to length 1 keeps its direction: -600 / 1000 and
  // -800 / 1000.
  EXPECT_NEAR(stick->axis("Horizontal"), -0.6f, 1e-5f);
  EXPECT_NEAR(stick->axis("Vertical"), -0.8f, 1e-5f);
  // An axis name the stick does not serve reads as zero.
  EXPECT_EQ(stick->axis("Jump"), 0);
  ui().pointerUp(c + Vec2(-600, -800));
  EXPECT_FALSE(stick->isHeld());
  EXPECT_EQ(stick->direction(), Vec2(0, 0));
  // The release resets the picture along with the value, so the knob returns to the middle.
  EXPECT_EQ(knob->anchoredPosition, Vec2(0, 0));
  EXPECT_EQ(Joystick::axisValue("Vertical"), 0);
  // A drag that did not start on the widget does not move it.
  ui().pointerDown({5, 1900});
  // Passes over the stick, but the press began elsewhere and that decides who receives the drag.
  ui().pointerDrag(c + Vec2(0, 100));
  EXPECT_EQ(stick->axis("Vertical"), 0);
}

}  // namespace
