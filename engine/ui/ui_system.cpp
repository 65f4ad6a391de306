/*
 * Routes pointer presses to controls and builds the list of elements to draw. A press is
 * hit-tested, the hit object is climbed to its interactive owner, and that owner is held in
 * joystick_, pressedButton_ or pressedToggle_ until the release. Buttons and toggles click on
 * release if the pointer is still over the same control, while a joystick follows the drags in
 * between. drawList is independent of the press except that a held button's pressed_ flag changes
 * its tint.
 */
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/ui/internal.h"
#include "engine/ui/ui.h"

namespace engine {

UiSystem::UiSystem(Runtime& rt) : rt_(rt) {}

namespace {
// The object's interactive control: its own or that of the nearest ancestor below the canvas.
Component* interactiveOwner(SceneObject* o) {
  for (; o; o = o->parent()) {
    for (const auto& c : o->components()) {
      Component* comp = c.get();
      if (!comp->enabled()) continue;
      if (dynamic_cast<Button*>(comp) || dynamic_cast<Toggle*>(comp) ||
          dynamic_cast<Joystick*>(comp))
        return comp;
    }
    // Checked after the components, so a control on the canvas object itself still counts before
    // the climb stops.
    if (o->getComponent<Canvas>()) break;
  }
  return nullptr;
}

// Controls count as targets even without a graphic of their own. World-space text does not, since
// it is not laid out on a canvas.
bool isRaycastTarget(SceneObject* o) {
  for (const auto& c : o->components()) {
    Component* comp = c.get();
    if (!comp->enabled()) continue;
    if (auto* img = dynamic_cast<Image*>(comp); img && img->raycastTarget) return true;
    if (auto* t = dynamic_cast<Text*>(comp); t && t->raycastTarget && !t->worldSpace) return true;
    if (dynamic_cast<Button*>(comp) || dynamic_cast<Toggle*>(comp) || dynamic_cast<Joystick*>(comp))
      return true;
  }
  return false;
}
}  // namespace

SceneObject* UiSystem::hitTest(const Vec2& px) const {
  SceneObject* top = nullptr;
  ui_detail::walkCanvases([&](SceneObject* o, const ui_detail::Placement& p) {
    if (o->getComponent<Canvas>()) return;  // the canvas itself is no target
    if (isRaycastTarget(o) && p.screenRect().contains(px)) top = o;  // later draws are on top
  });
  return top;
}

bool UiSystem::pointerOverInteractive(const Vec2& px) const {
  return interactiveOwner(hitTest(px)) != nullptr;
}

bool UiSystem::pointerOverUi(const Vec2& px) const {
  return hitTest(px) != nullptr;
}

bool UiSystem::pointerDown(const Vec2& px) {
  endPress();  // a press without a release: the old one ends without a click
  Component* owner = interactiveOwner(hitTest(px));
  // False tells the caller that the press hit no control. A disabled button or toggle still
  // captures the press and returns true, but nothing is stored to click later.
  if (!owner) return false;
  captured_ = true;
  if (auto* b = dynamic_cast<Button*>(owner)) {
    if (b->interactable) {
      b->pressed_ = true;
      pressedButton_ = b;
    }
  } else if (auto* t = dynamic_cast<Toggle*>(owner)) {
    if (t->interactable) pressedToggle_ = t;
  } else if (auto* j = dynamic_cast<Joystick*>(owner)) {
    joystick_ = j;
    j->beginDrag(px);
  }
  return true;
}

void UiSystem::pointerDrag(const Vec2& px) {
  if (Joystick* j = joystick_.get()) j->drag(px);
}

void UiSystem::pointerUp(const Vec2& px) {
  if (Joystick* j = joystick_.get()) j->endDrag();
  joystick_.reset();
  Button* b = pressedButton_.get();
  Toggle* t = pressedToggle_.get();
  // The press state is cleared before any click runs, so a listener that calls back into this
  // class finds no press in progress.
  pressedButton_.reset();
  pressedToggle_.reset();
  bool wasCaptured = captured_;
  captured_ = false;
  // A joystick press ends here. pointerDown stores at most one control, so b and t are not both
  // set below.
  if (!wasCaptured || (!b && !t)) return;
  // Comparing owners rather than hit objects lets a release over a button's label count as a
  // release on the button.
  Component* over = interactiveOwner(hitTest(px));
  if (b) {
    b->pressed_ = false;
    if (over == b) b->click();
  }
  if (t && over == t) t->click();
}

std::vector<UiSystem::Element> UiSystem::drawList() const {
  std::vector<Element> out;
  std::unordered_map<const Image*, Color> tints;
  // Objects of buttons that cannot be clicked now: everything drawn in them looks disabled.
  std::vector<const SceneObject*> disabled;
  auto underDisabled = [&](const SceneObject* o) {
    for (; o; o = o->parent())
      if (std::find(disabled.begin(), disabled.end(), o) != disabled.end()) return true;
    return false;
  };
  ui_detail::walkCanvases([&](SceneObject* o, const ui_detail::Placement& p) {
    float sf = p.canvas ? p.canvas->scaleFactor() : 1.f;
    for (const auto& c : o->components()) {
      Component* comp = c.get();
      if (!comp->enabled()) continue;
      if (auto* b = dynamic_cast<Button*>(comp)) {
        // Tints are collected by image and applied after the walk, because a button may tint an
        // image that was visited before it.
        if (Image* g = b->graphic()) tints[g] = b->currentTint();
        if (!b->interactable) disabled.push_back(o);
      } else if (auto* tg = dynamic_cast<Toggle*>(comp)) {
        if (!tg->interactable)
          if (Image* g = o->getComponent<Image>()) tints[g] = tg->disabledColor;
      } else if (dynamic_cast<Image*>(comp) ||
                 (dynamic_cast<Text*>(comp) && !static_cast<Text*>(comp)->worldSpace)) {
        out.push_back({comp, p.screenRect(), p.scale * sf, Color{1, 1, 1, 1}, false});
      }
    }
  });
  for (Element& e : out) {
    if (auto* img = dynamic_cast<Image*>(e.graphic))
      if (auto it = tints.find(img); it != tints.end()) e.tint = it->second;
    // This also waits for the finished walk: the parent chain is searched, so a label below a
    // disabled button is marked too.
    if (!disabled.empty()) e.disabled = underDisabled(e.graphic->object());
  }
  return out;
}

// Ends a press without a click: the joystick recentres and the button loses its pressed look.
void UiSystem::endPress() {
  if (Joystick* j = joystick_.get()) j->endDrag();
  if (Button* b = pressedButton_.get()) b->pressed_ = false;
  joystick_.reset();
  pressedButton_.reset();
  pressedToggle_.reset();
  captured_ = false;
}

}  // namespace engine
