// UI: a screen-space canvas that scales with the screen, rect transforms with anchors, images,
// texts, buttons, toggles and an on-screen joystick, and the UiSystem that routes the pointer.
//
// Units: canvas units are pixels of the reference resolution (540 x 960), scaled to the
// screen by the canvas's scale factor; screen points are pixels of the drawing target with the
// origin at the bottom-left (as Camera::worldToScreenPoint gives them).
//
// Layout. A UI object is a scene object with a RectTransform below an object with a Canvas.
// Its rect is placed in its parent's rect (the canvas's rect for a direct child): the anchors
// pick a box of the parent rect (fractions 0..1), the size is that box's size plus sizeDelta,
// and the pivot (fractions of its own rect) sits at anchoredPosition from the point of the
// anchor box the pivot names, moved by the object's localPosition x, y (canvas units, so that
// tweens of positions move UI too). The object's localScale x, y scales the rect about its pivot
// (and its children with it). A UI object without a RectTransform fills its parent's rect.
//
// Safe area: a child is placed in its parent's rect less the screen's safe-area insets
// (Screen::safeArea), except along an axis it stretches over (anchors 0 to 1): a background
// covers the whole screen, a full-width band reaches both sides, and a band along an edge grows
// into that edge's inset. Their own anchored children keep inside the safe area.
// Landscape: on a screen wider than tall, a canvas with a landscapeReferenceResolution scales by
// that instead, and an object with a LandscapeRect is placed by the LandscapeRect's values.
//
// Draw order: canvases by sortOrder, then each canvas's tree depth first (parents before
// children, components in their order on the object); later draws are on top.
//
// Pointer contract (the input module calls these; tests may call them directly):
//   Every frame, in its pointerPhase and before it casts any ray into the world, the input
//   module calls UiSystem::pointerDown(px) on the frame the pointer goes down, pointerDrag(px)
//   on each frame it is held, and pointerUp(px) on the frame it goes up. pointerDown returns
//   true when the press landed on an interactive UI element (a Button, Toggle or Joystick, or a
//   raycast-target graphic below one, greyed or not): that press is consumed, and the input
//   module must not deliver it, its drags or its release to any scene object.
//   pointerOverInteractive(px) answers the same test without pressing anything.
//   A press and a release on the same button click it (when interactable); a joystick follows
//   the drag of the press that began on it and returns to the centre on release.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/platform/math.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace engine {

class RectTransform;

namespace ui_detail {
void reportListenerError(const char* what);  // logs a listener that threw
}

