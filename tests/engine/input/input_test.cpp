/*
 * Drives the input module with injected pointer and key events and with hand-built SDL events,
 * then checks what colliders' components, UI buttons, virtual buttons and axes make of them.
 * Injected events wait until the next frame is run, so the tests inject first, call frames() and
 * then look at the state. PointerLog stamps each event with its frame number, which lets a test
 * check timing as well as order. The fixture supplies a fixed screen size and a camera, so that
 * screen points map to known places in the scene.
 */
#include "engine/input/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "support/fixture.h"

using namespace engine;

namespace {

// Writes every pointer event it gets, with the frame it came in.
class PointerLog : public Component {
  ENGINE_COMPONENT(PointerLog)
 public:
  std::vector<std::string> events;
  // Runs after the press has been recorded, so a handler that throws still leaves its "pressed"
  // entry in the log.
  std::function<void()> onPress;
  void pointerPressed() override {
    record("pressed");
    if (onPress) onPress();
  }
  void pointerDragged() override { record("dragged"); }
  void pointerReleased() override { record("released"); }

 private:
  void record(const char* what) {
    // Gives entries such as "pressed@12". Tests that don't care about the frame compare just the
    // front part with substr.
    events.push_back(std::string(what) + "@" + std::to_string(Runtime::current().frameCount()));
  }
};

class InputTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // centre() is half of this size, so the two must change together.
    Screen::setSize(540, 960);
    SceneObject* cam = scene().createObject("Camera");
    cam->setTag("MainCamera");
    // Ten units back on the z axis, so that the ray through the screen centre meets a box placed
    // at the origin.
    cam->setPosition({0, 0, -10});
    cam->addComponent<Camera>();
  }

  // A static box under the screen centre's ray (or wherever `position` puts it).
  PointerLog* box(const std::string& name, Vec3 position, Vec3 size = {1, 1, 1}) {
    SceneObject* o = scene().createObject(name);
    o->setPosition(position);
    o->addComponent<BoxCollider>()->setSize(size);
    return o->addComponent<PointerLog>();
  }
  static Vec2 centre() { return {270, 480}; }
  // Presses at `at`, holds for `heldFrames` frames while moving to `to`, then releases there.
  void pressDragRelease(Vec2 at, Vec2 to, int heldFrames) {
    // Takes heldFrames + 2 frames in all: one for the press, one for each move and one for the
    // release.
    Input::injectPointer(at, true);
    frames(1);
    for (int i = 1; i <= heldFrames; ++i) {
      // With heldFrames = 2 the pointer is halfway at i = 1 and at `to` for i = 2. With 0 the loop
      // is skipped, so there is no division by zero.
      Input::injectPointer(at + (to - at) * (float(i) / float(heldFrames)), true);
      frames(1);
    }
    Input::injectPointer(to, false);
    frames(1);
  }
};

TEST_F(InputTest, PressDragAndReleaseGoToTheHitColliderAndItsBodyWhateverIsUnderThePointerLater) {
  // A unit: the rigid body on the root, the collider on a child (as the drag setup has it).
  SceneObject* unit = scene().createObject("Unit");
  unit->setPosition({0, 0, 0});
  auto* body = unit->addComponent<RigidBody>();
  // Kinematic, so gravity does not pull the unit out from under the pointer.
  body->setKinematic(true);
  PointerLog* rootLog = unit->addComponent<PointerLog>();
  SceneObject* hitbox = scene().createObject("Hitbox", unit);
  hitbox->addComponent<BoxCollider>();
  PointerLog* childLog = hitbox->addComponent<PointerLog>();
  PointerLog* switchedOff = hitbox->addComponent<PointerLog>();
  // Sits on the very object that is hit, to show that a disabled component is passed over while
  // its enabled neighbour gets the events.
  switchedOff->setEnabled(false);
  PointerLog* other = box("Other", {4, 0, 0});
  frames(1);  // everything starts

  // Read after the start-up frame, so that f + 1 is the frame that takes the press.
  int64_t f = rt().frameCount();
  // Ends far off the unit, over the other box: the press still owns the drag and the release.
  pressDragRelease(centre(), Camera::main()->worldToScreenPoint({4, 0, 0}), 2);
  // The press frame yields both a press and a drag, the two held frames a drag each, and the
  // release frame just the release.
  const std::vector<std::string> expected = {
      "pressed@" + std::to_string(f + 1), "dragged@" + std::to_string(f + 1),
      "dragged@" + std::to_string(f + 2), "dragged@" + std::to_string(f + 3),
      "released@" + std::to_string(f + 4)};
  EXPECT_EQ(childLog->events, expected);
  EXPECT_EQ(rootLog->events, expected);
  EXPECT_TRUE(switchedOff->events.empty());
  EXPECT_TRUE(other->events.empty());
  EXPECT_TRUE(Input::pressedComponents().empty());

  // Nothing under the pointer: nothing anywhere.
  pressDragRelease({20, 20}, centre(), 2);
  // This press began on empty space and ended over the hitbox: moving onto a collider with the
  // button held does not start events for it.
  EXPECT_EQ(childLog->events.size(), expected.size());
  EXPECT_TRUE(other->events.empty());
}

