// The physics components: colliders and the rigid body.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"
#include "engine/platform/log.h"
#include "engine/platform/math.h"
#include "engine/scene/registry.h"

namespace engine {
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Collider

Collider::Collider(const Collider& other) = default;

// A collider that onDisable already took out has no entry any more, so the removal does not run
// twice.
Collider::~Collider() {
  if (ColliderEntry* e = ColliderEntry::of(*this)) e->world->removeCollider(this);
}

void Collider::fields(FieldVisitor& v) {
  v.field("isTrigger", isTrigger_);
  v.field("center", center_);
  v.field("friction", friction_);
  v.field("bounciness", bounciness_);
}

void Collider::onEnable() {
  if (Scene* s = scene()) worldOf(*s).impl().addCollider(this);
}

void Collider::onDisable() {
  if (ColliderEntry* e = ColliderEntry::of(*this)) e->world->removeCollider(this);
}

// Only marks the entry; the world applies the change when it is next brought up to date. The shape
// itself stays valid, so placeDirty is enough and shapeDirty is left alone.
void Collider::setTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  if (ColliderEntry* e = ColliderEntry::of(*this)) {
    e->placeDirty = true;
    e->world->markDirty();
  }
}

void Collider::setCenter(const Vec3& c) {
  center_ = c;
  shapeChanged();
}

// Common end of the setters that alter geometry. Several changes in a row just set the same flags,
// so the rebuild is paid for once. badShapeLogged is cleared because it described the old shape.
void Collider::shapeChanged() {
  if (ColliderEntry* e = ColliderEntry::of(*this)) {
    e->shapeDirty = true;
    e->badShapeLogged = false;
    e->world->markDirty();
  }
}

void Collider::setFriction(float f) {
  // The argument order matters: std::max(0.f, f) gives 0 for NaN, whereas std::max(f, 0.f) would
  // keep it. The drag setters and the angular velocity limit use the same form.
  friction_ = std::max(0.f, f);
  // Surface values need no rebuild, so they go straight to the entry and, where the entry has its
  // own collision object, to that object too.
  if (ColliderEntry* e = ColliderEntry::of(*this)) {
    e->friction = friction_;
    if (e->own) e->own->co->setFriction(friction_);
  }
}

void Collider::setBounciness(float b) {
  bounciness_ = std::clamp(b, 0.f, 1.f);
  if (ColliderEntry* e = ColliderEntry::of(*this)) {
    e->restitution = bounciness_;
    if (e->own) e->own->co->setRestitution(bounciness_);
  }
}

// A registered collider takes the world's answer. Otherwise the nearest body is searched for from
// the collider's own object upwards through its parents.
RigidBody* Collider::attachedRigidBody() const {
  if (ColliderEntry* e = ColliderEntry::of(*this)) return e->world->ownerOf(this);
  for (const SceneObject* o = object(); o; o = o->parent())
    if (RigidBody* rb = o->getComponent<RigidBody>()) return rb;
  return nullptr;
}

namespace {

// A hull of the collider's current vertices and scale, for one query (the collider may not be
// in a world, or not yet rebuilt).
std::unique_ptr<btConvexHullShape> hullOf(const MeshCollider& m, Vec3& offset) {
  Vec3 scale = m.object()->lossyScale();
  std::vector<btVector3> pts;
  for (const Vec3& v : m.convexVertices())
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
      pts.push_back(bt(v * scale));
  // Fewer than four points cannot enclose a volume; callers have to handle the null.
  if (pts.size() < 4) return nullptr;
  btVector3 sum(0, 0, 0);
  for (const btVector3& p : pts) sum += p;
  // The points are stored relative to their mean, which goes back through offset for the caller to
  // add to the transform. Points spanning x from 0 to 2 with mean 1 are stored from -1 to 1 with
  // an offset of 1.
  btVector3 c = sum / btScalar(pts.size());
  auto s = std::make_unique<btConvexHullShape>();
  // Passing false puts off the bounding box update, which the single recalcLocalAabb below then
  // does for all points.
  for (const btVector3& p : pts) s->addPoint(p - c, false);
  s->recalcLocalAabb();
  s->setMargin(kHullMargin);
  offset = toVec(c);
  return s;
}

}  // namespace

