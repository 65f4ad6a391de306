#include <algorithm>
#include <cmath>

#include "engine/content/loader.h"
#include "engine/platform/screen.h"
#include "engine/ui/internal.h"
#include "engine/ui/ui.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Canvas

void Canvas::fields(FieldVisitor& v) {
  v.field("referenceResolution", referenceResolution);
  v.enumField("fit", fit, {"Blend", "Contain", "Cover"});
  v.field("matchWidthOrHeight", matchWidthOrHeight);
  v.field("sortOrder", sortOrder);
}

float Canvas::scaleFactor() const {
  float rw = std::max(1.f, referenceResolution.x), rh = std::max(1.f, referenceResolution.y);
  float lw = std::log2(float(Screen::width()) / rw);
  float lh = std::log2(float(Screen::height()) / rh);
  if (fit == Fit::Contain) return std::exp2(std::min(lw, lh));
  if (fit == Fit::Cover) return std::exp2(std::max(lw, lh));
  float m = std::clamp(matchWidthOrHeight, 0.f, 1.f);
  return std::exp2(lw + (lh - lw) * m);
}

Rect Canvas::rect() const {
  float s = scaleFactor();
  return {0, 0, float(Screen::width()) / s, float(Screen::height()) / s};
}

// ---------------------------------------------------------------------------------------------
// Placement

