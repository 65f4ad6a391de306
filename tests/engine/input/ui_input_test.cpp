// The UI's widgets driven through the input module, as the game drives them.
#include <cmath>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/ui/ui.h"
#include "support/fixture.h"

using namespace engine;

namespace {

// Records the scene-bound calls it receives.
class Receiver : public Component {
  ENGINE_COMPONENT(Receiver)
 public:
  std::vector<std::string> calls;
  // These names are what the "operation" entries in the scene text refer to, so both spellings
  // must match exactly. opWith hands over the argument as the given type: the text "128" arrives
  // as the int 128.
  void fields(FieldVisitor& v) override {
    v.op("PlayGame", [this] { calls.push_back("PlayGame"); });
    v.opWith<int>("SetLevelNumberTransparecy",
                  [this](int a) { calls.push_back("alpha " + std::to_string(a)); });
    v.opWith<std::string>("ResetTarget", [this](std::string t) { calls.push_back("target " + t); });
  }
};

class UiInputTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Must come before a scene is loaded, because the scene text names "Receiver" as a component
    // type.
    engine::registerComponent<Receiver>();
    Screen::setSize(540, 960);
  }
  Vec2 centreOf(std::string_view name) {
    // Taken from the laid-out rectangle, so the tests need no screen positions of their own.
    return object(name)->getComponent<RectTransform>()->screenRect().center();
  }
};

// The first and third bindings name just the target object, the second its component too.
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
        {"target": "mgr", "operation": "ResetTarget", "argument": "Cam1"}]}]}]}]})";

TEST_F(UiInputTest, InjectedPointerClicksButtonsAndDrivesTheJoystickAxis) {
  ASSERT_TRUE(load(kButtons));
  // Adds to the scene already loaded: the button and its receiver are still used below.
  ASSERT_TRUE(load(R"({"objects": [{"name": "Pad", "components": [{"type": "Canvas"}],
    "children": [{"name": "stick", "components": [{"type": "RectTransform",
        "anchorMin": [0, 0], "anchorMax": [0, 0], "sizeDelta": [160, 160],
        "anchoredPosition": [100, 100]}, {"type": "Image"}, {"type": "Joystick"}]}]}]})"));
  auto* rec = object("Managers")->getComponent<Receiver>();
  Vec2 play = centreOf("play");
  Input::injectPointer(play, true);
  frames(1);
  // A press alone does not click; the bound calls come with the release.
  EXPECT_TRUE(rec->calls.empty());
  Input::injectPointer(play, false);
  frames(1);
  EXPECT_EQ(rec->calls.size(), 3u);  // clicked once, with all three bound calls

  Vec2 c = centreOf("stick");  // radius 80 pixels at 540x960
  Input::injectPointer(c, true);
  frames(1);
  Input::injectPointer(c + Vec2(0, 40), true);  // a move while held
  frames(1);
  // 40 of the 80 pixel radius gives 0.5.
  EXPECT_NEAR(Input::getAxis("Vertical"), 0.5f, 1e-4f);
  EXPECT_NEAR(Input::getAxis("Horizontal"), 0, 1e-4f);
  Input::injectPointer(c + Vec2(80, 40), true);
  frames(1);
  // The offset (80, 40) is (1, 0.5) in radii, with a length of about 1.118. That is past the rim,
  // so it is scaled back to length 1, which leaves 2 / sqrt(5), about 0.894, for x.
  EXPECT_NEAR(Input::getAxis("Horizontal"), 2 / std::sqrt(5.f), 1e-4f);
  Input::injectPointer(c + Vec2(80, 40), false);
  frames(1);
  // Letting go returns both axes to exactly 0, although the pointer was released away from the
  // centre.
  EXPECT_EQ(Input::getAxis("Vertical"), 0);
  EXPECT_EQ(Input::getAxis("Horizontal"), 0);
}

}  // namespace