// Works in world space and picks the method by concrete type. A point inside the shape comes back
// unchanged, which addExplosionForce relies on to notice that a blast starts within a collider.
Vec3 Collider::closestPoint(const Vec3& p) const {
  const SceneObject* o = object();
  if (!o) return p;
  Vec3 scale = o->lossyScale();
  Quat rot = o->rotation();
  Vec3 center = o->transformPoint(center_);
  if (auto* box = dynamic_cast<const BoxCollider*>(this)) {
    Vec3 half = glm::abs(box->size() * scale) * 0.5f;
    // Only the rotation is undone, since half already contains the scale. For an unrotated box at
    // the origin with half sizes of 1, the point (3, 0.5, 0) clamps to (1, 0.5, 0).
    Vec3 local = glm::inverse(rot) * (p - center);
    return center + rot * glm::clamp(local, -half, half);
  }
  if (auto* sphere = dynamic_cast<const SphereCollider*>(this)) {
    Vec3 a = glm::abs(scale);
    // A sphere cannot stretch unevenly, so the largest axis of the scale counts: radius 0.5 under
    // scale (1, 2, 3) becomes 1.5.
    float r = std::abs(sphere->radius()) * std::max({a.x, a.y, a.z});
    Vec3 d = p - center;
    float len = glm::length(d);
    // The first branch also covers len 0, so the division never sees a zero length.
    return len <= r ? p : center + d * (r / len);
  }
  auto* mesh = dynamic_cast<const MeshCollider*>(this);
  if (!mesh) return center;
  Vec3 offset(0);
  std::unique_ptr<btConvexHullShape> temp;
  const btConvexShape* hull = nullptr;
  ColliderEntry* e = ColliderEntry::of(*this);
  // The world's shape is reused only while it matches the current vertices and scale; otherwise a
  // temporary hull is built, which temp keeps alive until the function returns.
  if (e && e->shape && !e->shapeDirty && e->shapeScale == scale) {
    hull = static_cast<const btConvexShape*>(e->shape.get());
    offset = e->shapeOffset;
  } else {
    temp = hullOf(*mesh, offset);
    hull = temp.get();
  }
  if (!hull) return center;
  // GJK between the hull and a point (a sphere of radius 0).
  btSphereShape point(0);
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver epa;
  btGjkPairDetector gjk(hull, &point, &simplex, &epa);
  btGjkPairDetector::ClosestPointInput in;
  // The hull is centred on its mean point, so its offset has to be rotated and added back here.
  in.m_transformA = bt(center + rot * offset, rot);
  in.m_transformB = btTransform(btQuaternion::getIdentity(), bt(p));
  btPointCollector out;
  gjk.getClosestPoints(in, out, nullptr);
  if (!out.m_hasResult || out.m_distance <= 0) return p;
  // The detector reports the point on the second shape, which is p, and a normal from there
  // towards the hull; going the separating distance along it reaches the hull's surface.
  return toVec(out.m_pointInWorld + out.m_normalOnBInWorld * out.m_distance);
}

Bounds Collider::bounds() const {
  Bounds b;
  const SceneObject* o = object();
  if (!o) return b;
  Vec3 scale = o->lossyScale();
  Quat rot = o->rotation();
  Vec3 center = o->transformPoint(center_);
  Vec3 ext(0);
  if (auto* box = dynamic_cast<const BoxCollider*>(this)) {
    Vec3 half = glm::abs(box->size() * scale) * 0.5f;
    glm::mat3 m = glm::mat3_cast(rot);
    // Each rotated axis adds its absolute components times its half size, giving the tightest
    // world-aligned box. Half sizes (2, 1, 1) turned 90 degrees about z give (1, 2, 1).
    for (int i = 0; i < 3; ++i) ext += glm::abs(m[i]) * half[i];
  } else if (auto* sphere = dynamic_cast<const SphereCollider*>(this)) {
    Vec3 a = glm::abs(scale);
    ext = Vec3(std::abs(sphere->radius()) * std::max({a.x, a.y, a.z}));
  } else if (auto* mesh = dynamic_cast<const MeshCollider*>(this)) {
    bool any = false;
    for (const Vec3& v : mesh->convexVertices()) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
      Vec3 w = center + rot * (v * scale);
      // The first finite vertex seeds both corners, so the default values of b do not widen the
      // result. With no finite vertex the code falls through to a box of zero size at the centre.
      b.min = any ? glm::min(b.min, w) : w;
      b.max = any ? glm::max(b.max, w) : w;
      any = true;
    }
    if (any) return b;
  }
  b.min = center - ext;
  b.max = center + ext;
  return b;
}

