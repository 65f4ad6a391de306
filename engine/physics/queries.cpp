// Queries over a world: raycast, sphere cast, overlap sphere.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/physics/physics_internal.h"
#include "engine/platform/log.h"
#include "engine/platform/math.h"

namespace engine {
using namespace detail;

namespace {

// std::isfinite is false for NaN and for both infinities, so a single bad component rejects the
// whole vector. The queries check positions with it before they sync the world or hand anything to
// Bullet.
bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The filter that the ray, sweep and contact callbacks share. Refusing objects without a user
// pointer is what lets later code cast that pointer to PhysObject and use it with no null test.
// Triggers are told by CF_NO_CONTACT_RESPONSE, the flag placeOwn gives them.
bool acceptObject(const btBroadphaseProxy* proxy, bool triggers) {
  auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  if (!co->getUserPointer()) return false;
  return triggers || !(co->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

// How far a query may need to reach from `origin` to leave everything in the world.
float reach(btBroadphaseInterface& bp, const Vec3& origin) {
  btVector3 mn, mx;
  bp.getBroadphaseAabb(mn, mx);
  // The farthest corner takes, on each axis, the side farther from the origin.
  auto farSide = [](float lo, float hi, float o) {
    // With lo -10, hi 4 and o 0 the distances are 10 and 4, so lo wins; with o at -5 they are 5
    // and 9, so hi wins.
    return std::fabs(lo - o) > std::fabs(hi - o) ? lo : hi;
  };
  Vec3 corner(farSide(mn.x(), mx.x(), origin.x), farSide(mn.y(), mx.y(), origin.y),
              farSide(mn.z(), mx.z(), origin.z));
  // The extra unit carries the query past the farthest corner and keeps its length above zero when
  // the bounds shrink to the origin itself. A corner at offset (3, 4, 0) gives 5 + 1 = 6.
  return glm::length(corner - origin) + 1;
}

// Needs a live entry, since the collider is dereferenced unchecked; both casts test live() first.
// A trigger attached to a body also has o->body set, so a hit on it names the body's object, while
// a static collider leaves rigidBodyObject null.
void fillHit(RaycastHit& hit, ColliderEntry* e, const PhysObject* o) {
  hit.collider = e->collider;
  hit.object = e->collider->object();
  RigidBody* rb = o->body ? o->body->rb : nullptr;
  hit.rigidBodyObject = rb ? rb->object() : nullptr;
}

// Colliders (object, child) touching a sphere at `center`, at or inside zero distance.
struct TouchCallback : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe = nullptr;
  bool triggers = true;
  // The largest distance that still counts as touching; penetration is negative and so passes too.
  // overlapSphere uses 0, sphereCast kStartContact.
  float tolerance = 0;
  std::vector<std::pair<const btCollisionObject*, int>> touched;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return ContactResultCallback::needsCollision(proxy) && acceptObject(proxy, triggers);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    if (cp.getDistance() > tolerance) return 0;  // contactTest also reports near misses
    // Bullet may pass the probe as either side. Object and child index must be taken from the
    // same, other side, or the sphere's index would be paired with a world object.
    bool probeIs0 = w0->getCollisionObject() == probe;
    touched.emplace_back(probeIs0 ? w1->getCollisionObject() : w0->getCollisionObject(),
                         probeIs0 ? i1 : i0);
    return 0;
  }
};

// The probe is a temporary object that is not added to the world; contactTest compares it with
// what is there. One collider can appear several times, once per contact point, so a caller that
// wants distinct colliders must remove duplicates. The pointers returned are borrowed from the
// world.
std::vector<std::pair<const btCollisionObject*, int>> touching(btCollisionWorld& world,
                                                               btSphereShape& sphere,
                                                               const Vec3& center, bool triggers,
                                                               float tolerance) {
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
  TouchCallback cb;
  cb.probe = &probe;
  cb.triggers = triggers;
  cb.tolerance = tolerance;
  world.contactTest(&probe, cb);
  return std::move(cb.touched);
}

// A sphere cast leaves out what its sphere touches (within kStartContact) where it starts. Bullet
// reports such a contact at the start of the sweep or not at all; kNearStart is a generous
// bound on "at the start".
constexpr float kStartContact = 1e-4f;
constexpr float kNearStart = 0.01f;

// Normalises the direction so that distances along it are in world units: (0, 0, 5) becomes (0, 0,
// 1). Writing the test as !(len > 1e-12f) also refuses a NaN length. When the check fails, `unit`
// is left unset and must not be used.
bool checkDirection(const Vec3& direction, const char* query, Vec3& unit) {
  float len = glm::length(direction);
  ENGINE_FAIL_IF(
      !finite(direction) || !(len > 1e-12f), false,
      std::string("physics: ") + query + " with a zero or invalid direction finds nothing");
  unit = direction / len;
  return true;
}

}  // namespace

bool PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                           RaycastHit& hit, QueryTriggers triggers) {
  Vec3 dir;
  // The form !(maxDistance > 0) refuses NaN as well as zero and negative values, while infinity
  // passes and is given a length below. A failed query returns without touching `hit`.
  if (!finite(origin) || !checkDirection(direction, "raycast", dir) || !(maxDistance > 0))
    return false;
  // Applies pending changes and moved transforms first, so the ray meets the scene as it is now.
  // It must also come before reach(), which reads the broadphase bounds.
  impl_->sync();
  // Bullet casts between two points, so an unlimited ray needs a finite end that lies beyond
  // everything in the world.
  float length = std::isfinite(maxDistance) ? maxDistance : reach(impl_->broadphase, origin);
  btVector3 from = bt(origin), to = bt(origin + dir * length);

  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    bool triggers = true;
    int child = -1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      return ClosestRayResultCallback::needsCollision(proxy) && acceptObject(proxy, triggers);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
      // For a compound, Bullet puts the child's index in m_triangleIndex; without shape info -1
      // stands for the whole shape. The base class keeps the object of the result it is given, so
      // recording the child here keeps the two in step for entryAt.
      child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
  } cb(from, to);
  cb.triggers = triggers == QueryTriggers::Include;
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  ColliderEntry* e = impl_->entryAt(cb.m_collisionObject, cb.child);
  if (!e || !e->live()) return false;
  hit = RaycastHit{};
  hit.point = toVec(cb.m_hitPointWorld);
  btVector3 n = cb.m_hitNormalWorld;
  // A zero normal cannot be normalised; the reversed ray direction takes its place, so the caller
  // gets a unit vector.
  hit.normal = n.length2() > 0 ? toVec(n.normalized()) : -dir;
  // The fraction is a share of the whole segment: 0.25 of a length of 40 is a distance of 10.
  hit.distance = float(cb.m_closestHitFraction) * length;
  fillHit(hit, e, static_cast<const PhysObject*>(cb.m_collisionObject->getUserPointer()));
  return true;
}