namespace ui_detail {

Rect Placement::canvasRect() const {
  Vec2 a = origin + scale * rect.min();
  Vec2 b = origin + scale * rect.max();
  Vec2 lo = glm::min(a, b), hi = glm::max(a, b);
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

Rect Placement::screenRect() const {
  Rect c = canvasRect();
  float s = canvas ? canvas->scaleFactor() : 1.f;
  return {c.x * s, c.y * s, c.width * s, c.height * s};
}

namespace {
Placement rootPlacement(Canvas* c) {
  Placement p;
  p.canvas = c;
  p.rect = c->rect();
  float s = c->scaleFactor();
  SafeInsets in = Screen::safeArea();
  // Insets that would leave less than half the screen are cut to leave half.
  auto cut = [](float& a, float& b, float side) {
    float limit = side / 2;
    if (a + b > limit) {
      float k = limit / (a + b);
      a *= k;
      b *= k;
    }
  };
  cut(in.left, in.right, float(Screen::width()));
  cut(in.top, in.bottom, float(Screen::height()));
  p.safe = {in.left / s, in.top / s, in.right / s, in.bottom / s};
  return p;
}

// Stretched over the whole parent: a background or a full-screen container, which bleeds under
// the notch; whatever is anchored anywhere else keeps inside the safe area.
bool bleeds(const RectTransform& rt) {
  return rt.anchorMin == Vec2{0, 0} && rt.anchorMax == Vec2{1, 1};
}

Canvas* canvasOn(const SceneObject* o) {
  for (const auto& comp : o->components())
    if (auto* c = dynamic_cast<Canvas*>(comp.get())) return c;
  return nullptr;
}
}  // namespace

Placement placeChild(const SceneObject* child, const Placement& parent) {
  if (Canvas* c = canvasOn(child)) return rootPlacement(c);
  auto* rt = child->getComponent<RectTransform>();
  if (!rt) return parent;  // fills the parent's rect
  Rect pr = parent.rect;
  SafeInsets safe = parent.safe;
  if (!bleeds(*rt)) {
    pr = {pr.x + safe.left, pr.y + safe.bottom, std::max(0.f, pr.width - safe.left - safe.right),
          std::max(0.f, pr.height - safe.top - safe.bottom)};
    safe = {};
  }
  Vec2 aMin = pr.min() + rt->anchorMin * pr.size();
  Vec2 aMax = pr.min() + rt->anchorMax * pr.size();
  Vec2 size = (aMax - aMin) + rt->sizeDelta;
  // The object's local position x, y adds to its anchored position (canvas units), so tweens
  // that move scene objects move UI elements too.
  Vec2 pivotAt = aMin + (aMax - aMin) * rt->pivot + rt->anchoredPosition +
                 Vec2{child->localPosition().x, child->localPosition().y};
  Vec2 s{child->localScale().x, child->localScale().y};
  Placement p;
  p.canvas = parent.canvas;
  p.origin = parent.origin + parent.scale * pivotAt;
  p.scale = parent.scale * s;
  p.rect = {-rt->pivot.x * size.x, -rt->pivot.y * size.y, size.x, size.y};
  p.safe = safe;
  return p;
}

std::optional<Placement> placementOf(const SceneObject* o) {
  if (!o) return std::nullopt;
  if (Canvas* c = canvasOn(o)) return rootPlacement(c);
  auto parent = placementOf(o->parent());
  if (!parent) return std::nullopt;
  return placeChild(o, *parent);
}

void walkCanvases(const std::function<void(SceneObject*, const Placement&)>& visit) {
  std::vector<Canvas*> roots;
  for (Canvas* c : findObjectsOfType<Canvas>()) {
    if (!c->enabled()) continue;
    bool nested = false;
    for (SceneObject* p = c->object()->parent(); p && !nested; p = p->parent())
      nested = canvasOn(p) != nullptr;
    if (!nested) roots.push_back(c);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  auto walk = [&](auto& self, SceneObject* o, const Placement& p) -> void {
    visit(o, p);
    for (size_t i = 0; i < o->children().size(); ++i) {
      SceneObject* ch = o->children()[i];
      if (!ch->activeInHierarchy() || ch->isDestroying()) continue;
      self(self, ch, placeChild(ch, p));
    }
  };
  for (Canvas* c : roots) walk(walk, c->object(), rootPlacement(c));
}

}  // namespace ui_detail

// ---------------------------------------------------------------------------------------------
// RectTransform

void RectTransform::fields(FieldVisitor& v) {
  v.field("anchorMin", anchorMin);
  v.field("anchorMax", anchorMax);
  v.field("pivot", pivot);
  v.field("sizeDelta", sizeDelta);
  v.field("anchoredPosition", anchoredPosition);
}

Canvas* RectTransform::canvas() const {
  for (const SceneObject* o = object(); o; o = o->parent())
    if (Canvas* c = o->getComponent<Canvas>()) return c;
  return nullptr;
}

Rect RectTransform::rect() const {
  Vec2 s = size();
  return {-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
}

Vec2 RectTransform::size() const {
  if (auto p = ui_detail::placementOf(object())) return p->rect.size();
  return sizeDelta;
}

Rect RectTransform::canvasRect() const {
  if (auto p = ui_detail::placementOf(object())) return p->canvasRect();
  return rect();
}

Rect RectTransform::screenRect() const {
  if (auto p = ui_detail::placementOf(object())) return p->screenRect();
  return rect();
}

Vec2 RectTransform::screenPosition() const {
  auto p = ui_detail::placementOf(object());
  if (!p) return anchoredPosition;
  return p->origin * (p->canvas ? p->canvas->scaleFactor() : 1.f);
}

Vec2 RectTransform::screenScale() const {
  auto p = ui_detail::placementOf(object());
  if (!p) return {1, 1};
  return p->scale * (p->canvas ? p->canvas->scaleFactor() : 1.f);
}

void RectTransform::setScreenPosition(const Vec2& px) {
  auto parent = ui_detail::placementOf(object()->parent());
  if (!parent || !parent->canvas) {
    anchoredPosition = px;
    return;
  }
  Vec2 want = px / parent->canvas->scaleFactor();  // canvas units
  const Rect& pr = parent->rect;
  Vec2 aMin = pr.min() + anchorMin * pr.size();
  Vec2 aMax = pr.min() + anchorMax * pr.size();
  Vec2 ref = aMin + (aMax - aMin) * pivot;
  Vec2 sc = parent->scale;
  Vec2 local{sc.x != 0 ? (want.x - parent->origin.x) / sc.x : 0,
             sc.y != 0 ? (want.y - parent->origin.y) / sc.y : 0};
  anchoredPosition = local - ref;
}

}  // namespace engine
