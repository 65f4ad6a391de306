// Shared between the UI and render sources; not part of the public API.
#pragma once
#include <functional>
#include <optional>

#include "engine/platform/screen.h"
#include "engine/ui/ui.h"

namespace engine::ui_detail {

// Where a UI object sits: a point q of its own rect's units lands at origin + scale * q in
// its canvas's units; `rect` is its rect relative to its pivot.
struct Placement {
  Vec2 origin{0, 0};
  Vec2 scale{1, 1};
  Rect rect;
  // The screen's safe-area insets (canvas units) its children still keep out of: nonzero only
  // for the canvas and what stretches over it or along its edges, which reach the screen's.
  SafeInsets safe;
  Canvas* canvas = nullptr;
  Rect canvasRect() const;
  Rect screenRect() const;  // pixels
};

// The object's placement, or nothing when no canvas is above it.
std::optional<Placement> placementOf(const SceneObject* o);
// Placement of a child given its parent's.
Placement placeChild(const SceneObject* child, const Placement& parent);
// The rect of `parent` that a child with these values is anchored in (the safe area applied).
Rect anchorFrameOf(const RectTransform& rt, const Placement& parent);

// Visits every active object of every active root canvas in draw order (canvases by
// sortOrder, trees depth first), with its placement.
void walkCanvases(const std::function<void(SceneObject*, const Placement&)>& visit);

}  // namespace engine::ui_detail