void BoxCollider::setSize(const Vec3& size) {
  size_ = size;
  shapeChanged();
}

void BoxCollider::fields(FieldVisitor& v) {
  // The base class goes first, so the settings shared by all colliders are visited along with the
  // size.
  Collider::fields(v);
  v.field("size", size_);
}

void SphereCollider::setRadius(float radius) {
  radius_ = radius;
  shapeChanged();
}

void SphereCollider::fields(FieldVisitor& v) {
  Collider::fields(v);
  v.field("radius", radius_);
}

void MeshCollider::setConvexVertices(std::vector<Vec3> vertices) {
  vertices_ = std::move(vertices);
  shapeChanged();
}

void MeshCollider::fields(FieldVisitor& v) {
  Collider::fields(v);
  v.field("vertices", vertices_);
}

// ---------------------------------------------------------------------------------------------
// RigidBody

namespace {
// The built Bullet body, after bringing the world up to date; null outside a world.
btRigidBody* built(const RigidBody& rb) {
  // Resolving can carry out pending rebuilds, so the entry is looked up a second time afterwards
  // and the first pointer is not used again. Even the const getters below can set off this work.
  BodyEntry* b = BodyEntry::of(rb);
  if (!b) return nullptr;
  b->world->resolve();
  b = BodyEntry::of(rb);
  if (!b) return nullptr;
  b->world->syncBody(*b);
  return b->rigid();
}

// Defers the rebuild until the world is next resolved, so setting mass and kinematic together
// costs one rebuild. Outside a world there is nothing to mark, and the stored fields are enough.
void markRebuild(const RigidBody& rb) {
  if (BodyEntry* b = BodyEntry::of(rb)) {
    b->rebuild = true;
    b->world->markDirty();
  }
}
}  // namespace

RigidBody::RigidBody(const RigidBody& other) = default;

RigidBody::~RigidBody() {
  if (BodyEntry* b = BodyEntry::of(*this)) b->world->removeBody(this, false);
}

void RigidBody::fields(FieldVisitor& v) {
  v.field("mass", mass_);
  v.field("isKinematic", isKinematic_);
  v.field("useGravity", useGravity_);
  v.field("drag", drag_);
  v.field("angularDrag", angularDrag_);
  v.field("constraints", constraints_);
  v.field("maxAngularVelocity", maxAngularVelocity_);
}

void RigidBody::onEnable() {
  if (Scene* s = scene()) worldOf(*s).impl().addBody(this);
}

void RigidBody::onDisable() {
  if (BodyEntry* b = BodyEntry::of(*this)) b->world->removeBody(this, false);
}

void RigidBody::setMass(float kg) {
  // Written as !(kg > 0) so that NaN is refused along with zero and negative values. The previous
  // mass stays in force.
  if (!(kg > 0) || !std::isfinite(kg)) {
    log::error("physics: RigidBody on '" + (object() ? object()->name() : std::string("?")) +
               "': mass " + std::to_string(kg) + " ignored; a mass must be a positive number");
    return;
  }
  mass_ = kg;
  markRebuild(*this);
}

void RigidBody::setKinematic(bool kinematic) {
  if (isKinematic_ == kinematic) return;
  isKinematic_ = kinematic;
  // Bullet needs the body out of the world and back for its new kind (done before its next use).
  markRebuild(*this);
}

void RigidBody::setUseGravity(bool on) {
  useGravity_ = on;
  if (BodyEntry* b = BodyEntry::of(*this); b && b->rigid()) {
    applyGravity(*b, b->world->owner.gravity());
    // Bullet does not move a sleeping body, so one that should now fall has to be woken. Switching
    // gravity off needs no wake-up.
    if (on && b->dynamic()) b->rigid()->activate(true);
  }
}

