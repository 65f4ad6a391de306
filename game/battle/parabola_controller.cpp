/*
 * Flies its object along a chain of arcs set by marker objects, and lays preview dots along the
 * same chain. start finds the markers' root and builds the path; FollowParabola measures the arcs
 * and resets the clock; tick then advances the clock and places and turns the object. Arc shapes
 * and durations are stored at each RefreshTransforms, so moving a marker changes nothing until the
 * next one. Once the time has run past the total, the object's ObjectMover takes over and this
 * component switches itself off.
 */
#include "game/battle/parabola_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/runtime.h"
#include "game/props/small_props.h"

namespace game {

namespace {
// A vector too short or not finite gives zero instead of a division that spreads NaN;
// GetPositionAtLength reads that zero as having no bulge direction.
engine::Vec3 unit(const engine::Vec3& v) {
  const float len = glm::length(v);
  return std::isfinite(len) && len > 0.00001f ? v / len : engine::Vec3{0, 0, 0};
}
float horizontalDistance(const engine::Vec3& a, const engine::Vec3& b) {
  return glm::length(engine::Vec2{a.x - b.x, a.z - b.z});
}
}  // namespace

// ---- Parabola2D

ParabolaController::Parabola2D::Parabola2D(engine::Vec2 p1, engine::Vec2 p2, engine::Vec2 p3) {
  float x1 = p1.x, x2 = p2.x, x3 = p3.x;
  const float y1 = p1.y, y2 = p2.y, y3 = p3.y;
  // Two equal x values would make denom below zero-valued and the coefficients undefined, so the
  // three are shifted by different small amounts first.
  if ((x1 - x2) * (x1 - x3) * (x3 - x2) == 0) {
    x1 += 0.00001f;
    x2 += 0.00002f;
    x3 += 0.00003f;
  }
  const float denom = (x1 - x2) * (x1 - x3) * (x2 - x3);
  // Solves y = ax^2 + bx + c through the three points. For (0,0), (2,3), (4,0) denom is -16, which
  // gives a = -0.75, b = 3, c = 0 and the vertex E at (2,3).
  a = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / denom;
  b = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / denom;
  c = (x2 * x3 * (x2 - x3) * y1 + x3 * x1 * (x3 - x1) * y2 + x1 * x2 * (x1 - x2) * y3) / denom;
  const float vx = -b / (2 * a);
  E = {vx, f(vx)};
  Length = glm::distance(p1, p3);
}

// ---- Parabola3D

void ParabolaController::Parabola3D::Set(const engine::Vec3& a, const engine::Vec3& b,
                                         const engine::Vec3& c) {
  A = a;
  B = b;
  C = c;
  tooClose = horizontalDistance(A, B) < 0.1f && horizontalDistance(B, C) < 0.1f;
  // The two straight legs stand in for the arc's length, and RefreshTransforms derives the
  // duration from them. With A (0,0,0), B (3,4,0) and C (6,0,0) it is 5 + 5 = 10, so speed 5 takes
  // 2 seconds.
  Length = glm::distance(A, B) + glm::distance(B, C);
  if (tooClose) {
    // A near-vertical arc moves straight along its chord from A to C: no bulge to fit (the
    // profile of the horizontal case has no width here), and it ends on C like every other arc.
    parabola2D = Parabola2D{};
    h = {0, 0, 0};
    return;
  }
  // The arc is fitted in a flat profile: x is the distance from A along the chord, y the distance
  // from the chord. Bp is the foot of B on the chord; for the markers above it is (3,0,0), so the
  // profile runs through (0,0), (3,4) and (6,0).
  const engine::Vec3 Bp = ClosestPointInLine(engine::Ray{A, unit(C - A)}, B);
  parabola2D =
      Parabola2D({0, 0}, {glm::distance(A, Bp), glm::distance(B, Bp)}, {glm::distance(A, C), 0});
  h = unit(B - Bp) * parabola2D.E.y;
}

engine::Vec3 ParabolaController::Parabola3D::GetPositionAtLength(float length) const {
  // The length becomes a share of the whole, applied evenly along the chord, and the profile adds
  // the bulge. For the same arc, length 5 gives u = 0.5, a chord point of (3,0,0) and a bulge of
  // 4, which is B itself.
  const float u = Length > 0 ? length / Length : 0;
  const engine::Vec3 chord = C - A;
  if (tooClose) return A + chord * u;
  // Collinear markers leave h without a usable length: the flight is the straight segment.
  const engine::Vec3 bulge = unit(h);
  if (bulge == engine::Vec3{0, 0, 0}) return A + chord * u;
  return A + chord * u + bulge * parabola2D.f(u * glm::length(chord));
}

// ---- ParabolaFly

ParabolaController::ParabolaFly::ParabolaFly(engine::SceneObject* root) {
  std::vector<engine::SceneObject*> found;
  if (root)
    for (engine::SceneObject* child : root->children())
      child->forEachInTree([&](engine::SceneObject* o) {
        if (o->activeInHierarchy()) found.push_back(o);
      });
  // Names are compared as text, so "P10" sorts before "P2"; the order of the names is the order of
  // the flight. Equal names keep the order in which they were found.
  std::stable_sort(found.begin(), found.end(),
                   [](auto* a, auto* b) { return a->name() < b->name(); });
  // Neighbouring arcs share a marker (0-1-2, then 2-3-4), so n arcs need 2n + 1 points. A null
  // root or one without active objects below it finds none, and zero is even, so it throws too.
  if (found.size() % 2 == 0) throw std::runtime_error("ParabolaRoot needs odd number of points");
  for (auto* o : found) Points.emplace_back(o);
}

void ParabolaController::ParabolaFly::RefreshTransforms(float speed) {
  // Written as a negation so that NaN, like zero and negative speeds, falls back to 1.
  if (!(speed > 0)) speed = 1;
  const size_t n = size_t(arcCount());
  if (parabolas.size() < n) parabolas.resize(n);
  if (partDuration.size() < n) partDuration.resize(n);
  completeDuration = 0;
  for (size_t i = 0; i < n; ++i) {
    // A marker that has been destroyed is read as the world origin.
    auto pos = [&](size_t k) { return Points[k] ? Points[k]->position() : engine::Vec3{}; };
    parabolas[i].Set(pos(2 * i), pos(2 * i + 1), pos(2 * i + 2));
    partDuration[i] = parabolas[i].Length / speed;
    completeDuration += partDuration[i];
  }
}

void ParabolaController::ParabolaFly::GetParabolaIndexAtTime(float time, int& parabolaIndex,
                                                             float& timeInParabola) const {
  const int n = arcCount();
  float tau = time;
  int k = 0;
  // With durations 2, 3 and 1, time 4 gives arc 1 at 2 seconds. A time exactly on a boundary stays
  // in the earlier arc, and one past the total stays in the last arc with timeInParabola exceeding
  // its duration.
  while (k < n - 1 && partDuration[size_t(k)] < tau) {
    tau -= partDuration[size_t(k)];
    ++k;
  }
  parabolaIndex = k;
  timeInParabola = tau;
}

engine::Vec3 ParabolaController::ParabolaFly::GetPositionAtTime(float time) const {
  if (arcCount() == 0 || partDuration.empty()) return {0, 0, 0};
  int k = 0;
  float tau = 0;
  GetParabolaIndexAtTime(time, k, tau);
  const Parabola3D& arc = parabolas[size_t(k)];
  const float d = partDuration[size_t(k)];
  // An arc without duration is placed at its end, which avoids dividing by zero.
  const float u = d > 0 ? tau / d : 1;
  return arc.GetPositionAtLength(u * arc.Length);
}

// ---- the component

ParabolaController::ParabolaController(const ParabolaController& o)
    : engine::Component(o),
      Speed(o.Speed),
      ParabolaRoot(o.ParabolaRoot),
      Autostart(o.Autostart),
      Animation(o.Animation),
      animated(o.animated),
      ready(o.ready),
      pathPrefab(o.pathPrefab),
      numberOfPathDots(o.numberOfPathDots),
      maxDotsToDisplay(o.maxDotsToDisplay),
      parabolaEnd(o.parabolaEnd),
      pathPoints(o.pathPoints),
      currentPoint(o.currentPoint) {}

void ParabolaController::fields(engine::FieldVisitor& v) {
  v.field("Speed", Speed);
  v.field("ParabolaRoot", ParabolaRoot);
  v.field("Autostart", Autostart);
  v.field("Animation", Animation);
  v.field("nextParbola", nextParbola);
  v.field("animationTime", animationTime);
  v.field("animated", animated);
  v.field("objectList", objectList);
  v.field("ready", ready);
  v.field("pathPrefab", pathPrefab);
  v.field("numberOfPathDots", numberOfPathDots);
  v.field("maxDotsToDisplay", maxDotsToDisplay);
  v.field("parabolaEnd", parabolaEnd);
  v.field("pathPoints", pathPoints);
  v.field("currentPoint", currentPoint);
  v.op("FollowParabola", [this] { FollowParabola(); });
  v.op("StopFollow", [this] { StopFollow(); });
}

// Restarts the flight from the first marker with the markers' present positions. It does nothing
// until start has built the path, and it does not re-enable a component that an earlier flight
// switched off.
void ParabolaController::FollowParabola() {
  if (!parabolaFly) return;
  parabolaFly->RefreshTransforms(Speed);
  animationTime = 0;
  Animation = true;
}

void ParabolaController::RefreshTransforms(float speed) {
  if (parabolaFly) parabolaFly->RefreshTransforms(speed);
}

engine::Vec3 ParabolaController::GetPositionAtTime(float time) const {
  return parabolaFly ? parabolaFly->GetPositionAtTime(time) : engine::Vec3{0, 0, 0};
}

float ParabolaController::GetDuration() const {
  return parabolaFly ? parabolaFly->completeDuration : 0;
}

std::vector<engine::Ref<engine::SceneObject>> ParabolaController::getPoints() const {
  return parabolaFly ? parabolaFly->Points : std::vector<engine::Ref<engine::SceneObject>>{};
}

float ParabolaController::DistanceToLine(const engine::Ray& ray, const engine::Vec3& point) {
  return glm::length(glm::cross(ray.direction, point - ray.origin));
}

// Expects a direction of length 1. The line runs both ways, so the result may lie behind the
// origin; the zero direction that Set passes when A and C coincide gives the origin.
engine::Vec3 ParabolaController::ClosestPointInLine(const engine::Ray& ray,
                                                    const engine::Vec3& point) {
  return ray.origin + ray.direction * glm::dot(ray.direction, point - ray.origin);
}

void ParabolaController::DevelopDotsPath() {
  if (!ready) return;
  if (!gizmo) gizmo = std::make_unique<ParabolaFly>(ParabolaRoot.get());
  // The preview has its own path object, so this speed of 1 leaves the flight's durations alone.
  // Time then equals length: with a total of 10 and 5 dots, they sit at 2, 4, 6, 8 and 10.
  gizmo->RefreshTransforms(1);
  if (gizmo->Points.size() % 2 == 0 || !objectList.empty()) return;
  if (!pathPrefab) return;
  for (int i = 1; i <= numberOfPathDots; ++i) {
    const engine::Vec3 p =
        gizmo->GetPositionAtTime(gizmo->completeDuration * float(i) / float(numberOfPathDots));
    engine::SceneObject* dot =
        engine::instantiate(*engine::Runtime::of(*this), pathPrefab, p, engine::kIdentity);
    if (!dot) continue;
    // These dots are made invisible instead of being skipped, so they still take their place in
    // objectList.
    if (i == 1 || i > maxDotsToDisplay)
      if (auto* r = dot->getComponentInChildren<engine::MeshRenderer>(true)) {
        r->material().color = {0, 0, 0, 0};
        r->material().transparent = true;  // so that alpha 0 draws nothing
      }
    objectList.emplace_back(dot);
    dot->setPosition(p);
  }
}

void ParabolaController::start() {
  // The tag lookup replaces whatever ParabolaRoot held before. If it finds nothing, no path is
  // built and FollowParabola and tick do nothing.
  ParabolaRoot =
      engine::findWithTag(*engine::Runtime::of(*this), animated ? "ParabolaRoot2" : "ParabolaRoot");
  if (!ParabolaRoot) return;
  parabolaFly = std::make_unique<ParabolaFly>(ParabolaRoot.get());
  DevelopDotsPath();
  if (Autostart) {
    parabolaFly->RefreshTransforms(Speed);
    FollowParabola();
  }
}

// Needs parabolaFly, which tick has checked before calling.
engine::SceneObject* ParabolaController::GetNextPoint() {
  auto& pts = parabolaFly->Points;
  if (currentPoint < 0 || size_t(currentPoint) >= pts.size() || !pts[size_t(currentPoint)])
    return nullptr;
  engine::SceneObject* self = object();
  // Moves the marker itself onto the object's x, so the turn towards it has no sideways part and
  // the distance test below measures only height and depth.
  auto alignX = [&](engine::SceneObject* m) {
    engine::Vec3 p = m->position();
    p.x = self->position().x;
    m->setPosition(p);
  };
  engine::SceneObject* m = pts[size_t(currentPoint)].get();
  alignX(m);
  if (glm::distance(self->position(), m->position()) <= 1 &&
      size_t(currentPoint) + 1 < pts.size() && pts[size_t(currentPoint) + 1]) {
    ++currentPoint;
    m = pts[size_t(currentPoint)].get();
    alignX(m);
  }
  return m;
}

void ParabolaController::tick() {
  // True only for the tick in which the flight passes from one arc into another.
  nextParbola = false;
  if (!Animation || !parabolaFly) return;
  engine::SceneObject* self = object();
  const float dt = engine::Runtime::of(*this)->deltaTime();
  if (animationTime < parabolaFly->completeDuration) {
    int k0 = 0, k1 = 0;
    float tau = 0;
    parabolaFly->GetParabolaIndexAtTime(animationTime, k0, tau);
    animationTime += dt;
    parabolaFly->GetParabolaIndexAtTime(animationTime, k1, tau);
    engine::Vec3 p = parabolaFly->GetPositionAtTime(animationTime);
    // With two or more "Tank" objects in play the object keeps its own x and takes only height and
    // depth from the path.
    if (engine::findAllWithTag(*engine::Runtime::of(*this), "Tank").size() >= 2)
      p.x = self->position().x;
    self->setPosition(p);
    nextParbola = k0 != k1;
    auto turnTowards = [&](engine::SceneObject* goal, float rate) {
      if (!goal) return;
      const engine::Quat look = engine::lookRotation(goal->position() - self->position());
      // Covers a share of the remaining turn each tick: rate 3 at 1/60 second is 0.05, so the turn
      // eases in.
      self->setRotation(engine::slerp(self->rotation(), look, rate * dt));
    };
    auto zeroLocalYaw = [&] {
      engine::Vec3 e = self->localEulerAngles();
      e.y = 0;
      self->setLocalEulerAngles(e);
    };
    // Three markers make a single arc: the object faces "SecondPoint" until its local z has passed
    // it, then "Finish".
    if (parabolaFly->Points.size() == 3) {
      engine::SceneObject* second = engine::findWithTag(*engine::Runtime::of(*this), "SecondPoint");
      engine::SceneObject* goal = second && self->localPosition().z <= second->localPosition().z
                                      ? second
                                      : engine::findWithTag(*engine::Runtime::of(*this), "Finish");
      turnTowards(goal, 3);
      zeroLocalYaw();
    } else {
      engine::SceneObject* goal = GetNextPoint();
      // From marker index 4 on, the object turns seven times as fast and the reset below no longer
      // clears its yaw.
      turnTowards(goal, currentPoint < 4 ? 3.f : 21.f);
    }
    if (currentPoint <= 3) zeroLocalYaw();
  } else if (animationTime > parabolaFly->completeDuration) {
    // Reached on a tick after the last move, as the branch above handles the step that crosses the
    // end. Disabling the component keeps the hand-over from repeating.
    if (auto* mover = getComponent<ObjectMover>()) mover->startMovement = true;
    setEnabled(false);
  }
}

}  // namespace game
