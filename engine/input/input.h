// Input: one pointer (mouse and touch alike), keys, named virtual buttons, axes, quit requests,
// and pointer events over scene objects.
//
// Everything that happens between two frames (OS events through SdlInputSource, or injected by
// tests and autoplay) is queued and applied in frame step 1 by InputSystem::beginFrame; during
// the frame the state does not change. "Down" and "Up" are true for the one frame in which the
// transition was applied; a press and a release that both arrive between two frames give one
// frame in which Down and Up are both true while the button is no longer held.
//
// Pointer events over objects (frame step 3, InputSystem::pointerPhase):
//   - the UI sees the pointer first (UiSystem::pointerDown / pointerDrag / pointerUp); a press
//     it takes (one on a button, toggle or joystick) and that press's drags and release never
//     reach scene objects;
//   - any other press casts a ray from the main camera through the press position against the
//     colliders of the physics world, trigger volumes included (setPointerHitsTriggers turns
//     that off);
//   - the nearest hit's collider object and, when it differs, the object of the collider's rigid
//     body get pointerPressed() on each enabled, started component of theirs;
//   - those same components get pointerDragged() in every frame the pointer stays down (the
//     press frame included), whatever lies under the pointer then;
//   - and pointerReleased() in the frame the pointer goes up.
//   Components destroyed or switched off in between are skipped; nothing is delivered to them.
//   A press that hits nothing delivers nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/math.h"
#include "engine/runtime/runtime.h"

union SDL_Event;
struct SDL_Window;

namespace engine {

class Component;

enum class Key : uint16_t {
  None = 0,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  Space,
  Return,
  Escape,
  Tab,
  Backspace,
  LeftShift,
  RightShift,
  LeftCtrl,
  RightCtrl,
  LeftAlt,
  RightAlt,
  Up,
  Down,
  Left,
  Right,
  Count
};

// The key of a name as content writes it ("Space", "A", "Num1", "LeftCtrl"); None when unknown.
Key keyFromName(std::string_view name);

// Mouse buttons: 0 left (touches act as this one), 1 right, 2 middle.
inline constexpr int kPointerButtons = 3;

// Reads the frame's input state of the current runtime. Outside a runtime, or before any input
// arrived, every query answers "nothing held", position (0, 0), axes 0.
class Input {
 public:
  // ---- pointer
  // Pointer position in pixels of the drawable, origin at the bottom-left corner.
  static Vec2 mousePosition();
  static bool getMouseButton(int button);      // held this frame
  static bool getMouseButtonDown(int button);  // went down this frame
  static bool getMouseButtonUp(int button);    // went up this frame
  // True when the pointer this frame comes from a touch (false: the mouse).
  static bool pointerIsTouch();

  // ---- keys
  static bool getKey(Key key);
  static bool getKeyDown(Key key);
  static bool getKeyUp(Key key);

  // ---- named virtual buttons
  // "Fire1": pointer button 0 or left Ctrl. "Fire2": pointer button 1 or left Alt.
  // "Fire3": pointer button 2 or left Shift. "Jump": Space. "Submit": Return. "Cancel": Escape.
  // Down is true in the frame the button becomes held while none of its sources was held
  // before; Up in the frame a source goes up and none is held any more.
  // An unknown name answers false and logs one error per name.
  static bool getButton(std::string_view name);
  static bool getButtonDown(std::string_view name);
  static bool getButtonUp(std::string_view name);

  // ---- axes, each in [-1, 1]
  // "Horizontal": Right/D minus Left/A. "Vertical": Up/W minus Down/S. Keys give exactly -1, 0
  // or 1 (no smoothing). The value is the keyboard's or the virtual axis's of the same name,
  // whichever is larger in magnitude. Any other name reads its virtual axis only (0 when unset).
  static float getAxis(std::string_view name);
  // Publishes an axis value from any other on-screen control or from autoplay (clamped to
  // [-1, 1]); it holds until set again and takes effect at once.
  static void setVirtualAxis(std::string_view name, float value);

  // ---- quit
  // True once the window was asked to close (the runtime's requestQuit is called too).
  static bool quitRequested();

  // ---- injection (tests, autoplay): queued like OS events, applied at the next frame's poll
  // The pointer moves to `px` (pixels, origin bottom-left) and button 0 is set to `down`; a move
  // with the button already in that state is only a move.
  static void injectPointer(Vec2 px, bool down);
  static void injectPointerButton(int button, Vec2 px, bool down);
  static void injectKey(Key key, bool down);
  static void injectQuit();