void RigidBody::setDrag(float perSecond) {
  drag_ = std::max(0.f, perSecond);
  if (BodyEntry* b = BodyEntry::of(*this)) applyDynamics(*b);
}

void RigidBody::setAngularDrag(float perSecond) {
  angularDrag_ = std::max(0.f, perSecond);
  if (BodyEntry* b = BodyEntry::of(*this)) applyDynamics(*b);
}

void RigidBody::setConstraints(int32_t flags) {
  // Bits outside FreezeAll are dropped, so constraints_ holds known flags only.
  constraints_ = flags & RigidBodyConstraints::FreezeAll;
  if (BodyEntry* b = BodyEntry::of(*this)) applyDynamics(*b);
}

void RigidBody::setMaxAngularVelocity(float radiansPerSecond) {
  maxAngularVelocity_ = std::max(0.f, radiansPerSecond);
}

// The held value answers while no Bullet body exists, for example when the component is outside a
// world.
Vec3 RigidBody::velocity() const {
  if (btRigidBody* r = built(*this)) return toVec(r->getLinearVelocity());
  return *heldVelocity_;
}

void RigidBody::setVelocity(const Vec3& v) {
  // A kinematic body ignores the call completely; the held value stays as it was too.
  if (isKinematic_) return;
  if (btRigidBody* r = built(*this)) {
    r->setLinearVelocity(bt(v));
    r->activate(true);
  } else {
    *heldVelocity_ = v;
  }
}

Vec3 RigidBody::angularVelocity() const {
  if (btRigidBody* r = built(*this)) return toVec(r->getAngularVelocity());
  return *heldAngularVelocity_;
}

void RigidBody::setAngularVelocity(const Vec3& w) {
  if (isKinematic_) return;
  if (btRigidBody* r = built(*this)) {
    r->setAngularVelocity(bt(w));
    r->activate(true);
  } else {
    *heldAngularVelocity_ = w;
  }
}

Vec3 RigidBody::worldCenterOfMass() const {
  if (btRigidBody* r = built(*this)) return toVec(r->getCenterOfMassPosition());
  return object() ? object()->position() : Vec3(0);
}

Vec3 RigidBody::pointVelocity(const Vec3& p) const {
  // Bullet wants the offset from the centre of mass in world axes and adds the spin's share to the
  // linear velocity. Turning at 2 rad/s about z, a point 3 units along x gains 6 along y. The
  // fallback below does the same sum with the held values.
  if (btRigidBody* r = built(*this))
    return toVec(r->getVelocityInLocalPoint(bt(p) - r->getCenterOfMassPosition()));
  return *heldVelocity_ + glm::cross(*heldAngularVelocity_, p - worldCenterOfMass());
}

// Force and Acceleration gather in Bullet until the next step, while Impulse and VelocityChange
// alter the velocity at once. Without a built body the call has no effect and is not remembered.
void RigidBody::addForce(const Vec3& f, ForceMode mode) {
  btRigidBody* r = built(*this);
  if (!r || isKinematic_) return;
  r->activate(true);
  switch (mode) {
    case ForceMode::Force:
      r->applyCentralForce(bt(f));
      break;
    case ForceMode::Acceleration:
      // Multiplying by the mass cancels Bullet's later division: an acceleration of 3 on a mass of
      // 4 is applied as a force of 12.
      r->applyCentralForce(bt(f * mass_));
      break;
    case ForceMode::Impulse:
      r->applyCentralImpulse(bt(f));
      break;
    case ForceMode::VelocityChange:
      // Setting the velocity directly bypasses the linear factor that Bullet applies to forces and
      // impulses, so it is multiplied in here to keep frozen axes still.
      r->setLinearVelocity(r->getLinearVelocity() + bt(f) * r->getLinearFactor());
      break;
  }
}