// A rectangle: min corner and size.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vec2 min() const { return {x, y}; }
  Vec2 max() const { return {x + width, y + height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vec2 size() const { return {width, height}; }
  bool contains(const Vec2& p) const {
    return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
  }
  bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Scene-bound calls: a control's event calls these on scene components, and run-time listeners
// added in code (which copies do not inherit).
struct PersistentCall {
  enum class ArgumentKind : int32_t { None, Bool, Int, Float, String };
  Ref<SceneObject> target;  // the object whose component is called
  std::string component;    // its component type ("UIManager"); "" = the first that declares
                            // the operation
  std::string operation;    // a declared operation ("PlayGame")
  std::string argument;     // fixed argument as text ("3", "true", "Cam1")
  // How `argument` is passed; None with a non-empty argument passes it as a string.
  ArgumentKind argumentKind = ArgumentKind::None;

  void fields(FieldVisitor& v);
  // Calls it; `dynamic` is passed when the call has no fixed argument (a toggle's new value).
  // A missing target or operation is logged, never thrown.
  void invoke(const OpArg& dynamic = {}) const;
  OpArg fixedArgument() const;
};

template <class... Args>
class UiEvent {
 public:
  std::vector<PersistentCall> calls;  // scene-bound, from content
  // Adds a run-time listener; it lives until removeAllListeners or the component is copied.
  void addListener(std::function<void(Args...)> fn) { listeners_->push_back(std::move(fn)); }
  void removeAllListeners() { listeners_->clear(); }
  size_t listenerCount() const { return listeners_->size(); }
  // Persistent calls in order, then listeners in the order added.
  void invoke(Args... args) const;

 private:
  Transient<std::vector<std::function<void(Args...)>>> listeners_;
};

// ---------------------------------------------------------------------------------------------
// Canvas: the root of a screen-space UI tree. Its rect covers the screen in canvas units.
class Canvas : public Component {
  ENGINE_COMPONENT(Canvas)
 public:
  // How the reference resolution meets a screen of another shape.
  enum class Fit : int32_t {
    Blend,    // scale between the width's and the height's ratio by matchWidthOrHeight
    Contain,  // the smaller ratio: the whole reference rect stays on screen, the longer side
              // gains room (a narrow phone gets a taller canvas, a wide window a wider one)
    Cover,    // the larger ratio: the reference rect fills the screen, the longer side is cut
  };
  Vec2 referenceResolution{540, 960};  // canvas units the layout is made for
  // Used instead on a screen wider than tall, when set (0, 0: the same as portrait).
  Vec2 landscapeReferenceResolution{0, 0};
  Fit fit = Fit::Blend;
  float matchWidthOrHeight = 0.5f;  // Blend: 0 scales by width, 1 by height, between: blended
  int32_t sortOrder = 0;            // higher draws on top

  void fields(FieldVisitor& v) override;
  // Screen pixels per canvas unit for the current Screen size.
  float scaleFactor() const;
  // The canvas's rect in canvas units: (0, 0, screen width / scale, screen height / scale).
  Rect rect() const;
};

// ---------------------------------------------------------------------------------------------
// RectTransform: the layout of a UI object (see the layout rule at the top).
class RectTransform : public Component {
  ENGINE_COMPONENT(RectTransform)
 public:
  Vec2 anchorMin{0.5f, 0.5f};  // fractions of the parent rect
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};       // fractions of this rect
  Vec2 sizeDelta{100, 100};     // canvas units added to the anchor box's size
  Vec2 anchoredPosition{0, 0};  // canvas units, in the parent rect's frame

  void fields(FieldVisitor& v) override;

  // The canvas this object draws on (nearest above, itself included), or null.
  Canvas* canvas() const;
  // The size of this rect in canvas units (before scale).
  Vec2 size() const;
  // This rect relative to its pivot, in its own units: (-pivot * size, size).
  Rect rect() const;
  // This rect in the canvas's frame (canvas units, origin bottom-left of the canvas),
  // scales of this object and its ancestors applied.
  Rect canvasRect() const;
  // This rect on the screen, in pixels (origin bottom-left).
  Rect screenRect() const;
  // The pivot's point on the screen, in pixels.
  Vec2 screenPosition() const;
  // Moves anchoredPosition so that the pivot lands on the screen point (pixels).
  void setScreenPosition(const Vec2& screenPx);
  // Screen pixels per unit of this rect (canvas scale times ancestors' and own scale).
  Vec2 screenScale() const;
};

// ---------------------------------------------------------------------------------------------
// LandscapeRect: where a RectTransform's object goes on a screen wider than tall (the fields
// mean what the RectTransform's do, and replace them there). For elements that stay put: what
// moves at run time moves the RectTransform's own position.
class LandscapeRect : public Component {
  ENGINE_COMPONENT(LandscapeRect)
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 sizeDelta{100, 100};
  Vec2 anchoredPosition{0, 0};

  void fields(FieldVisitor& v) override;
};

// ---------------------------------------------------------------------------------------------
// Image: a coloured rectangle, a rounded rectangle (cornerRadius > 0) or a sprite
// (content/sprites/<sprite>.png, tinted by color).
class Image : public Component {
  ENGINE_COMPONENT(Image)
 public:
  Color color{1, 1, 1, 1};    // tint with alpha
  std::string sprite;         // "" = plain
  float cornerRadius = 0;     // canvas units; rounded rectangle when > 0
  bool raycastTarget = true;  // takes part in pointer hit tests

  void fields(FieldVisitor& v) override;
  void setAlpha(float a) { color.a = a; }
};

// ---------------------------------------------------------------------------------------------
// Text: a string in a font found through fontconfig (bold texts in the rounded display face,
// Comfortaa Bold, where it is installed; DejaVu Sans otherwise), rasterised at
// the pixel size it is drawn at, so it stays crisp at any DPI. Laid out in its rect by
// alignment (lines split at '\n', and at word breaks when wrap is on). On a canvas it is UI;
// with worldSpace on it is drawn in the 3D scene in its object's local x-y plane (readable
// from a camera looking along +z), one text unit being worldScale world units.
class Text : public Component {
  ENGINE_COMPONENT(Text)
 public:
  enum class Alignment : int32_t {
    TopLeft,
    Top,
    TopRight,
    Left,
    Center,
    Right,
    BottomLeft,
    Bottom,
    BottomRight
  };
  std::string text;
  float fontSize = 36;  // canvas units (em height)
  Alignment alignment = Alignment::Center;
  Color32 color{255, 255, 255, 255};  // face colour, 8-bit RGBA
  // fontconfig family: "" = the default ("Comfortaa" when bold, else "DejaVu Sans"); "Display"
  // = the display face whatever the weight.
  std::string font;
  bool bold = false;
  bool wrap = false;  // break lines at word breaks to fit the rect's width
  bool raycastTarget = false;
  bool worldSpace = false;
  float worldScale = 0.01f;  // world units per text unit (world-space texts)
  bool faceCamera = false;   // world-space texts turn to face the main camera
  // A rim of this colour around every glyph, outlineWidth text units wide (alpha 0: none), so
  // the text reads on any background.
  Color32 outlineColor{0, 0, 0, 0};
  float outlineWidth = 0;

  void fields(FieldVisitor& v) override;
  void setText(std::string s) { text = std::move(s); }
  // Width and height the string takes, in text units (line height times line count).
  Vec2 preferredSize() const;
  // True when drawn on a canvas (false for world-space texts).
  bool onCanvas() const;
  // The box its glyphs cover on the screen, in pixels, laid out as the renderer draws them
  // (the outline's rim not included); a zero-size box at the rect's centre when nothing is
  // drawn. Canvas texts only.
  Rect inkRect() const;
};

// ---------------------------------------------------------------------------------------------
// Button: clicked by a press and a release on it. Its target graphic (the Image on its object
// unless set) is tinted by the state colours; greyed by disabledColor when not interactable.
class Button : public Component {
  ENGINE_COMPONENT(Button)
 public:
  bool interactable = true;
  Ref<Image> targetGraphic;  // null: the Image on this object
  Color normalColor{1, 1, 1, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  UiEvent<> onClick;  // JSON "onClick": [PersistentCall...]
  // A key ("Space", "Return", "A"...) that the input holds down while this button is pressed,
  // so an on-screen control can stand in for a key a phone does not have. Empty: none.
  std::string key;

  void fields(FieldVisitor& v) override;
  // Runs onClick when interactable and active (as a completed press and release would).
  bool click();
  void setInteractable(bool on) { interactable = on; }
  bool isPressed() const { return pressed_; }
  // The tint the target graphic is drawn with now.
  Color currentTint() const;
  Image* graphic() const;

 private:
  friend class UiSystem;
  bool pressed_ = false;
};

// How every image and text of a button that cannot be clicked is drawn: the colour's grey (its
// luminance, lifted so that labels stay legible on the greyed face), alpha kept. A disabled
// button then reads as disabled whatever its own colours, its icons and labels included.
Color disabledLook(const Color& c);

// ---------------------------------------------------------------------------------------------
// Toggle: an on/off control flipped by a click; its checkmark graphic shows while on.
class Toggle : public Component {
  ENGINE_COMPONENT(Toggle)
 public:
  bool isOn = true;
  bool interactable = true;
  Ref<SceneObject> graphic;  // shown while on (optional)
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  // Persistent calls without a fixed argument receive the new value as a bool.
  UiEvent<bool> onValueChanged;  // JSON "onValueChanged": [PersistentCall...]

  void fields(FieldVisitor& v) override;
  void start() override;
  // Sets the value; runs onValueChanged when it changed.
  void setIsOn(bool on);
  void setIsOnWithoutNotify(bool on);
  // Flips it when interactable.
  bool click();
};

// ---------------------------------------------------------------------------------------------
// Joystick: an on-screen stick. A press on its rect followed by a drag sets its axes from the
// pointer's offset from the rect's centre, as a fraction of handleRange x half the rect's
// smaller side, clamped to the unit circle; a release returns both to 0.
class Joystick : public Component {
  ENGINE_COMPONENT(Joystick)
 public:
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  float handleRange = 1;      // fraction of the half-size the handle travels
  float deadZone = 0;         // magnitudes below it read 0
  Ref<RectTransform> handle;  // moved with the stick (optional)

  void fields(FieldVisitor& v) override;
  void onDisable() override;
  // The value of a named axis, -1..1 (0 for names it does not have).
  float axis(std::string_view name) const;
  Vec2 direction() const { return value_; }  // (horizontal, vertical)
  bool isHeld() const { return held_; }
  // The axis over every active joystick: the first non-zero value, else 0 (the input module
  // reads on-screen axes through this).
  static float axisValue(std::string_view name);

  // Drives the stick from screen points (pixels); UiSystem calls these.
  void beginDrag(const Vec2& px);
  void drag(const Vec2& px);
  void endDrag();

 private:
  Vec2 value_{0, 0};
  bool held_ = false;
};

// ---------------------------------------------------------------------------------------------
// UiSystem: pointer routing and hit tests over the screen-space UI (see the contract above).
class UiSystem : public Subsystem {
 public:
  explicit UiSystem(Runtime& rt);

  // The press of the pointer at `px`; true when an interactive element took it (consumed).
  bool pointerDown(const Vec2& px);
  // The held pointer at `px` (drives a captured joystick).
  void pointerDrag(const Vec2& px);
  // The release at `px`; clicks the pressed button when released over it.
  void pointerUp(const Vec2& px);
  // True while the current press belongs to the UI.
  bool pressConsumed() const { return captured_; }
  // The button the current press is on (null when none).
  Button* pressedButton() const { return pressedButton_.get(); }

  // Whether an interactive element (button, toggle, joystick, greyed or not) is the top-most
  // raycast target at `px`.
  bool pointerOverInteractive(const Vec2& px) const;
  // Whether any raycast-target graphic of the UI is at `px`.
  bool pointerOverUi(const Vec2& px) const;
  // The top-most raycast-target object at `px` (null when none).
  SceneObject* hitTest(const Vec2& px) const;

  // UI graphics in draw order (the renderer draws these; tests read them).
  struct Element {
    Component* graphic;     // an Image or a Text
    Rect screenRect;        // pixels
    Vec2 screenScale;       // pixels per unit of the element's rect
    Color tint;             // a button's state colour for its target graphic, else white
    bool disabled = false;  // on a button that cannot be clicked now: drawn as disabledLook
  };
  std::vector<Element> drawList() const;

 private:
  void endPress();
  Runtime& rt_;
  bool captured_ = false;
  Ref<Button> pressedButton_;
  Ref<Toggle> pressedToggle_;
  Ref<Joystick> joystick_;
};

// ---------------------------------------------------------------------------------------------
template <class... Args>
void UiEvent<Args...>::invoke(Args... args) const {
  const std::vector<PersistentCall> snapshot = calls;  // a call may change the list
  for (const PersistentCall& c : snapshot) {
    OpArg dynamic;
    if constexpr (sizeof...(Args) == 1) {
      auto first = [](auto a) -> OpArg {
        using A = decltype(a);
        if constexpr (std::is_same_v<A, bool> || std::is_same_v<A, int> ||
                      std::is_same_v<A, float> || std::is_same_v<A, std::string>)
          return a;
        else
          return {};
      };
      dynamic = first(args...);
    }
    c.invoke(dynamic);
  }
  auto copy = *listeners_;  // a listener may add or remove listeners
  for (auto& fn : copy) {
    try {
      fn(args...);
    } catch (const std::exception& e) {
      ui_detail::reportListenerError(e.what());
    } catch (...) {
      ui_detail::reportListenerError("unknown exception");
    }
  }
}

// The module's component types, registered by class name (engine::registerComponents calls
// each module's list).
void registerUiComponents();

}  // namespace engine