TEST_F(InputTest, PressOnAUiButtonClicksItAndNeverReachesTheObjectBehind) {
  // Large enough to lie behind both the button and the point 200 pixels beside it, so the wall's
  // silence in the first press is due to the button.
  PointerLog* wall = box("Wall", {0, 0, 0}, {20, 20, 1});
  SceneObject* canvas = scene().createObject("Canvas");
  canvas->addComponent<Canvas>();
  SceneObject* b = scene().createObject("Button", canvas);
  b->addComponent<RectTransform>()->sizeDelta = {100, 100};
  b->addComponent<Image>();
  int clicks = 0;
  b->addComponent<Button>()->onClick.addListener([&] { ++clicks; });
  frames(1);

  // The move of 5 pixels each way stays inside the 100 by 100 button, so the release still counts
  // as a click.
  pressDragRelease(centre(), centre() + Vec2{5, 5}, 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(wall->events.empty()) << wall->events.front();
  EXPECT_TRUE(Input::pressOnUi()) << "still the button's in its release frame";

  // Beside the button the same wall takes the press.
  pressDragRelease(centre() + Vec2{200, 0}, centre(), 1);
  // The pointer was let go over the button, but the press had started on the wall, so no click is
  // added.
  EXPECT_EQ(clicks, 1);
  // One held frame gives pressed, dragged, dragged and released.
  ASSERT_EQ(wall->events.size(), 4u);
  EXPECT_EQ(wall->events.front().substr(0, 7), "pressed");
  EXPECT_FALSE(Input::pressOnUi());
}

TEST_F(InputTest, AButtonWithAKeyHoldsThatKeyFromItsPressToItsRelease) {
  SceneObject* canvas = scene().createObject("Canvas");
  canvas->addComponent<Canvas>();
  SceneObject* b = scene().createObject("Fire", canvas);
  b->addComponent<RectTransform>()->sizeDelta = {100, 100};
  b->addComponent<Image>();
  b->addComponent<Button>()->key = "Space";
  frames(1);
  Input::injectPointer(centre(), true);
  frames(1);
  // The key goes down in the same frame as the pointer press, and getKeyDown holds for that one
  // frame, as the next step shows.
  EXPECT_TRUE(Input::getKeyDown(Key::Space));
  EXPECT_TRUE(Input::getKey(Key::Space));
  EXPECT_TRUE(Input::getButton("Fire1")) << "the press is still pointer button 0";
  frames(1);
  EXPECT_TRUE(Input::getKey(Key::Space));
  EXPECT_FALSE(Input::getKeyDown(Key::Space));
  Input::injectPointer(centre(), false);
  frames(1);
  EXPECT_TRUE(Input::getKeyUp(Key::Space));
  EXPECT_FALSE(Input::getKey(Key::Space));
  EXPECT_TRUE(Input::getButtonUp("Fire1")) << "both let go in the same frame";
  frames(1);
  EXPECT_FALSE(Input::getKeyUp(Key::Space));

  // A key name the input does not know is reported, and holds nothing.
  b->getComponent<Button>()->key = "Spacebar";
  Input::injectPointer(centre(), true);
  frames(1);
  EXPECT_TRUE(loggedError("unknown key 'Spacebar'"));
  EXPECT_FALSE(Input::getKey(Key::Space));
  Input::injectPointer(centre(), false);
  frames(1);
  EXPECT_EQ(keyFromName("LeftCtrl"), Key::LeftCtrl);
  EXPECT_EQ(keyFromName("Num7"), Key::Num7);
  // "None" is a name like the others and maps to Key::None.
  EXPECT_EQ(keyFromName("None"), Key::None);
}

TEST_F(InputTest, DestroyingOrSwitchingOffThePressedObjectEndsItsEventsSafely) {
  SceneObject* unit = scene().createObject("Unit");
  unit->addComponent<RigidBody>()->setKinematic(true);
  PointerLog* rootLog = unit->addComponent<PointerLog>();
  SceneObject* hitbox = scene().createObject("Hitbox", unit);
  hitbox->addComponent<BoxCollider>();
  PointerLog* childLog = hitbox->addComponent<PointerLog>();
  // A press handler that throws is logged and ends that handler only.
  childLog->onPress = [] { throw std::runtime_error("boom"); };
  frames(1);

  Input::injectPointer(centre(), true);
  frames(1);
  EXPECT_TRUE(loggedError("pointerPressed: boom"));
  EXPECT_EQ(childLog->events.size(), 2u) << "the throw ended the press handler only";
  // The hitbox goes while it is pressed. childLog goes with it and must not be read from here on,
  // but the log on the root keeps receiving drags.
  destroy(hitbox);
  frames(2);
  // The inactive frame adds no event, yet the unit keeps its part in the press and hears the
  // release once it is active again.
  unit->setActive(false);
  frames(1);
  unit->setActive(true);
  Input::injectPointer(centre(), false);
  frames(1);
  // pressed + dragged on the press frame, dragged for the two frames before deactivation, and
  // the release after reactivation.
  EXPECT_EQ(rootLog->events.size(), 5u);
  EXPECT_EQ(rootLog->events.back().substr(0, 8), "released");
}

TEST_F(InputTest, Fire1FollowsPointerButtonZeroAndLeftCtrlFrameByFrame) {
  struct Step {
    const char* what;
    std::function<void()> inject;
    // Expected state after the frame that follows `inject`. The steps build on each other, since
    // nothing is reset between them.
    bool held, down, up;
  };
  const Step steps[] = {
      {"pointer down",
       [] {
         Input::injectPointer({10, 10}, true);
       },
       true, true, false},
      {"still held", [] {}, true, false, false},
      {"ctrl down while held", [] { Input::injectKey(Key::LeftCtrl, true); }, true, false, false},
      {"pointer up, ctrl held",
       [] {
         // Ctrl is still down, so the virtual button stays held and reports no release until the
         // last of its two sources lets go.
         Input::injectPointer({10, 10}, false);
       },
       true, false, false},
      {"ctrl up", [] { Input::injectKey(Key::LeftCtrl, false); }, false, false, true},
      {"idle", [] {}, false, false, false},
      {"tap between two frames",
       [] {
         // Both changes arrive before one poll. The frame then reports down and up together with
         // held false, so a quick tap is not lost.
         Input::injectPointer({10, 10}, true);
         Input::injectPointer({10, 10}, false);
       },
       false, true, true},
      {"idle again", [] {}, false, false, false},
  };
  for (const Step& s : steps) {
    // Read before injecting, to show that the event changes nothing until a frame polls it.
    bool before = Input::getButton("Fire1");
    s.inject();
    EXPECT_EQ(Input::getButton("Fire1"), before) << s.what << ": applied only at the next poll";
    frames(1);
    EXPECT_EQ(Input::getButton("Fire1"), s.held) << s.what;
    EXPECT_EQ(Input::getButtonDown("Fire1"), s.down) << s.what;
    EXPECT_EQ(Input::getButtonUp("Fire1"), s.up) << s.what;
  }
  // An unknown name reads as not held and is logged as an error.
  EXPECT_FALSE(Input::getButton("Fire9"));
  EXPECT_TRUE(loggedError("input: unknown virtual button 'Fire9'"));
}

TEST_F(InputTest, KeysAndAxesTakeTheLargerOfKeyboardAndOnScreenValues) {
  Input::injectKey(Key::Space, true);
  Input::injectKey(Key::W, true);
  frames(1);
  EXPECT_TRUE(Input::getKeyDown(Key::Space));
  EXPECT_TRUE(Input::getButton("Jump"));
  EXPECT_FLOAT_EQ(Input::getAxis("Vertical"), 1);
  EXPECT_FLOAT_EQ(Input::getAxis("Horizontal"), 0);
  // A virtual axis takes effect at once, with no frame in between, unlike injected keys.
  Input::setVirtualAxis("Horizontal", -0.4f);
  Input::setVirtualAxis("Vertical", -0.6f);
  // The larger value is picked by its size without the sign: -0.4 wins over the keyboard's 0.
  EXPECT_FLOAT_EQ(Input::getAxis("Horizontal"), -0.4f);
  EXPECT_FLOAT_EQ(Input::getAxis("Vertical"), 1) << "the key is larger";
  Input::injectKey(Key::W, false);
  Input::injectKey(Key::Space, false);
  frames(1);
  EXPECT_TRUE(Input::getKeyUp(Key::Space));
  // With W up the keyboard gives 0, so the on-screen value set earlier shows through; it stays
  // until it is set again.
  EXPECT_FLOAT_EQ(Input::getAxis("Vertical"), -0.6f);
  Input::setVirtualAxis("Vertical", 5);
  EXPECT_FLOAT_EQ(Input::getAxis("Vertical"), 1) << "clamped";
}

// SDL events, built as SDL delivers them.
SDL_Event fingerEvent(uint32_t type, SDL_FingerID finger, float x, float y, SDL_TouchID touch = 7) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = finger;
  // SDL gives finger positions as fractions of the window from 0 to 1, with y growing downwards.
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}
SDL_Event mouseButtonEvent(uint32_t type, int x, int y, uint32_t which = 0) {
  SDL_Event e{};
  e.type = type;
  // SDL_TOUCH_MOUSEID in this field marks a mouse event that SDL made from a touch.
  e.button.which = which;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

TEST_F(InputTest, ATouchAndTheMouseEventsSdlMakesFromItAreOnePress) {
  PointerLog* target = box("Target", {0, 0, 0});
  frames(1);
  // With no window given, the size passed here turns finger fractions into pixels: 0.5, 0.5
  // becomes 270, 480.
  SdlInputSource source(nullptr, {540, 960});

  // A touch at the centre, with the mouse click SDL synthesises from it.
  source.handle(fingerEvent(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
  source.handle(mouseButtonEvent(SDL_MOUSEBUTTONDOWN, 270, 480, SDL_TOUCH_MOUSEID));
  source.handle(fingerEvent(SDL_FINGERDOWN, 2, 0.1f, 0.1f));  // a second finger: ignored
  frames(1);
  EXPECT_TRUE(Input::getMouseButtonDown(0));
  EXPECT_TRUE(Input::pointerIsTouch());
  EXPECT_EQ(Input::mousePosition(), Vec2(270, 480));
  // Lifting the ignored finger must not end the press that the first finger holds.
  source.handle(fingerEvent(SDL_FINGERUP, 2, 0.1f, 0.1f));
  // 0.25 of 960 is 240 pixels from the top, which is 720 from the bottom.
  source.handle(fingerEvent(SDL_FINGERUP, 1, 0.5f, 0.25f));
  source.handle(mouseButtonEvent(SDL_MOUSEBUTTONUP, 270, 240, SDL_TOUCH_MOUSEID));
  frames(1);
  EXPECT_TRUE(Input::getMouseButtonUp(0));
  EXPECT_EQ(Input::mousePosition(), Vec2(270, 720)) << "origin at the bottom-left";
  // Had the synthetic click counted as well, there would be more than one press in this list.
  ASSERT_EQ(target->events.size(), 3u);  // pressed, dragged, released

  // A mouse click, with the touch SDL synthesises from it.
  source.handle(mouseButtonEvent(SDL_MOUSEBUTTONDOWN, 270, 480));
  // The reverse case: SDL_MOUSE_TOUCHID marks a touch made from the mouse, so the press stays a
  // mouse press and pointerIsTouch() is false below.
  source.handle(fingerEvent(SDL_FINGERDOWN, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID));
  frames(1);
  source.handle(fingerEvent(SDL_FINGERUP, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID));
  source.handle(mouseButtonEvent(SDL_MOUSEBUTTONUP, 270, 480));
  frames(1);
  EXPECT_FALSE(Input::pointerIsTouch());
  EXPECT_EQ(target->events.size(), 6u);
}

TEST_F(InputTest, SdlKeysRepeatsAndWindowCloseBecomeInputState) {
  SdlInputSource source(nullptr);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  EXPECT_TRUE(source.handle(key));
  frames(1);
  EXPECT_TRUE(Input::getKeyDown(Key::Space));
  key.key.repeat = 1;  // auto-repeat is not a new press
  source.handle(key);
  frames(1);
  EXPECT_FALSE(Input::getKeyDown(Key::Space));
  EXPECT_TRUE(Input::getKey(Key::Space));

  SDL_Event close{};
  close.type = SDL_QUIT;
  source.handle(close);
  // Handling the event does not set the flag yet; the next frame passes it on to the input state
  // and the runtime.
  EXPECT_FALSE(rt().quitRequested());
  frames(1);
  EXPECT_TRUE(Input::quitRequested());
  EXPECT_TRUE(rt().quitRequested());
}

}  // namespace