bool PhysicsWorld::raycast(const Ray& ray, float maxDistance, RaycastHit& hit,
                           QueryTriggers triggers) {
  return raycast(ray.origin, ray.direction, maxDistance, hit, triggers);
}

bool PhysicsWorld::sphereCast(const Vec3& origin, float radius, const Vec3& direction,
                              RaycastHit& hit, float maxDistance, QueryTriggers triggers,
                              const SceneObject* ignore) {
  Vec3 dir;
  if (!finite(origin) || !checkDirection(direction, "sphereCast", dir) || !(maxDistance > 0))
    return false;
  // Refuses negative, NaN and infinite radii. Zero is accepted and raised to 1e-4 for the shape
  // below, which makes the query nearly a raycast.
  ENGINE_FAIL_IF(!(radius >= 0) || !std::isfinite(radius), false,
                 "physics: sphereCast with radius " + std::to_string(radius) + " finds nothing");
  impl_->sync();
  bool withTriggers = triggers == QueryTriggers::Include;
  btSphereShape sphere(std::max(radius, 1e-4f));
  float length =
      std::isfinite(maxDistance) ? maxDistance : reach(impl_->broadphase, origin) + radius;

  // Bullet's sweep reports shallow start overlaps at fraction 0 (and deep ones not at all):
  // leave out whatever the sphere already touches where it starts. Only a hit at the start can
  // be one, so only such a hit is tested against the sphere standing there.
  struct Callback : btCollisionWorld::ConvexResultCallback {
    btCollisionWorld* world = nullptr;
    btSphereShape* sphere = nullptr;
    Vec3 origin{0};
    std::optional<btCollisionObject> probe;  // made only for a hit at the start
    float length = 0;
    bool triggers = true;
    const SceneObject* ignore = nullptr;
    // Stays null until a hit is accepted, which is how the code after the sweep tells a hit from a
    // miss.
    const btCollisionObject* object = nullptr;
    int child = -1;
    btVector3 point, normal;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      if (!ConvexResultCallback::needsCollision(proxy) || !acceptObject(proxy, triggers))
        return false;
      if (!ignore) return true;
      auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      const auto* o = static_cast<const PhysObject*>(co->getUserPointer());
      // An object is skipped whole when all its colliders sit on the ignored object. One that
      // mixes ignored and other colliders goes through and is sorted out child by child in
      // addSingleResult. The empty() test is needed because std::all_of is true for an empty
      // range.
      return o->colliders.empty() ||
             !std::all_of(o->colliders.begin(), o->colliders.end(),
                          [this](const ColliderEntry* e) { return ignored(e); });
    }
    bool ignored(const ColliderEntry* e) const {
      return ignore && e && e->collider && e->collider->object() == ignore;
    }
    bool touchedAtStart(const btCollisionObject* co, int c) {
      if (!probe) {
        probe.emplace();
        probe->setCollisionShape(sphere);
        probe->setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(origin)));
      }
      TouchCallback touch;
      touch.probe = &*probe;
      touch.tolerance = kStartContact;
      world->contactPairTest(&*probe, const_cast<btCollisionObject*>(co), touch);
      // The child has to match as well: another part of the same compound touching the sphere at
      // the start does not rule out this one.
      for (const auto& [o, index] : touch.touched)
        if (o == co && index == c) return true;
      return false;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
      int c = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
      if (ignore && ignored(static_cast<const PhysObject*>(r.m_hitCollisionObject->getUserPointer())
                                ->colliderAt(c)))
        return m_closestHitFraction;  // a child of a body that is partly ignored
      // The fraction is turned into distance travelled. Over a length of 50, fraction 0.0001 is
      // 0.005 and gets the contact test; 0.001 is 0.05 and is accepted without it.
      if (r.m_hitFraction * length <= kNearStart && touchedAtStart(r.m_hitCollisionObject, c))
        return m_closestHitFraction;
      // Narrowed for accepted hits alone. The rejections above return the old fraction, so the
      // sweep stays open for whatever lies behind an ignored or already touched collider.
      m_closestHitFraction = r.m_hitFraction;
      object = r.m_hitCollisionObject;
      child = c;
      point = r.m_hitPointLocal;  // world space, despite the name
      normal = normalInWorld ? r.m_hitNormalLocal
                             : object->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      return r.m_hitFraction;
    }
  } cb;
  cb.world = &impl_->world;
  cb.sphere = &sphere;
  cb.origin = origin;
  cb.length = length;
  cb.triggers = withTriggers;
  cb.ignore = ignore;
  btTransform from(btQuaternion::getIdentity(), bt(origin));
  btTransform to(btQuaternion::getIdentity(), bt(origin + dir * length));
  impl_->world.convexSweepTest(&sphere, from, to, cb, 0);
  if (!cb.object) return false;
  ColliderEntry* e = impl_->entryAt(cb.object, cb.child);
  if (!e || !e->live()) return false;
  hit = RaycastHit{};
  hit.point = toVec(cb.point);
  hit.normal = cb.normal.length2() > 0 ? toVec(cb.normal.normalized()) : -dir;
  hit.distance = float(cb.m_closestHitFraction) * length;
  fillHit(hit, e, static_cast<const PhysObject*>(cb.object->getUserPointer()));
  return true;
}

