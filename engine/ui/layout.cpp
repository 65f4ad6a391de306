/*
 * Turns anchors, pivots, sizes and scales of UI objects into rectangles in canvas units and screen
 * pixels. A canvas starts a placement covering the whole screen, and each object below composes
 * its own offset and scale onto its parent's. That chain is built either by recursing up from one
 * object or by walking down from the root canvases in draw order. No result is kept between calls,
 * so a changed screen size or component value shows in the next query. The RectTransform queries
 * at the end read from such placements, and its position setter runs the same arithmetic
 * backwards.
 */
#include <algorithm>
#include <cmath>

#include "engine/platform/screen.h"
#include "engine/ui/internal.h"
#include "engine/ui/ui.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Canvas

void Canvas::fields(FieldVisitor& v) {
  v.field("referenceResolution", referenceResolution);
  v.field("landscapeReferenceResolution", landscapeReferenceResolution);
  // The names stand in the order of the Fit enumerators; keep the two in step.
  v.enumField("fit", fit, {"Blend", "Contain", "Cover"});
  v.field("matchWidthOrHeight", matchWidthOrHeight);
  v.field("sortOrder", sortOrder);
}

// Blending is done on logarithms, so the result is a weighted geometric mean of the two ratios.
// With a 540 x 960 reference on a 1080 x 3840 screen, lw is 1 and lh is 2: Contain gives 2, Cover
// 4, and Blend at 0.5 gives 2^1.5, about 2.83.
float Canvas::scaleFactor() const {
  Vec2 ref = referenceResolution;
  // A square screen counts as portrait, and a landscape reference with only one positive component
  // is ignored.
  if (Screen::width() > Screen::height() && landscapeReferenceResolution.x > 0 &&
      landscapeReferenceResolution.y > 0)
    ref = landscapeReferenceResolution;
  // The floor of 1 keeps a zero or negative reference out of the divisions.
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
  // A negative scale swaps the corners, so they are sorted again to keep width and height from
  // going negative. Origin x 100, scale x -1 and a rect from 0 to 40 give 100 and 60, hence x 60,
  // width 40.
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
    // Both sides shrink by one factor, which keeps their proportion: insets of 400 and 200 on a
    // side of 1000 exceed 500 and become about 333 and 167.
    float limit = side / 2;
    if (a + b > limit) {
      float k = limit / (a + b);
      a *= k;
      b *= k;
    }
  };
  cut(in.left, in.right, float(Screen::width()));
  cut(in.top, in.bottom, float(Screen::height()));
  // The cut was made in pixels; from here on insets are in canvas units, like the rect.
  p.safe = {in.left / s, in.top / s, in.right / s, in.bottom / s};
  return p;
}

// The five layout values an object is placed by: its RectTransform's, or on a landscape
// screen its LandscapeRect's.
struct RectValues {
  Vec2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
};
// A LandscapeRect replaces all five values together; none is mixed with the RectTransform's.
RectValues valuesOf(const SceneObject* o, const RectTransform& rt) {
  if (Screen::width() > Screen::height())
    if (auto* l = o->getComponent<LandscapeRect>())
      return {l->anchorMin, l->anchorMax, l->pivot, l->sizeDelta, l->anchoredPosition};
  return {rt.anchorMin, rt.anchorMax, rt.pivot, rt.sizeDelta, rt.anchoredPosition};
}

// Where a child with these values is anchored, given its parent's placement: the parent's rect
// less the safe-area insets, except along an axis the child stretches over (a background, a
// full-width band), which reaches the screen's edges. A band along an edge also grows into that
// edge's inset (a bottom card under the home bar). The insets the child's own children keep out
// of come along.
struct Frame {
  Rect rect;
  SafeInsets passOn;  // for the child's children
  SafeInsets grow;    // the child's own rect reaches this far further out
};
Frame anchorFrame(const RectValues& v, const Placement& parent) {
  const Rect& pr = parent.rect;
  const SafeInsets& s = parent.safe;
  // The comparison is exact: anchors from 0.01 to 1 do not count as stretching, and such a child
  // stays inside the insets.
  const bool fullX = v.anchorMin.x == 0 && v.anchorMax.x == 1;
  const bool fullY = v.anchorMin.y == 0 && v.anchorMax.y == 1;
  Frame f{pr, {}, {}};
  if (fullX) {
    f.passOn.left = s.left;
    f.passOn.right = s.right;
  } else {
    f.rect.x += s.left;
    f.rect.width = std::max(0.f, pr.width - s.left - s.right);
  }
  if (fullY) {
    f.passOn.top = s.top;
    f.passOn.bottom = s.bottom;
  } else {
    f.rect.y += s.bottom;
    f.rect.height = std::max(0.f, pr.height - s.top - s.bottom);
  }
  // The band is anchored at the inset's inner edge and then grown outwards. With a bottom inset of
  // 30, a band 100 high with pivot y 0 is placed at 30 to 130 and grows to cover 0 to 130, while
  // passOn keeps its own anchored children within 30 to 130.
  if (fullX && !fullY) {
    if (v.anchorMax.y == 0) f.grow.bottom = f.passOn.bottom = s.bottom;
    if (v.anchorMin.y == 1) f.grow.top = f.passOn.top = s.top;
  }
  if (fullY && !fullX) {
    if (v.anchorMax.x == 0) f.grow.left = f.passOn.left = s.left;
    if (v.anchorMin.x == 1) f.grow.right = f.passOn.right = s.right;
  }
  return f;
}

