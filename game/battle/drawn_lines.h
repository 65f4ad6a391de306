// Drawing with the pointer, and what is drawn becomes solid.
//
// - LineRendererDraw, on an object with a collider the pointer can press: a drag over it draws a
//   free-hand line at the object's depth; the release bakes the line into a mesh and makes the
//   object a convex solid body that falls and collides. Once solid it takes no more strokes.
// - DrawPhysicsLine: a press anywhere (not on the UI nor on a free-hand surface still to be
//   drawn) starts a straight segment in the plane z = 0, the drag moves its far end, the release
//   fixes it and gives it a thin box collider along its length. Each segment is a "Line" object
//   in the world (no parent) with its "Collider" child; it stays until the scene goes.
#pragma once
#include <vector>

#include "engine/render/render.h"
#include "engine/scene/scene.h"

namespace game {

class LineRendererDraw : public engine::Component {
  ENGINE_COMPONENT(LineRendererDraw)
 public:
  engine::Ref<engine::LineRenderer> lineRenderer;  // its object becomes the solid
  std::vector<engine::Vec3> positionList;          // the points of the stroke being drawn
  engine::Vec3 screenPoint{0, 0, 0};               // the line object on screen at the press
  float depth = 0.5f;  // thickness of the solid along the view, world units

  void ShowLine();
  // Bakes the drawing and makes the solid; false when it has no extent yet or is solid already.
  bool MakeSolid();
  // Fallen: a body now, that takes no more strokes.
  bool isSolid() const;

  void fields(engine::FieldVisitor& v) override;
  void pointerPressed() override;
  void pointerDragged() override;
  void pointerReleased() override;
};

class DrawPhysicsLine : public engine::Component {
  ENGINE_COMPONENT(DrawPhysicsLine)
 public:
  engine::Ref<engine::LineRenderer> line;  // the open segment; none between strokes
  engine::Vec3 mousePos{0, 0, 0};
  engine::Vec3 startPos{0, 0, 0};
  engine::Vec3 endPos{0, 0, 0};
  float width = 0.1f;       // of the drawn line and its collider
  float bounciness = 0.6f;  // of the collider, so shots spring off it

  void createLine();
  // Gives the open segment its collider; none for a segment whose ends coincide.
  void addColliderToLine();
  // The pointer in the plane z = 0, as the main camera sees it.
  engine::Vec3 pointerInPlane() const;
  // Segments fixed so far.
  int segmentCount() const { return segments_; }

  void fields(engine::FieldVisitor& v) override;
  void tick() override;

 private:
  int segments_ = 0;
};

// The box a segment from `a` to `b` gets: its size, its centre and its turn about z in degrees.
struct SegmentBox {
  engine::Vec3 size{0, 0, 0};
  engine::Vec3 center{0, 0, 0};
  float angle = 0;
};
SegmentBox segmentBox(const engine::Vec3& a, const engine::Vec3& b, float width);

}  // namespace game
