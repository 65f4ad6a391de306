/*
 * Turns operating-system and injected events into per-frame input state, answers static queries
 * from that state and hands pointer presses to scene components. Events from SDL or the inject
 * calls wait in the current runtime's queue until beginFrame applies them. beginFrame also records
 * the transitions of button 0, which pointerPhase later replays, so it has to run first in each
 * frame. A press is offered to the UI before a ray picks scene objects, and whoever took it keeps
 * its drags and release. Queries find the system without creating it and give a neutral answer
 * when there is none.
 */
#include "engine/input/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/runtime/loop_access.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {

// Input is the process's: the platform's events feed the main runtime's input system.
InputSystem* sys() {
  Runtime* rt = Runtime::currentOrNull();
  return rt ? rt->findSystem<InputSystem>() : nullptr;
}

// Made on demand: only by calls that bring input, which happen between frames (or from a
// subsystem that already saw input, so the system exists), never while the loop walks the list
// of subsystems for the first time.
InputSystem* sysForWrite(const char* what) {
  Runtime* rt = Runtime::currentOrNull();
  ENGINE_FAIL_IF(!rt, nullptr, std::string("input: ") + what + " without a runtime");
  return &rt->system<InputSystem>();
}

// The shared answer for out-of-range buttons and keys and for virtual buttons without a pointer
// source. It is handed out by reference, so it must outlive its callers.
const InputSystem::ButtonState kReleased{};

struct VirtualButton {
  const char* name;
  int pointerButton;  // -1: none
  Key key;
};
constexpr VirtualButton kButtons[] = {
    {"Fire1", 0, Key::LeftCtrl}, {"Fire2", 1, Key::LeftAlt},  {"Fire3", 2, Key::LeftShift},
    {"Jump", -1, Key::Space},    {"Submit", -1, Key::Return}, {"Cancel", -1, Key::Escape},
};

// Names match exactly, case included. The set of reported names is static, so an unknown name
// polled every frame is logged once per process, not once per runtime.
const VirtualButton* findButton(std::string_view name) {
  for (const auto& b : kButtons)
    if (name == b.name) return &b;
  static std::set<std::string, std::less<>> reported;
  if (reported.insert(std::string(name)).second)
    log::error("input: unknown virtual button '" + std::string(name) + "'");
  return nullptr;
}

enum class Query { Held, Down, Up };

// Merges a pointer button and a key into one logical button. With left Ctrl already held, a click
// gives no Down for "Fire1", because k.wasHeld is true; letting the mouse go gives no Up, because
// k.held is still true.
bool buttonQuery(std::string_view name, Query q) {
  const VirtualButton* b = findButton(name);
  InputSystem* s = sys();
  // The name is looked up before this test, so an unknown name is logged even when there is no
  // input system.
  if (!b || !s) return false;
  const InputSystem::ButtonState& k = s->key(b->key);
  const InputSystem::ButtonState& p =
      b->pointerButton >= 0 ? s->pointerButton(b->pointerButton) : kReleased;
  switch (q) {
    case Query::Held:
      return p.held || k.held;
    case Query::Down:
      // Tests wasHeld and not held, so that a tap pressed and released between two frames (down
      // true, held false) still counts as Down.
      return (p.down || k.down) && !p.wasHeld && !k.wasHeld;
    case Query::Up:
      return (p.up || k.up) && !p.held && !k.held;
  }
  return false;
}