void RigidBody::addTorque(const Vec3& t, ForceMode mode) {
  btRigidBody* r = built(*this);
  if (!r || isKinematic_) return;
  r->activate(true);
  auto inertiaTimes = [r](const btVector3& a) {
    // World inertia from the inverse Bullet keeps; a locked axis has nothing to turn.
    const btMatrix3x3& inv = r->getInvInertiaTensorWorld();
    if (std::abs(inv.determinant()) < 1e-12f) return btVector3(0, 0, 0);
    return inv.inverse() * a;
  };
  switch (mode) {
    case ForceMode::Force:
      r->applyTorque(bt(t));
      break;
    case ForceMode::Acceleration:
      r->applyTorque(inertiaTimes(bt(t)));
      break;
    case ForceMode::Impulse:
      r->applyTorqueImpulse(bt(t));
      break;
    case ForceMode::VelocityChange:
      r->setAngularVelocity(r->getAngularVelocity() + bt(t) * r->getAngularFactor());
      break;
  }
}

void RigidBody::addForceAtPosition(const Vec3& f, const Vec3& p, ForceMode mode) {
  btRigidBody* r = built(*this);
  if (!r || isKinematic_) return;
  r->activate(true);
  btVector3 rel = bt(p) - r->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force:
      r->applyForce(bt(f), rel);
      break;
    case ForceMode::Acceleration:
      r->applyForce(bt(f * mass_), rel);
      break;
    case ForceMode::Impulse:
      r->applyImpulse(bt(f), rel);
      break;
    case ForceMode::VelocityChange:
      // Sent as an impulse so that the off-centre position also produces spin. With mass 2, a
      // change of 3 becomes an impulse of 6, which moves the centre of mass 3 faster.
      r->applyImpulse(bt(f * mass_), rel);
      break;
  }
}

// Pushes the body at the point of its live colliders nearest to the blast, weakened linearly with
// distance. The centre of mass stands in when no collider gives a point.
void RigidBody::addExplosionForce(float force, const Vec3& center, float radius,
                                  float upwardsModifier, ForceMode mode) {
  btRigidBody* r = built(*this);
  if (!r || isKinematic_) return;
  BodyEntry* b = BodyEntry::of(*this);
  Vec3 com = toVec(r->getCenterOfMassPosition());
  Vec3 at = com;
  float distance = glm::length(com - center);
  float best = kInfinity;
  bool inside = false;
  for (ColliderEntry* m : b->members) {
    if (!m->live()) continue;
    Vec3 p = m->collider->closestPoint(center);
    float d = glm::length(p - center);
    // closestPoint returns its argument for a point inside, so a distance of practically zero
    // means the blast is within this collider. The full force then acts at the centre of mass, and
    // the remaining colliders need no check.
    if (d <= 1e-6f) {
      inside = true;
      break;
    }
    if (d < best) {
      best = d;
      at = p;
    }
  }
  if (inside) {
    at = com;
    distance = 0;
  } else if (best < kInfinity) {
    distance = best;
  }
  if (radius > 0 && distance > radius) return;
  // With force 100, radius 10 and distance 4 the push is 60. A radius of 0 or less means neither a
  // limit nor any falloff.
  float magnitude = radius > 0 ? force * (1 - distance / radius) : force;
  // The modifier lowers the apparent origin of the blast, which tilts the push upwards. The
  // falloff above still uses the real centre.
  Vec3 dir = at - (center - kUp * upwardsModifier);
  float len = glm::length(dir);
  // There is no direction to push in when both points coincide, as for a blast exactly at the
  // centre of mass without an upwards modifier.
  if (len < 1e-6f) return;
  addForceAtPosition(dir * (magnitude / len), at, mode);
}

bool RigidBody::isSleeping() const {
  btRigidBody* r = built(*this);
  return r && r->getActivationState() == ISLAND_SLEEPING;
}

void RigidBody::wakeUp() {
  if (btRigidBody* r = built(*this); r && !isKinematic_) r->activate(true);
}

void RigidBody::sleep() {
  if (btRigidBody* r = built(*this); r && !isKinematic_) {
    // Both velocities are cleared first, so a later wake-up does not resume the old motion.
    r->setLinearVelocity(btVector3(0, 0, 0));
    r->setAngularVelocity(btVector3(0, 0, 0));
    r->setActivationState(ISLAND_SLEEPING);
  }
}

}  // namespace engine

namespace engine {

// The concrete types are registered one by one; Collider, their shared base, is not.
void registerPhysicsComponents() {
  registerComponent<BoxCollider>();
  registerComponent<SphereCollider>();
  registerComponent<MeshCollider>();
  registerComponent<RigidBody>();
}

}  // namespace engine