std::vector<Collider*> PhysicsWorld::overlapSphere(const Vec3& center, float radius,
                                                   bool includeTriggers) {
  ENGINE_FAIL_IF(!finite(center) || !(radius >= 0) || !std::isfinite(radius), {},
                 "physics: overlapSphere with radius " + std::to_string(radius) + " finds nothing");
  impl_->sync();
  btSphereShape sphere(std::max(radius, 1e-4f));
  std::vector<ColliderEntry*> found;
  for (const auto& [co, index] : touching(impl_->world, sphere, center, includeTriggers, 0))
    if (ColliderEntry* e = impl_->entryAt(co, index); e && e->live()) found.push_back(e);
  // A collider with several contact points is in the list several times. Ids are distinct, so
  // sorting by them puts the copies side by side for std::unique and gives results in order of
  // registration, whatever order Bullet reported them in.
  std::sort(found.begin(), found.end(),
            [](const ColliderEntry* a, const ColliderEntry* b) { return a->id < b->id; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<Collider*> out;
  out.reserve(found.size());
  for (ColliderEntry* e : found) out.push_back(e->collider);
  return out;
}

// ---------------------------------------------------------------------------------------------
// On the world of a scene.

namespace {
// A query given no scene asks the main runtime's active one.
PhysicsWorld& target(Scene* scene) {
  // worldOf makes a world for a scene that has none yet, so the query has one to ask.
  return worldOf(scene ? *scene : Runtime::current().activeScene());
}
}  // namespace

bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit,
             QueryTriggers triggers, Scene* scene) {
  return target(scene).raycast(origin, direction, maxDistance, hit, triggers);
}

bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit, QueryTriggers triggers,
             Scene* scene) {
  return target(scene).raycast(ray, maxDistance, hit, triggers);
}

bool sphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                float maxDistance, QueryTriggers triggers, Scene* scene,
                const SceneObject* ignore) {
  return target(scene).sphereCast(origin, radius, direction, hit, maxDistance, triggers, ignore);
}

std::vector<Collider*> overlapSphere(const Vec3& center, float radius, bool includeTriggers,
                                     Scene* scene) {
  return target(scene).overlapSphere(center, radius, includeTriggers);
}

}  // namespace engine