// Two keys for the same direction count once and opposite directions cancel: Right and D together
// give 1, and adding Left gives 0.
float keyAxis(InputSystem& s, Key plus1, Key plus2, Key minus1, Key minus2) {
  float v = 0;
  if (s.key(plus1).held || s.key(plus2).held) v += 1;
  if (s.key(minus1).held || s.key(minus2).held) v -= 1;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input

Vec2 Input::mousePosition() {
  InputSystem* s = sys();
  return s ? s->position() : Vec2{0, 0};
}
bool Input::getMouseButton(int button) {
  InputSystem* s = sys();
  return s && s->pointerButton(button).held;
}
bool Input::getMouseButtonDown(int button) {
  InputSystem* s = sys();
  return s && s->pointerButton(button).down;
}
bool Input::getMouseButtonUp(int button) {
  InputSystem* s = sys();
  return s && s->pointerButton(button).up;
}
bool Input::pointerIsTouch() {
  InputSystem* s = sys();
  return s && s->pointerIsTouch();
}

bool Input::getKey(Key key) {
  InputSystem* s = sys();
  return s && s->key(key).held;
}
bool Input::getKeyDown(Key key) {
  InputSystem* s = sys();
  return s && s->key(key).down;
}
bool Input::getKeyUp(Key key) {
  InputSystem* s = sys();
  return s && s->key(key).up;
}

bool Input::getButton(std::string_view name) {
  return buttonQuery(name, Query::Held);
}
bool Input::getButtonDown(std::string_view name) {
  return buttonQuery(name, Query::Down);
}
bool Input::getButtonUp(std::string_view name) {
  return buttonQuery(name, Query::Up);
}

float Input::getAxis(std::string_view name) {
  InputSystem* s = sys();
  if (!s) return 0;
  float keys = 0;
  if (name == "Horizontal")
    keys = keyAxis(*s, Key::Right, Key::D, Key::Left, Key::A);
  else if (name == "Vertical")
    keys = keyAxis(*s, Key::Up, Key::W, Key::Down, Key::S);
  float best = keys;
  // Strictly larger magnitude is needed to replace the current best, so on a tie the keyboard wins
  // over the joystick and the joystick over the virtual axis. With no keys held, a joystick at 0.3
  // and a virtual axis at -0.7 give -0.7.
  for (float v : {Joystick::axisValue(name), s->virtualAxis(name)})
    if (std::fabs(v) > std::fabs(best)) best = v;
  return best;
}

void Input::setVirtualAxis(std::string_view name, float value) {
  // Resetting an axis nobody has read needs no system (and must not make one mid-frame).
  InputSystem* s = value == 0 ? sys() : sysForWrite("setVirtualAxis");
  if (s) s->setVirtualAxis(name, value);
}

bool Input::quitRequested() {
  InputSystem* s = sys();
  return s && s->quitRequested();
}

void Input::injectPointer(Vec2 px, bool down) {
  injectPointerButton(0, px, down);
}

// The event's touch flag keeps its default of false, so once it is applied pointerIsTouch()
// reports a mouse.
void Input::injectPointerButton(int button, Vec2 px, bool down) {
  if (InputSystem* s = sysForWrite("injectPointer")) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerButton;
    e.position = px;
    e.button = button;
    e.down = down;
    s->push(e);
  }
}

void Input::injectKey(Key key, bool down) {
  if (InputSystem* s = sysForWrite("injectKey")) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    e.down = down;
    s->push(e);
  }
}

void Input::injectQuit() {
  if (InputSystem* s = sysForWrite("injectQuit")) {
    InputEvent e;
    e.kind = InputEvent::Kind::Quit;
    s->push(e);
  }
}

void Input::setPointerHitsTriggers(bool hit) {
  if (InputSystem* s = sysForWrite("setPointerHitsTriggers")) s->setPointerHitsTriggers(hit);
}

std::vector<Component*> Input::pressedComponents() {
  InputSystem* s = sys();
  return s ? s->pressedComponents() : std::vector<Component*>{};
}

bool Input::pressOnUi() {
  InputSystem* s = sys();
  return s && s->lastPressOnUi();
}

// ---------------------------------------------------------------------------------------------
// InputSystem

InputSystem::InputSystem(Runtime& rt) : rt_(rt) {}

void InputSystem::push(const InputEvent& e) {
  queue_.push_back(e);
}

const InputSystem::ButtonState& InputSystem::pointerButton(int button) const {
  if (button < 0 || button >= kPointerButtons) return kReleased;
  return pointer_[button];
}

// Index 0 is Key::None, which therefore reads as released; values from Key::Count upwards would
// lie outside keys_.
const InputSystem::ButtonState& InputSystem::key(Key k) const {
  size_t i = size_t(k);
  if (i == 0 || i >= size_t(Key::Count)) return kReleased;
  return keys_[i];
}

float InputSystem::virtualAxis(std::string_view name) const {
  for (const auto& [n, v] : virtualAxes_)
    if (n == name) return v;
  return 0;
}

