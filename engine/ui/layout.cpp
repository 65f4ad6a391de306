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
  v.field("landscapeReferenceResolution", landscapeReferenceResolution);
  v.enumField("fit", fit, {"Blend", "Contain", "Cover"});
  v.field("matchWidthOrHeight", matchWidthOrHeight);
  v.field("sortOrder", sortOrder);
}

float Canvas::scaleFactor() const {
  Vec2 ref = referenceResolution;
  if (Screen::width() > Screen::height() && landscapeReferenceResolution.x > 0 &&
      landscapeReferenceResolution.y > 0)
    ref = landscapeReferenceResolution;
  float rw = std::max(1.f, ref.x), rh = std::max(1.f, ref.y);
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

// The five layout values an object is placed by: its RectTransform's, or on a landscape
// screen its LandscapeRect's.
struct RectValues {
  Vec2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
};
RectValues valuesOf(const SceneObject* o, const RectTransform& rt) {
  if (Screen::width() > Screen::height())
    if (auto* l = o->getComponent<LandscapeRect>())
      return {l->anchorMin, l->anchorMax, l->pivot, l->sizeDelta, l->anchoredPosition};
  return {rt.anchorMin, rt.anchorMax, rt.pivot, rt.sizeDelta, rt.anchoredPosition};
}

// Stretched over the whole parent: a background or a full-screen container, which bleeds under
// the notch; whatever is anchored anywhere else keeps inside the safe area.
bool bleeds(const RectValues& v) {
  return v.anchorMin == Vec2{0, 0} && v.anchorMax == Vec2{1, 1};
}

// The rect a child with these values is anchored in, and the insets it passes on.
Rect anchorFrame(const RectValues& v, const Placement& parent, SafeInsets& passOn) {
  const Rect& pr = parent.rect;
  const SafeInsets& s = parent.safe;
  if (bleeds(v)) {
    passOn = s;
    return pr;
  }
  passOn = {};
  return {pr.x + s.left, pr.y + s.bottom, std::max(0.f, pr.width - s.left - s.right),
          std::max(0.f, pr.height - s.top - s.bottom)};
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
  const RectValues v = valuesOf(child, *rt);
  SafeInsets safe;
  const Rect pr = anchorFrame(v, parent, safe);
  Vec2 aMin = pr.min() + v.anchorMin * pr.size();
  Vec2 aMax = pr.min() + v.anchorMax * pr.size();
  Vec2 size = (aMax - aMin) + v.sizeDelta;
  // The object's local position x, y adds to its anchored position (canvas units), so tweens
  // that move scene objects move UI elements too.
  Vec2 pivotAt = aMin + (aMax - aMin) * v.pivot + v.anchoredPosition +
                 Vec2{child->localPosition().x, child->localPosition().y};
  Vec2 s{child->localScale().x, child->localScale().y};
  Placement p;
  p.canvas = parent.canvas;
  p.origin = parent.origin + parent.scale * pivotAt;
  p.scale = parent.scale * s;
  p.rect = {-v.pivot.x * size.x, -v.pivot.y * size.y, size.x, size.y};
  p.safe = safe;
  return p;
}

Rect anchorFrameOf(const RectTransform& rt, const Placement& parent, SafeInsets& passOn) {
  return anchorFrame({rt.anchorMin, rt.anchorMax, rt.pivot, rt.sizeDelta, rt.anchoredPosition},
                     parent, passOn);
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

void LandscapeRect::fields(FieldVisitor& v) {
  v.field("anchorMin", anchorMin);
  v.field("anchorMax", anchorMax);
  v.field("pivot", pivot);
  v.field("sizeDelta", sizeDelta);
  v.field("anchoredPosition", anchoredPosition);
}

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
  SafeInsets unused;
  const Rect pr = ui_detail::anchorFrameOf(*this, *parent, unused);
  Vec2 aMin = pr.min() + anchorMin * pr.size();
  Vec2 aMax = pr.min() + anchorMax * pr.size();
  Vec2 ref = aMin + (aMax - aMin) * pivot;
  Vec2 sc = parent->scale;
  Vec2 local{sc.x != 0 ? (want.x - parent->origin.x) / sc.x : 0,
             sc.y != 0 ? (want.y - parent->origin.y) / sc.y : 0};
  anchoredPosition = local - ref;
}

}  // namespace engine
