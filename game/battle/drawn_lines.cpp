#include "game/battle/drawn_lines.h"

#include <cmath>
#include <memory>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"

namespace game {

namespace {
template <class T>
T* getOrAdd(engine::SceneObject& o) {
  if (T* t = o.getComponent<T>()) return t;
  return o.addComponent<T>();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// LineRendererDraw

void LineRendererDraw::fields(engine::FieldVisitor& v) {
  v.field("lineRenderer", lineRenderer);
  v.field("positionList", positionList);
  v.field("screenPoint", screenPoint);
  v.field("depth", depth);
}

bool LineRendererDraw::isSolid() const {
  return lineRenderer && lineRenderer->object()->getComponent<engine::RigidBody>() != nullptr;
}

void LineRendererDraw::pointerPressed() {
  engine::Camera* cam = engine::Camera::main();
  if (!cam || !lineRenderer || isSolid()) return;
  screenPoint = cam->worldToScreenPoint(lineRenderer->object()->position());
}

void LineRendererDraw::pointerDragged() {
  engine::Camera* cam = engine::Camera::main();
  if (!cam || !lineRenderer || isSolid()) return;
  const engine::Vec2 px = engine::Input::mousePosition();
  positionList.push_back(cam->screenToWorldPoint({px.x, px.y, screenPoint.z}));
  ShowLine();
}

void LineRendererDraw::ShowLine() {
  if (!lineRenderer) return;
  lineRenderer->setPositionCount(0);
  lineRenderer->setPositions(positionList);
}

void LineRendererDraw::pointerReleased() {
  if (isSolid()) return;
  MakeSolid();
}

bool LineRendererDraw::MakeSolid() {
  if (!lineRenderer || isSolid()) return false;
  // A drawing with no extent (a press that never moved) would make a degenerate hull.
  bool extent = false;
  for (const engine::Vec3& p : positionList)
    if (glm::distance(p, positionList.front()) > 1e-3f) extent = true;
  if (!extent) return false;
  engine::SceneObject& o = *lineRenderer->object();
  // The points are in the world; the mesh is drawn through the object's turn and scale, so it is
  // baked through their inverse or a turned surface would drop a shape turned twice.
  auto mesh = std::make_shared<engine::Mesh>(lineRenderer->bakeMesh(true));
  // The strip is flat; the hull gets some depth along the view so that it is a solid.
  engine::Vec3 view{0, 0, 1};
  if (engine::Camera* cam = engine::Camera::main()) view = cam->object()->forward();
  const engine::Vec3 localDepth =
      engine::Vec3(o.worldToLocal() * engine::Vec4(view * (depth * 0.5f), 0.f));
  std::vector<engine::Vec3> hull;
  hull.reserve(mesh->vertices.size() * 2);
  for (const engine::Vec3& p : mesh->vertices) {
    hull.push_back(p - localDepth);
    hull.push_back(p + localDepth);
  }
  auto* renderer = getOrAdd<engine::MeshRenderer>(o);
  renderer->setMesh(mesh);
  renderer->material().color = lineRenderer->startColor;
  getOrAdd<engine::MeshCollider>(o)->setConvexVertices(std::move(hull));
  getOrAdd<engine::RigidBody>(o);
  // The solid draws the shape from now on; the world-space strip would stay behind as it falls.
  lineRenderer->setEnabled(false);
  // The drawing is spent: it lives on in the mesh, and a body takes no further strokes.
  positionList.clear();
  return true;
}

// ---------------------------------------------------------------------------------------------
// DrawPhysicsLine

SegmentBox segmentBox(const engine::Vec3& a, const engine::Vec3& b, float width) {
  SegmentBox box;
  box.size = {glm::distance(a, b), width, 1};
  box.center = (a + b) * 0.5f;
  const engine::Vec3 d = a - b;
  // |dy| / |dx| is infinite for a vertical segment: +90 degrees, whichever end came first.
  float s = std::fabs(d.y) / std::fabs(d.x);
  if ((a.y < b.y && a.x > b.x) || (a.y > b.y && a.x < b.x)) s = -s;
  box.angle = std::atan(s) * 57.29578f;
  return box;
}

void DrawPhysicsLine::fields(engine::FieldVisitor& v) {
  v.field("line", line);
  v.field("width", width);
  v.field("bounciness", bounciness);
}

engine::Vec3 DrawPhysicsLine::pointerInPlane() const {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return {0, 0, 0};
  const engine::Vec2 px = engine::Input::mousePosition();
  // A perspective camera's points at screen depth 0 all sit at the camera: take the point where
  // the pointer's ray meets the plane z = 0 instead.
  const engine::Ray ray = cam->screenPointToRay(px);
  engine::Vec3 w = cam->screenToWorldPoint({px.x, px.y, 0});
  if (std::fabs(ray.direction.z) > 1e-6f) {
    const float t = -ray.origin.z / ray.direction.z;
    if (t > 0) w = ray.getPoint(t);
  }
  w.z = 0;
  return w;
}

void DrawPhysicsLine::createLine() {
  // In the world, not under this object: the points are world points, and a turned or scaled
  // holder would turn and stretch the collider away from the line that is drawn.
  engine::SceneObject* o = object()->scene()->createObject("Line");
  auto* l = o->addComponent<engine::LineRenderer>();
  l->setMaterial(engine::Material("Diffuse"));
  l->setPositionCount(2);
  l->startWidth = l->endWidth = width;
  l->startColor = l->endColor = engine::Color{0, 0, 0, 1};
  l->useWorldSpace = true;
  line = l;
}

void DrawPhysicsLine::addColliderToLine() {
  if (!line) return;
  const SegmentBox box = segmentBox(startPos, endPos, width);
  if (box.size.x < 1e-4f) return;  // a tap: the ends coincide, there is nothing to bounce off
  engine::SceneObject* c = object()->scene()->createObject("Collider", line->object());
  auto* collider = c->addComponent<engine::BoxCollider>();
  collider->setSize(box.size);
  collider->setBounciness(bounciness);
  c->setPosition(box.center);
  c->rotate(engine::kForward, box.angle, engine::Space::Self);
  ++segments_;
}

void DrawPhysicsLine::tick() {
  // A press the UI took (a button, the joystick) draws nothing.
  engine::UiSystem* ui = engine::Runtime::of(*this)->findSystem<engine::UiSystem>();
  const bool uiPress = ui && ui->pressConsumed();
  // A press on a free-hand drawing surface draws there, not a segment; a surface that has
  // already fallen as a solid takes no more strokes, so the press draws a wall.
  bool onSurface = false;
  for (engine::Component* c : engine::Input::pressedComponents())
    if (auto* surface = dynamic_cast<LineRendererDraw*>(c); surface && !surface->isSolid())
      onSurface = true;
  if (engine::Input::getMouseButtonDown(0) && !uiPress && !onSurface) {
    if (!line) createLine();
    mousePos = pointerInPlane();
    line->setPosition(0, mousePos);
    line->setPosition(1, mousePos);  // the far end starts at the press until the pointer moves
    startPos = mousePos;
  } else if (engine::Input::getMouseButtonUp(0) && line) {
    mousePos = pointerInPlane();
    line->setPosition(1, mousePos);
    endPos = mousePos;
    addColliderToLine();
    line.reset();
  } else if (engine::Input::getMouseButton(0) && line) {
    mousePos = pointerInPlane();
    line->setPosition(1, mousePos);
  }
}

}  // namespace game