  // ---- pointer events over objects
  // Whether the press ray hits trigger volumes (default true).
  static void setPointerHitsTriggers(bool hit);
  // The components the current press was delivered to (empty when none is held); for debugging.
  static std::vector<Component*> pressedComponents();
  // Whether the latest press of the pointer went to the UI (a button, toggle or joystick): true
  // from its press frame through its release frame, so a handler that acts on the release can
  // leave a press that was the UI's alone.
  static bool pressOnUi();
};

// One input change, as queued between frames.
struct InputEvent {
  enum class Kind : uint8_t { PointerMove, PointerButton, Key, Quit };
  Kind kind = Kind::PointerMove;
  Vec2 position{0, 0};  // pixels, origin bottom-left (pointer events)
  int button = 0;       // PointerButton
  Key key = Key::None;  // Key
  bool down = false;    // PointerButton, Key
  bool touch = false;   // the pointer event came from a touch
};

// The frame's input state of one runtime (rt.system<InputSystem>()).
class InputSystem : public Subsystem {
 public:
  explicit InputSystem(Runtime& rt);

  // Queues an event for the next frame's poll.
  void push(const InputEvent& e);
  // Applies the queued events (frame step 1).
  void beginFrame() override;
  // Pointer events over objects (frame step 3).
  void pointerPhase() override;

  struct ButtonState {
    bool held = false, down = false, up = false;
    bool wasHeld = false;  // at the end of the last frame
  };
  Vec2 position() const { return position_; }
  bool pointerIsTouch() const { return touch_; }
  const ButtonState& pointerButton(int button) const;
  const ButtonState& key(Key k) const;
  float virtualAxis(std::string_view name) const;
  void setVirtualAxis(std::string_view name, float value);
  bool quitRequested() const { return quit_; }
  void setPointerHitsTriggers(bool hit) { hitTriggers_ = hit; }
  std::vector<Component*> pressedComponents() const;
  bool lastPressOnUi() const { return lastPressUi_; }

 private:
  struct Transition {
    bool down;
    Vec2 position;
  };
  void press(Vec2 px);
  void release(Vec2 px);
  void deliver(const char* handler, void (Component::*fn)());
  // The objects a press at `px` reaches: the hit collider's and its rigid body's.
  std::vector<SceneObject*> pointerTargets(Vec2 px) const;

  Runtime& rt_;
  std::vector<InputEvent> queue_;
  Vec2 position_{0, 0};
  bool touch_ = false;
  ButtonState pointer_[kPointerButtons];
  ButtonState keys_[size_t(Key::Count)];
  std::vector<Transition> pointerTransitions_;  // button 0 this frame, in order
  std::vector<std::pair<std::string, float>> virtualAxes_;
  bool quit_ = false;
  bool hitTriggers_ = true;
  bool pressHeld_ = false;     // a press of button 0 is in progress
  bool uiPress_ = false;       // ... and the UI took it
  bool lastPressUi_ = false;   // the latest press, held or released, was the UI's
  Key screenKey_ = Key::None;  // held by the on-screen button of the current press
  std::vector<Ref<Component>> pressed_;
};

// Translates SDL events into the input state of the current runtime. The window loop pumps SDL
// and hands every event to handle() between frames. Mouse events that SDL makes up from touches,
// and touch events it makes up from the mouse, are dropped, so one touch is one press. Only the
// first finger down drives the pointer until it lifts.
class SdlInputSource {
 public:
  // `window` gives the conversion from window points to drawable pixels (high-DPI); with null,
  // event coordinates are taken as pixels of a `fallbackSize` drawable.
  explicit SdlInputSource(SDL_Window* window, Vec2 fallbackSize = {540, 960});
  // Queues the input an event carries; false when it carries none (window events, etc.).
  bool handle(const SDL_Event& e);
  // Maps an SDL keycode to a Key (Key::None when the game does not use it).
  static Key keyFromSdl(int32_t keycode);

 private:
  Vec2 drawableSize() const;
  Vec2 fromWindowPoints(float x, float y) const;

  SDL_Window* window_;
  Vec2 fallbackSize_;
  int64_t finger_ = -1;  // the finger that drives the pointer, -1: none
  bool fingerActive_ = false;
};

}  // namespace engine