void InputSystem::setVirtualAxis(std::string_view name, float value) {
  // NaN must go before the clamp, since std::clamp lets it through. Infinities are also turned
  // into 0 and not into the nearest limit: 2.5 is stored as 1, infinity as 0.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -1.f, 1.f);
  for (auto& [n, v] : virtualAxes_)
    if (n == name) {
      v = value;
      return;
    }
  virtualAxes_.emplace_back(std::string(name), value);
}

// Clears last frame's edges and copies held into wasHeld before any new event is applied; taken
// later, wasHeld would already contain this frame's changes.
void InputSystem::beginFrame() {
  for (auto& b : pointer_) {
    b.down = b.up = false;
    b.wasHeld = b.held;
  }
  for (auto& k : keys_) {
    k.down = k.up = false;
    k.wasHeld = k.held;
  }
  pointerTransitions_.clear();

  // Reports whether the state really changed. Both edge flags can be set in one poll: a queued
  // down followed by an up leaves down and up true with held false.
  auto apply = [](ButtonState& b, bool down) {
    if (b.held == down) return false;
    b.held = down;
    (down ? b.down : b.up) = true;
    return true;
  };
  // Handlers may inject while we apply (autoplay reacting to a frame): those wait a frame.
  std::vector<InputEvent> events;
  events.swap(queue_);
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::PointerMove:
        position_ = e.position;
        touch_ = e.touch;
        break;
      case InputEvent::Kind::PointerButton:
        // The position is taken before the button is checked, so an event with an unknown button
        // still moves the pointer.
        position_ = e.position;
        touch_ = e.touch;
        if (e.button < 0 || e.button >= kPointerButtons) break;
        // A repeated down or up makes no transition. Each transition stores its own position,
        // because position_ ends at the last event: after a down at (10, 10) and a move to (50,
        // 50), the press ray uses (10, 10) and the drag uses (50, 50).
        if (apply(pointer_[e.button], e.down) && e.button == 0)
          pointerTransitions_.push_back({e.down, e.position});
        break;
      case InputEvent::Kind::Key: {
        size_t i = size_t(e.key);
        if (i > 0 && i < size_t(Key::Count)) apply(keys_[i], e.down);
        break;
      }
      case InputEvent::Kind::Quit:
        quit_ = true;
        rt_.requestQuit();
        break;
    }
  }
}

// Replays the frame's transitions in order, so a quick tap runs press and then release and ends
// with pressHeld_ false, which means no drag follows.
void InputSystem::pointerPhase() {
  for (const Transition& t : pointerTransitions_) {
    if (t.down)
      press(t.position);
    else
      release(t.position);
  }
  if (!pressHeld_) return;
  // The UI hears about the drag even when scene components own the press; only the delivery to
  // components depends on uiPress_.
  rt_.system<UiSystem>().pointerDrag(position_);
  if (!uiPress_) deliver("pointerDragged", &Component::pointerDragged);
}

namespace {
// A transition applied within the frame: Down or Up shows from now until the next poll.
void applyNow(InputSystem::ButtonState& b, bool down) {
  if (b.held == down) return;
  b.held = down;
  (down ? b.down : b.up) = true;
}
}  // namespace

Key keyFromName(std::string_view name) {
  // The position in this table is the enum value, so the order must match Key exactly: "B" stands
  // at index 2 and becomes Key(2). The assertion below checks the count but would not notice two
  // swapped names.
  static const char* const kNames[] = {
      "None",      "A",          "B",        "C",         "D",       "E",        "F",
      "G",         "H",          "I",        "J",         "K",       "L",        "M",
      "N",         "O",          "P",        "Q",         "R",       "S",        "T",
      "U",         "V",          "W",        "X",         "Y",       "Z",        "Num0",
      "Num1",      "Num2",       "Num3",     "Num4",      "Num5",    "Num6",     "Num7",
      "Num8",      "Num9",       "Space",    "Return",    "Escape",  "Tab",      "Backspace",
      "LeftShift", "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt", "RightAlt", "Up",
      "Down",      "Left",       "Right"};
  static_assert(std::size(kNames) == size_t(Key::Count));
  for (size_t i = 1; i < std::size(kNames); ++i)
    if (name == kNames[i]) return Key(i);
  return Key::None;
}