Canvas* canvasOn(const SceneObject* o) {
  for (const auto& comp : o->components())
    if (auto* c = dynamic_cast<Canvas*>(comp.get())) return c;
  return nullptr;
}
}  // namespace

// A canvas on the child wins over everything else and starts afresh from the screen, ignoring the
// parent's placement. Without a RectTransform the child's own local position and scale have no
// effect.
Placement placeChild(const SceneObject* child, const Placement& parent) {
  if (Canvas* c = canvasOn(child)) return rootPlacement(c);
  auto* rt = child->getComponent<RectTransform>();
  if (!rt) return parent;  // fills the parent's rect
  const RectValues v = valuesOf(child, *rt);
  const Frame frame = anchorFrame(v, parent);
  const Rect& pr = frame.rect;
  // In a 540 x 960 parent without insets, anchors (0, 0) to (1, 0), pivot (0.5, 0) and sizeDelta
  // (-40, 100) give size (500, 100) and a pivot at x 270, so the child spans x 20 to 520.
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
  // pivotAt is measured from the parent's pivot, because the parent's rect is, so the parent's
  // scale applies to it directly.
  p.origin = parent.origin + parent.scale * pivotAt;
  p.scale = parent.scale * s;
  p.rect = {-v.pivot.x * size.x, -v.pivot.y * size.y, size.x, size.y};
  // Dividing by the child's scale cancels it later: an inset of 30 at scale 0.5 adds 60 units,
  // drawn as 30 of the parent's. Only the edges move, not the pivot. A zero scale skips the
  // division.
  if (s.x != 0 && s.y != 0) {  // the growth is in the parent's units; the rect in the child's
    const SafeInsets& g = frame.grow;
    p.rect.x -= g.left / s.x;
    p.rect.width += (g.left + g.right) / s.x;
    p.rect.y -= g.bottom / s.y;
    p.rect.height += (g.bottom + g.top) / s.y;
  }
  p.safe = frame.passOn;
  return p;
}

Rect anchorFrameOf(const RectTransform& rt, const Placement& parent) {
  return anchorFrame({rt.anchorMin, rt.anchorMax, rt.pivot, rt.sizeDelta, rt.anchoredPosition},
                     parent)
      .rect;
}

// Recurses up to the nearest canvas and composes placements on the way back; running out of
// parents first gives nothing. Active and enabled states are not checked here.
std::optional<Placement> placementOf(const SceneObject* o) {
  if (!o) return std::nullopt;
  if (Canvas* c = canvasOn(o)) return rootPlacement(c);
  auto parent = placementOf(o->parent());
  if (!parent) return std::nullopt;
  return placeChild(o, *parent);
}

// Only canvases with no canvas above them start a walk. A nested one is reached through its
// parent's tree, so its sortOrder does not move it.
void walkCanvases(const std::function<void(SceneObject*, const Placement&)>& visit) {
  std::vector<Canvas*> roots;
  for (Canvas* c : findObjectsOfType<Canvas>()) {
    if (!c->enabled()) continue;
    bool nested = false;
    for (SceneObject* p = c->object()->parent(); p && !nested; p = p->parent())
      nested = canvasOn(p) != nullptr;
    if (!nested) roots.push_back(c);
  }
  // The stable sort keeps canvases of equal sortOrder in the order they were found.
  std::stable_sort(roots.begin(), roots.end(),
                   [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  // Each placement is handed down to the children, which saves climbing back to the canvas for
  // every object.
  auto walk = [&](auto& self, SceneObject* o, const Placement& p) -> void {
    visit(o, p);
    // Indexing with the size read anew each time leaves no iterator to go stale if a visit changes
    // the children.
    for (size_t i = 0; i < o->children().size(); ++i) {
      SceneObject* ch = o->children()[i];
      // Skipping a child skips its whole subtree.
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

// On a canvas this includes anchor stretching and growth into a safe-area inset; without one there
// is no parent box, so sizeDelta stands alone.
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

// The placement's origin is the pivot's point in canvas units. Off a canvas this returns what
// setScreenPosition stores there unchanged.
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

// Undoes the canvas scale, then the parent's origin and scale, then subtracts the anchor point. At
// canvas scale 2, pixel (540, 400) is (270, 200); with centred anchors directly on a 540 x 960
// canvas without insets, anchoredPosition becomes (0, -280).
void RectTransform::setScreenPosition(const Vec2& px) {
  auto parent = ui_detail::placementOf(object()->parent());
  if (!parent || !parent->canvas) {
    anchoredPosition = px;
    return;
  }
  Vec2 want = px / parent->canvas->scaleFactor();  // canvas units
  const Rect pr = ui_detail::anchorFrameOf(*this, *parent);
  Vec2 aMin = pr.min() + anchorMin * pr.size();
  Vec2 aMax = pr.min() + anchorMax * pr.size();
  Vec2 ref = aMin + (aMax - aMin) * pivot;
  Vec2 sc = parent->scale;
  // An axis the parent scales to zero cannot be inverted, so it takes 0.
  Vec2 local{sc.x != 0 ? (want.x - parent->origin.x) / sc.x : 0,
             sc.y != 0 ? (want.y - parent->origin.y) / sc.y : 0};
  anchoredPosition = local - ref;
}

}  // namespace engine
