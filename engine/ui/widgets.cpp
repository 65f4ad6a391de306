/*
 * Implements the UI components: calls bound in the scene, images, text, buttons, toggles and
 * joysticks. Buttons and toggles turn an accepted click into listener calls, and a PersistentCall
 * resolves such a call by operation name on its target's components. A joystick instead keeps a
 * value between beginDrag and endDrag that game code polls by axis name. Text delegates measuring
 * and glyph layout to the shared TextEngine.
 */
#include <algorithm>
#include <cmath>

#include "engine/platform/log.h"
#include "engine/scene/registry.h"
#include "engine/ui/font.h"
#include "engine/ui/internal.h"
#include "engine/ui/ui.h"

namespace engine {

namespace ui_detail {
void reportListenerError(const char* what) {
  log::error(std::string("ui: a listener failed: ") + what);
}
}  // namespace ui_detail

// ---------------------------------------------------------------------------------------------
// PersistentCall

void PersistentCall::fields(FieldVisitor& v) {
  v.field("target", target);
  v.field("component", component);
  v.field("operation", operation);
  v.field("argument", argument);
  v.enumField("argumentKind", argumentKind, {"None", "Bool", "Int", "Float", "String"});
}

// Converts the stored string to the type chosen by argumentKind. Text that does not start with a
// number makes stoi or stof throw, which is logged and gives an empty argument; "12" as Int gives
// 12. For Bool, anything but "true" or "1" is false.
OpArg PersistentCall::fixedArgument() const {
  try {
    switch (argumentKind) {
      case ArgumentKind::None:
        return argument.empty() ? OpArg{} : OpArg{argument};
      case ArgumentKind::Bool:
        return OpArg{argument == "true" || argument == "1"};
      case ArgumentKind::Int:
        return OpArg{std::stoi(argument)};
      case ArgumentKind::Float:
        return OpArg{std::stof(argument)};
      case ArgumentKind::String:
        return OpArg{argument};
    }
  } catch (const std::exception&) {
    log::error("ui: the argument '" + argument + "' of the call to '" + operation +
               "' is not a number");
  }
  return {};
}

void PersistentCall::invoke(const OpArg& dynamic) const {
  SceneObject* o = target.get();
  ENGINE_FAIL_IF(!o, ,
                 "ui: the scene-bound call to '" + operation + "' has no target (" +
                     (target.wasSet() ? "destroyed" : "not set") + ")");
  OpArg arg = fixedArgument();
  // A fixed argument wins over the value the event passes. With none, the event's own value goes
  // through, such as a toggle's new state.
  if (std::holds_alternative<std::monostate>(arg)) arg = dynamic;
  std::vector<Ref<Component>> comps;  // the operation may add or remove components
  for (const auto& c : o->components())
    if (component.empty() || component == c->typeName()) comps.emplace_back(c.get());
  for (const auto& ref : comps) {
    Component* c = ref.get();
    // An operation tried earlier in this loop may have destroyed this component.
    if (!c) continue;
    try {
      // The first component that accepts the operation ends the call, so a second one declaring
      // the same name is not reached. An exception ends it too, and is logged here instead of
      // reaching the code that raised the event.
      if (c->callOperation(operation, arg)) return;
    } catch (const std::exception& e) {
      log::error("ui: '" + operation + "' on '" + o->name() + "' failed: " + e.what());
      return;
    } catch (...) {
      log::error("ui: '" + operation + "' on '" + o->name() + "' failed");
      return;
    }
  }
  log::error("ui: no component" + (component.empty() ? std::string() : " " + component) + " on '" +
             o->name() + "' declares the operation '" + operation + "'");
}

// ---------------------------------------------------------------------------------------------
// Image and Text

void Image::fields(FieldVisitor& v) {
  v.field("color", color);
  v.field("sprite", sprite);
  v.field("cornerRadius", cornerRadius);
  v.field("raycastTarget", raycastTarget);
}

void Text::fields(FieldVisitor& v) {
  v.field("text", text);
  v.field("fontSize", fontSize);
  v.enumField("alignment", alignment,
              {"TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BottomLeft", "Bottom",
               "BottomRight"});
  v.field("color", color);
  v.field("font", font);
  v.field("bold", bold);
  v.field("wrap", wrap);
  v.field("raycastTarget", raycastTarget);
  v.field("worldSpace", worldSpace);
  v.field("worldScale", worldScale);
  v.field("faceCamera", faceCamera);
  v.field("outlineColor", outlineColor);
  v.field("outlineWidth", outlineWidth);
  v.opWith<std::string>("SetText", [this](std::string s) { text = std::move(s); });
}

// Measures at one pixel per unit. The rect's width limits the lines when wrap is set and a
// RectTransform exists; otherwise the width passed is 0.
Vec2 Text::preferredSize() const {
  float wrapWidth = 0;
  if (wrap)
    if (auto* rt = getComponent<RectTransform>()) wrapWidth = rt->size().x;
  return ui_detail::TextEngine::get().measure(*this, 1.f, wrapWidth);
}

// Lays the text out at its screen scale and returns the box around the glyph quads, which can
// differ from the object's rect. Text without glyphs gives a zero-sized rect at the centre, and an
// object without a placement gives an empty one.
Rect Text::inkRect() const {
  auto p = ui_detail::placementOf(object());
  if (!p) return {};
  const Rect r = p->screenRect();
  const float pxPerUnit = p->scale.y * (p->canvas ? p->canvas->scaleFactor() : 1.f);
  std::vector<ui_detail::GlyphQuad> quads;
  ui_detail::TextEngine::get().layout(*this, r, pxPerUnit, quads);
  if (quads.empty()) return {r.center().x, r.center().y, 0, 0};
  Vec2 lo = quads[0].min, hi = quads[0].max;
  for (const auto& q : quads) {
    lo = glm::min(lo, q.min);
    hi = glm::max(hi, q.max);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

bool Text::onCanvas() const {
  if (worldSpace) return false;
  for (const SceneObject* o = object(); o; o = o->parent())
    if (o->getComponent<Canvas>()) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Button

void Button::fields(FieldVisitor& v) {
  v.field("interactable", interactable);
  v.field("targetGraphic", targetGraphic);
  v.field("normalColor", normalColor);
  v.field("pressedColor", pressedColor);
  v.field("disabledColor", disabledColor);
  v.field("onClick", onClick.calls);
  v.field("key", key);
  v.op("Click", [this] { click(); });
}

// Returns whether the click was accepted. A disabled or inactive button ignores it, including when
// it comes through the "Click" operation.
bool Button::click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.invoke();
  return true;
}

// Turns a colour into a grey between 0.3 and 0.85 by its brightness, keeping alpha. White has
// luminance 1 and becomes 0.85, black becomes 0.3, and pure red has 0.299 and becomes about 0.46.
Color disabledLook(const Color& c) {
  const float luminance = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  const float g = 0.3f + 0.55f * std::clamp(luminance, 0.f, 1.f);
  return {g, g, g, c.a};
}

Color Button::currentTint() const {
  if (!interactable) return disabledColor;
  if (pressed_) return pressedColor;
  return normalColor;
}

Image* Button::graphic() const {
  if (Image* i = targetGraphic.get()) return i;
  return getComponent<Image>();
}

// ---------------------------------------------------------------------------------------------
// Toggle

void Toggle::fields(FieldVisitor& v) {
  v.field("isOn", isOn);
  v.field("interactable", interactable);
  v.field("graphic", graphic);
  v.field("disabledColor", disabledColor);
  v.field("onValueChanged", onValueChanged.calls);
  v.opWith<bool>("SetIsOn", [this](bool on) { setIsOn(on); });
}

// Brings the graphic in line with the saved isOn without telling the listeners.
void Toggle::start() {
  if (SceneObject* g = graphic.get()) g->setActive(isOn);
}

void Toggle::setIsOnWithoutNotify(bool on) {
  isOn = on;
  if (SceneObject* g = graphic.get()) g->setActive(on);
}

void Toggle::setIsOn(bool on) {
  if (on == isOn) return;
  // State and graphic change before the listeners run, so they see the new value. A listener
  // setting the same value again stops at the check above, which prevents endless repeats.
  setIsOnWithoutNotify(on);
  onValueChanged.invoke(on);
}

bool Toggle::click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  setIsOn(!isOn);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Joystick

void Joystick::fields(FieldVisitor& v) {
  v.field("horizontalAxis", horizontalAxis);
  v.field("verticalAxis", verticalAxis);
  v.field("handleRange", handleRange);
  v.field("deadZone", deadZone);
  v.field("handle", handle);
}

// A joystick disabled while held would otherwise keep its last value.
void Joystick::onDisable() {
  endDrag();
}

float Joystick::axis(std::string_view name) const {
  if (name == horizontalAxis) return value_.x;
  if (name == verticalAxis) return value_.y;
  return 0;
}

// Returns the first non-zero value among enabled joysticks, so a centred stick does not hide a
// deflected one that shares the axis name.
float Joystick::axisValue(std::string_view name) {
  for (Joystick* j : findObjectsOfType<Joystick>()) {
    if (!j->enabled()) continue;
    float v = j->axis(name);
    if (v != 0) return v;
  }
  return 0;
}

void Joystick::beginDrag(const Vec2& px) {
  held_ = true;
  drag(px);
}

void Joystick::drag(const Vec2& px) {
  if (!held_) return;
  auto p = ui_detail::placementOf(object());
  if (!p) return;
  Rect r = p->screenRect();
  // The radius is in screen pixels. A 200 by 200 rect with handleRange 0.5 gives 50, so a pointer
  // 30 pixels right of the centre gives 0.6. The lower bound on handleRange keeps the division
  // below from meeting zero.
  float radius = std::min(r.width, r.height) * 0.5f * std::max(handleRange, 1e-3f);
  if (radius <= 0) return;
  Vec2 v = (px - r.center()) / radius;
  float len = glm::length(v);
  // Beyond the radius the direction is kept and the length becomes 1. The dead zone cuts without
  // rescaling: at 0.2, a length of 0.19 gives 0 while 0.2 stays 0.2.
  if (len > 1) v /= len, len = 1;
  if (len < deadZone) v = {0, 0};
  value_ = v;
  if (RectTransform* h = handle.get()) {
    // The handle moves in the rect's own units, not screen pixels, so the canvas scale is not
    // applied twice. It uses the clamped value and stays centred inside the dead zone.
    Vec2 size = p->rect.size();
    h->anchoredPosition = v * (std::min(size.x, size.y) * 0.5f * handleRange);
  }
}

// Can be called when nothing is held, as onDisable does; it then just recentres.
void Joystick::endDrag() {
  held_ = false;
  value_ = {0, 0};
  if (RectTransform* h = handle.get()) h->anchoredPosition = {0, 0};
}

}  // namespace engine

namespace engine {

void registerUiComponents() {
  registerComponent<Canvas>();
  registerComponent<RectTransform>();
  registerComponent<LandscapeRect>();
  registerComponent<Image>();
  registerComponent<Text>();
  registerComponent<Button>();
  registerComponent<Toggle>();
  registerComponent<Joystick>();
}

}  // namespace engine