// Starts a press of button 0 and settles who owns it. lastPressUi_ is a separate copy of uiPress_
// because release() resets the latter, while pressOnUi() must still answer afterwards.
void InputSystem::press(Vec2 px) {
  pressHeld_ = true;
  pressed_.clear();
  UiSystem& ui = rt_.system<UiSystem>();
  uiPress_ = ui.pointerDown(px);
  lastPressUi_ = uiPress_;
  if (uiPress_) {
    // An on-screen key: held from this frame's ticks on, like the key itself.
    Button* b = ui.pressedButton();
    screenKey_ = b ? keyFromName(b->key) : Key::None;
    // A button without a key name is normal and stays silent; a name that matches no key is logged
    // at each press.
    if (b && !b->key.empty() && screenKey_ == Key::None)
      log::error("input: button '" + b->object()->name() + "' names an unknown key '" + b->key +
                 "'");
    if (screenKey_ != Key::None) applyNow(keys_[size_t(screenKey_)], true);
    return;
  }
  for (SceneObject* o : pointerTargets(px)) {
    // The receivers are chosen once, here. A component that is disabled or not yet started at the
    // press gets none of this press's drags or its release, even if it becomes active in the
    // meantime.
    for (const auto& c : o->components())
      if (c->isActiveAndEnabled() && c->hasStarted()) pressed_.emplace_back(c.get());
  }
  deliver("pointerPressed", &Component::pointerPressed);
}

void InputSystem::release(Vec2 px) {
  // An up without a press in progress does nothing, so neither the UI nor a component sees a
  // release it has no press for.
  if (!pressHeld_) return;
  rt_.system<UiSystem>().pointerUp(px);
  if (screenKey_ != Key::None) applyNow(keys_[size_t(screenKey_)], false);
  screenKey_ = Key::None;
  if (!uiPress_) deliver("pointerReleased", &Component::pointerReleased);
  // The press state is reset after the delivery, so a pointerReleased handler can still read
  // pressedComponents().
  pressHeld_ = false;
  uiPress_ = false;
  pressed_.clear();
}

void InputSystem::deliver(const char* handler, void (Component::*fn)()) {
  // A handler may press, destroy or deactivate anything: walk a copy, re-check each target.
  std::vector<Ref<Component>> targets = pressed_;
  for (const Ref<Component>& r : targets) {
    Component* c = r.get();
    if (!c || !c->isActiveAndEnabled() || c->object()->isDestroying()) continue;
    LoopAccess::guarded(rt_, c, handler, [c, fn] { (c->*fn)(); });
  }
}

// Without a main camera or a hit the list is empty. The ray ends at the camera's far clip distance
// and is cast in the scene the camera belongs to.
std::vector<SceneObject*> InputSystem::pointerTargets(Vec2 px) const {
  Camera* cam = Camera::main();
  if (!cam) return {};
  RaycastHit hit;
  QueryTriggers triggers = hitTriggers_ ? QueryTriggers::Include : QueryTriggers::Ignore;
  if (!raycast(cam->screenPointToRay(px), cam->farClip, hit, triggers, cam->object()->scene()))
    return {};
  std::vector<SceneObject*> out;
  if (SceneObject* o = hit.object.get()) out.push_back(o);
  // Added only when it differs from the collider's object; otherwise the same components would get
  // each pointer call twice.
  if (SceneObject* b = hit.rigidBodyObject.get(); b && b != hit.object.get()) out.push_back(b);
  return out;
}

std::vector<Component*> InputSystem::pressedComponents() const {
  std::vector<Component*> out;
  for (const auto& r : pressed_)
    if (Component* c = r.get()) out.push_back(c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// SdlInputSource

SdlInputSource::SdlInputSource(SDL_Window* window, Vec2 fallbackSize)
    : window_(window), fallbackSize_(fallbackSize) {}

Vec2 SdlInputSource::drawableSize() const {
  if (!window_) return fallbackSize_;
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {float(w), float(h)};
}

// Scales window points to drawable pixels and flips y, since SDL counts from the top and the
// engine from the bottom. In a 400x300 window with an 800x600 drawable, (100, 50) becomes (200,
// 500).
Vec2 SdlInputSource::fromWindowPoints(float x, float y) const {
  Vec2 px = drawableSize();
  float sx = 1, sy = 1;
  if (window_) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // A window of zero width or height keeps the scale at 1 and avoids a division by zero.
    if (w > 0 && h > 0) {
      sx = px.x / float(w);
      sy = px.y / float(h);
    }
  }
  return {x * sx, px.y - y * sy};
}

// The result says whether the event was input, not whether something was queued: duplicates, key
// repeats and extra fingers return true although they are dropped.
bool SdlInputSource::handle(const SDL_Event& e) {
  InputEvent out;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return true;  // made up from a touch
      out.kind = InputEvent::Kind::PointerMove;
      out.position = fromWindowPoints(float(e.motion.x), float(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return true;
      int b = e.button.button == SDL_BUTTON_LEFT     ? 0
              : e.button.button == SDL_BUTTON_RIGHT  ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                     : -1;
      if (b < 0) return false;
      out.kind = InputEvent::Kind::PointerButton;
      out.button = b;
      out.down = e.type == SDL_MOUSEBUTTONDOWN;
      out.position = fromWindowPoints(float(e.button.x), float(e.button.y));
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const SDL_TouchFingerEvent& f = e.tfinger;
      if (f.touchId == SDL_MOUSE_TOUCHID) return true;  // made up from the mouse
      // Trackpads report fingers too; only a screen's touches are the pointer. (SDL knows its
      // touch devices only once video is up; asking before that crashes inside SDL.)
      if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_TouchDeviceType type = SDL_GetTouchDeviceType(f.touchId);
        if (type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE ||
            type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE)
          return false;
      }
      if (e.type == SDL_FINGERDOWN) {
        if (fingerActive_) return true;  // a second finger: the first one keeps the pointer
        fingerActive_ = true;
        finger_ = int64_t(f.fingerId);
      } else if (!fingerActive_ || int64_t(f.fingerId) != finger_) {
        return true;
      }
      Vec2 size = drawableSize();
      // SDL gives finger positions as fractions of the window with y downwards. On a 1000x2000
      // drawable, (0.25, 0.1) becomes (250, 1800). The clamp keeps touches beyond the edge on the
      // drawable.
      out.position = {std::clamp(f.x, 0.f, 1.f) * size.x, (1 - std::clamp(f.y, 0.f, 1.f)) * size.y};
      out.touch = true;
      if (e.type == SDL_FINGERMOTION) {
        out.kind = InputEvent::Kind::PointerMove;
      } else {
        out.kind = InputEvent::Kind::PointerButton;
        out.button = 0;
        out.down = e.type == SDL_FINGERDOWN;
        // Frees the pointer for the next finger that goes down. A second finger already resting on
        // the screen does not take over, because only SDL_FINGERDOWN claims the pointer.
        if (!out.down) fingerActive_ = false;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Key k = keyFromSdl(e.key.keysym.sym);
      if (k == Key::None) return false;
      // Auto-repeat is swallowed here, after the mapping, so repeats of a key the engine does not
      // map still return false.
      if (e.key.repeat) return true;
      out.kind = InputEvent::Kind::Key;
      out.key = k;
      out.down = e.type == SDL_KEYDOWN;
      break;
    }
    case SDL_QUIT:
      out.kind = InputEvent::Kind::Quit;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
      out.kind = InputEvent::Kind::Quit;
      break;
    default:
      return false;
  }
  // With no current runtime the event is lost, yet the call still returns true.
  if (Runtime* rt = Runtime::currentOrNull()) rt->system<InputSystem>().push(out);
  return true;
}

Key SdlInputSource::keyFromSdl(int32_t keycode) {
  // Relies on letters being consecutive both in SDL's keycodes and in Key: SDLK_c is 2 past
  // SDLK_a, giving Key::C. The digits below work the same way.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return Key(int(Key::A) + (keycode - SDLK_a));
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return Key(int(Key::Num0) + (keycode - SDLK_0));
  switch (keycode) {
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_RETURN:
      return Key::Return;
    case SDLK_KP_ENTER:
      return Key::Return;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_LSHIFT:
      return Key::LeftShift;
    case SDLK_RSHIFT:
      return Key::RightShift;
    case SDLK_LCTRL:
      return Key::LeftCtrl;
    case SDLK_RCTRL:
      return Key::RightCtrl;
    case SDLK_LALT:
      return Key::LeftAlt;
    case SDLK_RALT:
      return Key::RightAlt;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    default:
      return Key::None;
  }
}

}  // namespace engine
