// The world: registration of colliders and bodies, their placement in Bullet, the scene sync,
// stepping, and the contact and trigger events derived from Bullet's manifolds.
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

#include "engine/physics/physics_internal.h"
#include "engine/platform/log.h"
#include "engine/runtime/loop_access.h"

namespace engine {
using namespace detail;

namespace {

// Friction and bounciness per collider, also for the children of a compound: the average of
// the two sides.
bool combineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                      const btCollisionObjectWrapper* w1, int, int i1) {
  // Starts from the object's own values and replaces them when the contact's index leads to a
  // collider entry, which is how the parts of one compound can differ in friction.
  auto side = [](const btCollisionObjectWrapper* w, int index, float& f, float& r) {
    const btCollisionObject* co = w->getCollisionObject();
    f = float(co->getFriction());
    r = float(co->getRestitution());
    if (auto* o = static_cast<const PhysObject*>(co->getUserPointer()))
      if (const ColliderEntry* e = o->colliderAt(index)) {
        f = e->friction;
        r = e->restitution;
      }
  };
  float f0, r0, f1, r1;
  side(w0, i0, f0, r0);
  side(w1, i1, f1, r1);
  // Friction 0.2 against 0.6 gives 0.4, where Bullet's default would multiply them to 0.12. Bullet
  // calls this function for objects with CF_CUSTOM_MATERIAL_CALLBACK, which placeOwn and
  // rebuildBody set.
  cp.m_combinedFriction = (f0 + f1) * 0.5f;
  cp.m_combinedRestitution = (r0 + r1) * 0.5f;
  return true;
}

std::string objectName(const Component* c) {
  return c && c->object() ? "'" + c->object()->name() + "'" : std::string("?");
}

bool nearlyEqual(const Vec3& a, const Vec3& b, float eps) {
  return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps && std::abs(a.z - b.z) <= eps;
}

// q and -q are the same rotation, hence the absolute value of the dot product. Both must have unit
// length; a NaN compares as different.
bool nearlyEqual(const Quat& a, const Quat& b) {
  return std::abs(glm::dot(a, b)) > 1 - 1e-7f;
}

// typeid matches the exact class, so a class derived from one of these is not taken for a physics
// component and counts as a possible receiver of events.
bool isPhysicsComponent(const Component& c) {
  const std::type_info& t = typeid(c);
  return t == typeid(RigidBody) || t == typeid(BoxCollider) || t == typeid(SphereCollider) ||
         t == typeid(MeshCollider);
}

// Whether a component other than physics' own sits on the object, to receive events.
bool hasReceivers(const SceneObject* o) {
  if (!o) return false;
  for (const auto& c : o->components())
    if (!isPhysicsComponent(*c) && c->isActiveAndEnabled()) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the components.

void detail::colliderFrame(const Collider& c, const ColliderEntry* e, Vec3& pos, Quat& rot) {
  // The centre goes through the object's full transform, scale included. shapeOffset comes from
  // vertices that were scaled already, so it is only rotated: an offset of (0, 1, 0) on an object
  // turned 90 degrees about z becomes (-1, 0, 0). Without an entry there is no offset.
  const SceneObject* o = c.object();
  rot = o->rotation();
  pos = o->transformPoint(c.center()) + rot * (e ? e->shapeOffset : Vec3(0));
}

void detail::applyDynamics(BodyEntry& b) {
  btRigidBody* r = b.rigid();
  if (!r || !b.rb) return;
  const RigidBody& rb = *b.rb;
  auto damping = [](float perSecond) {
    // Bullet keeps (1 - damping)^t of a velocity over t seconds, so this conversion gives
    // exp(-drag * t) whatever the step length. Drag 1 becomes about 0.632, which leaves about
    // 0.368 of the speed after one second. Negative drag counts as none.
    return std::clamp(1.f - std::exp(-std::max(0.f, perSecond)), 0.f, 1.f);
  };
  r->setDamping(damping(rb.drag()), damping(rb.angularDrag()));
  int32_t k = rb.constraints();
  using C = RigidBodyConstraints;
  // Bullet multiplies forces and impulses by these factors, so 0 on an axis keeps them from acting
  // along it and 1 leaves it free.
  r->setLinearFactor(btVector3(k & C::FreezePositionX ? 0 : 1, k & C::FreezePositionY ? 0 : 1,
                               k & C::FreezePositionZ ? 0 : 1));
  r->setAngularFactor(btVector3(k & C::FreezeRotationX ? 0 : 1, k & C::FreezeRotationY ? 0 : 1,
                                k & C::FreezeRotationZ ? 0 : 1));
  r->setSleepingThresholds(0.1f, 0.1f);
}

void detail::applyGravity(BodyEntry& b, const Vec3& g) {
  btRigidBody* r = b.rigid();
  if (!r || !b.rb) return;
  bool on = b.dynamic() && b.rb->useGravity();
  int flags = r->getFlags();
  // The flag matters as much as the value: without it Bullet would write the world's gravity back
  // into the body when the world's gravity is set or the body is added.
  r->setFlags(on ? flags & ~BT_DISABLE_WORLD_GRAVITY : flags | BT_DISABLE_WORLD_GRAVITY);
  r->setGravity(on ? bt(g) : btVector3(0, 0, 0));
}

// Compares the world that holds the entry with the component's present scene and does nothing when
// they agree, so objectMoved and sync may both call it for the same component. Components that are
// neither collider nor body are ignored.
void detail::rehome(Component* c) {
  Scene* scene = c->scene();
  if (!scene) return;
  if (auto* col = dynamic_cast<Collider*>(c)) {
    ColliderEntry* e = ColliderEntry::of(*col);
    if (!e || &e->world->owner.scene() == scene) return;
    // Removal has to come first: addCollider returns at once for a component that still has an
    // entry.
    e->world->removeCollider(col);
    worldOf(*scene).impl().addCollider(col);
  } else if (auto* rb = dynamic_cast<RigidBody*>(c)) {
    BodyEntry* b = BodyEntry::of(*rb);
    if (!b || &b->world->owner.scene() == scene) return;
    // Keeping the velocity stores it on the component, where rebuildBody in the new world picks it
    // up, so a moving body goes on moving after the change of scene.
    b->world->removeBody(rb, true);
    worldOf(*scene).impl().addBody(rb);
  }
}

// ---------------------------------------------------------------------------------------------
// Handles and world access.

PhysicsWorld* PhysicsWorldHandle::get() const {
  return world_.get();
}

// Returns false once the world is gone, so a caller can hold a handle across steps that may
// destroy it.
bool PhysicsWorldHandle::step(float seconds) const {
  PhysicsWorld* w = get();
  if (!w) return false;
  w->step(seconds);
  return true;
}

// worldOf registers the world under the address of this constant; the value plays no part.
const char PhysicsWorld::kExtensionKey = 0;

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(scene) {
  Runtime* rt = Runtime::of(&scene);
  // A world starts out stepped by the loop if its scene is the runtime's active one at this
  // moment. A scene with no runtime starts with this off.
  autoStep_ = rt && &rt->activeScene() == &scene;
  handle_.world_ = Ref<PhysicsWorld>(this);
  impl_ = std::make_unique<Impl>(*this);
}

PhysicsWorld::~PhysicsWorld() {
  releaseHandle();  // bodies torn down below must already see the world as gone
  impl_.reset();
}

void PhysicsWorld::step(float seconds) {
  impl_->step(seconds);
}

void PhysicsWorld::setGravity(const Vec3& g) {
  // Stored besides being passed on, because rebuildBody reads owner.gravity() for bodies built or
  // rebuilt later.
  gravity_ = g;
  impl_->setGravity(g);
}

PhysicsWorld& worldOf(Scene& scene) {
  if (auto* w = scene.extension<PhysicsWorld>()) return *w;
  if (Runtime* rt = Runtime::of(&scene)) rt->system<PhysicsSystem>();
  auto owned = std::make_unique<PhysicsWorld>(scene);
  // Taken before the move below, after which the scene owns the world and `owned` is empty.
  PhysicsWorld* raw = owned.get();
  scene.setExtension(&PhysicsWorld::kExtensionKey, std::move(owned));
  return *raw;
}

// Free functions without an object: the main runtime's physics.
void setAutoSimulation(bool on) {
  Runtime::current().system<PhysicsSystem>().setAutoSimulation(on);
}
bool autoSimulation() {
  Runtime* rt = Runtime::currentOrNull();
  // Without a runtime this answers true and creates nothing.
  return !rt || rt->system<PhysicsSystem>().autoSimulation();
}

// ---------------------------------------------------------------------------------------------
// The loop's side.

PhysicsSystem::PhysicsSystem(Runtime& rt) : rt_(rt) {}

void PhysicsSystem::physicsStep(float dt) {
  if (!autoSimulation_) return;
  // Handles, because a handler may unload a scene (and its world) in the middle.
  std::vector<PhysicsWorldHandle> due;
  for (Scene* s : rt_.scenes())
    if (auto* w = s->extension<PhysicsWorld>(); w && w->autoStep()) due.push_back(w->handle());
  // Looks each world up again just before its step: a handler run by an earlier step may have
  // destroyed it, and the handle then gives null.
  for (const PhysicsWorldHandle& h : due)
    if (PhysicsWorld* w = h.get()) w->step(dt);
}

void PhysicsSystem::sceneUnloaded(Scene& scene) {
  // Applies removals still pending, so Bullet objects and pairs of components already switched off
  // go now and do not wait for another sync.
  if (auto* w = scene.extension<PhysicsWorld>()) w->impl().resolve();
}

void PhysicsSystem::objectMoved(SceneObject& root, Scene& from, Scene& to) {
  (void)from;
  (void)to;
  // The components are gathered first and rehomed afterwards, so the walk over the tree is
  // finished before any world changes its registrations.
  std::vector<Component*> moved;
  root.forEachInTree([&](SceneObject* o) {
    for (const auto& c : o->components()) moved.push_back(c.get());
  });
  for (Component* c : moved) rehome(c);
}

// ---------------------------------------------------------------------------------------------
// Impl: registration.

namespace {
// One touch read from a manifold. A solid touch gives one entry per manifold with collider ids 0;
// a trigger touch gives one per contact point with the collider ids filled in. Ordering the sides
// by id makes the key the same whichever side Bullet calls body 0.
struct Found {
  PhysicsWorld::Impl::PairKey key;
  btPersistentManifold* manifold;
  PhysObject* first;   // the lower id
  PhysObject* second;  // the higher id
  bool trigger;
  uint32_t seq = 0;  // the order found, which breaks ties between manifolds of one pair
};
enum class Phase : uint8_t { Begin, Stay, End };
// What deliver needs to call the handlers. The colliders are Refs because an earlier handler may
// destroy them. The collisions are indices and not pointers, because the pool can grow and move
// while events are still being collected.
struct Event {
  Phase phase;
  bool trigger;
  Ref<Collider> colA, colB;  // side A is the lower object id
  bool toA = false, toB = false;
  int collisionA = -1, collisionB = -1;  // solid pairs: in Scratch::collisions
  std::shared_ptr<const PhysicsWorld::Impl::RestingView> view;  // or here, for sleeping pairs
};
}  // namespace

// Built when both objects of a solid pair are asleep and reused for as long as they sleep. It is
// shared between the pair and its events, so an event being delivered keeps its view even if a
// handler makes the pair go away.
struct PhysicsWorld::Impl::RestingView {
  Collision a, b;  // as seen from side A and from side B
};

// The buffers of one collection, kept between steps so that their memory is reused. In
// `collisions` just the first collisionsUsed elements belong to the present step; the rest wait to
// be overwritten by takeCollision.
struct PhysicsWorld::Impl::Scratch {
  std::vector<Found> found;
  std::vector<btPersistentManifold*> asleep;  // manifolds of objects that slept throughout
  uint64_t asleepPoints = 0;
  size_t asleepPairs = 0;
  std::vector<Event> events;
  std::vector<Collision> collisions;
  size_t collisionsUsed = 0;
  std::vector<Pair> next;
};

namespace {
btDefaultCollisionConfiguration& sharedConfig() {
  // Built on first use and shared by the worlds, so a setting changed through one world's `config`
  // applies to the others too.
  static btDefaultCollisionConfiguration config;
  return config;
}

// The groups' test, and never a pair within one body: a body's triggers and its own compound
// (or two triggers of one body) would otherwise touch for good and be narrowphased every step.
struct OwnShapesFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    auto* a = o0 ? static_cast<const PhysObject*>(o0->getUserPointer()) : nullptr;
    auto* b = o1 ? static_cast<const PhysObject*>(o1->getUserPointer()) : nullptr;
    // Two statics, or triggers attached to no body, have a null body and are not held apart here;
    // the test needs a body that is present and the same on both sides.
    return !(a && b && a->body && a->body == b->body);
  }
};
// The pair cache keeps a pointer to the filter, so it lives at namespace scope, where it outlasts
// an individual world.
OwnShapesFilter ownShapesFilter;
}  // namespace

PhysicsWorld::Impl::Impl(PhysicsWorld& o) : owner(o), config(sharedConfig()) {
  // A hull landing flat gets one new contact point per step by default, and tips over on it:
  // find several points at once.
  config.setConvexConvexMultipointIterations();
  config.setPlaneConvexMultipointIterations();
  // A Bullet global, not a setting of this world. Each world writes the same function, so the
  // order in which worlds are made does not matter.
  gContactAddedCallback = combineMaterials;
  world.getPairCache()->setOverlapFilterCallback(&ownShapesFilter);
  world.setGravity(bt(o.gravity()));
}

PhysicsWorld::Impl::~Impl() {
  // Bullet's world touches its objects when it goes: take them out first.
  for (auto& b : bodies) {
    // Unbinding comes with the teardown so that a component outliving the world holds no pointer
    // to a freed entry; removeBody and removeCollider return at once when they find none.
    if (b->rb) BodyEntry::bind(*b->rb, nullptr);
    if (b->obj && b->obj->inWorld) world.removeRigidBody(b->rigid());
  }
  for (auto& e : colliders) {
    if (e->collider) ColliderEntry::bind(*e->collider, nullptr);
    if (e->own && e->own->inWorld) world.removeCollisionObject(e->own->co.get());
  }
}

void PhysicsWorld::Impl::addCollider(Collider* c) {
  if (ColliderEntry::of(*c)) return;
  auto e = std::make_unique<ColliderEntry>();
  // Colliders, bodies and Bullet objects draw ids from one growing counter. Sorting by id
  // therefore gives order of creation, which members, pairs and overlap results rely on.
  e->id = nextId++;
  e->collider = c;
  e->world = this;
  e->friction = c->friction();
  e->restitution = c->bounciness();
  c->object()->watchTransform();  // the sync follows only watched transforms
  ColliderEntry::bind(*c, e.get());
  colliders.push_back(std::move(e));
  // Nothing enters Bullet here. The next resolve, run by a sync, builds the shape and places it,
  // so several changes in a row cost one rebuild.
  structureDirty = true;
}

// Unbinds at once, so deliver stops sending events for this collider even in the middle of a step.
// The entry itself, if it was built, stays with a null collider until resolve takes its object and
// shape out of Bullet.
void PhysicsWorld::Impl::removeCollider(Collider* c) {
  ColliderEntry* e = ColliderEntry::of(*c);
  if (!e || e->world != this) return;
  e->collider = nullptr;
  ColliderEntry::bind(*c, nullptr);
  if (!e->shape && !e->own && !e->member) {
    // Never built (a copy moved on at once, say): nothing in Bullet to take out.
    auto it = std::find_if(colliders.rbegin(), colliders.rend(),
                           [e](const auto& p) { return p.get() == e; });
    // A reverse iterator's base() points one element past the one it names; stepping on first
    // makes it point at the entry to erase. The search runs from the back because an entry never
    // built is likely to be a recent one.
    colliders.erase(std::next(it).base());
    return;
  }
  structureDirty = true;
}

void PhysicsWorld::Impl::addBody(RigidBody* rb) {
  if (BodyEntry::of(*rb)) return;
  auto b = std::make_unique<BodyEntry>();
  b->id = nextId++;
  b->rb = rb;
  b->world = this;
  rb->object()->watchTransform();
  BodyEntry::bind(*rb, b.get());
  bodies.push_back(std::move(b));
  // A new body can claim solid colliders and triggers on its object and below it, so ownersDirty
  // makes resolve place all colliders again.
  ownersDirty = structureDirty = true;
}

// Leaves the velocity on the component: zeroed, or with keepVelocity read from a built dynamic
// body. When there is no such body to read, the held values stay as they were, so a velocity
// waiting for a first build is not lost.
void PhysicsWorld::Impl::removeBody(RigidBody* rb, bool keepVelocity) {
  BodyEntry* b = BodyEntry::of(*rb);
  if (!b || b->world != this) return;
  Vec3& v = BodyEntry::heldVelocity(*rb);
  Vec3& w = BodyEntry::heldAngularVelocity(*rb);
  if (!keepVelocity) {
    v = w = Vec3(0);
  } else if (btRigidBody* r = b->rigid(); r && b->dynamic()) {
    v = toVec(r->getLinearVelocity());
    w = toVec(r->getAngularVelocity());
  }
  b->rb = nullptr;
  BodyEntry::bind(*rb, nullptr);
  // A body not yet built and with nothing attached can go at once. Otherwise its colliders still
  // point at the entry, and dropDeadBodies has to release them first.
  if (!b->obj && b->members.empty() && b->triggers.empty()) {
    auto it =
        std::find_if(bodies.rbegin(), bodies.rend(), [b](const auto& p) { return p.get() == b; });
    bodies.erase(std::next(it).base());
    return;
  }
  ownersDirty = structureDirty = true;
}

// Walks from the collider's own object upwards and returns the nearest body registered in this
// world. A body without an entry, or with one in another world, is passed over, so the colliders
// of a body switched off can fall to one higher up.
RigidBody* PhysicsWorld::Impl::ownerOf(const Collider* c) const {
  for (const SceneObject* o = c->object(); o; o = o->parent())
    for (const auto& comp : o->components())
      if (auto* rb = dynamic_cast<RigidBody*>(comp.get()))
        if (BodyEntry* b = BodyEntry::of(*rb); b && b->world == this) return rb;
  return nullptr;
}

ColliderEntry* PhysicsWorld::Impl::entryAt(const btCollisionObject* co, int childIndex) const {
  auto* o = co ? static_cast<const PhysObject*>(co->getUserPointer()) : nullptr;
  return o ? o->colliderAt(childIndex) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Impl: placement.

void PhysicsWorld::Impl::destroyObject(std::unique_ptr<PhysObject>& o) {
  // The object leaves the world before it is freed because Bullet holds a bare pointer to it. Its
  // id is noted so that dropDeadPairs can remove the pairs that still point to it.
  if (!o) return;
  if (o->inWorld) {
    if (o->isBody())
      world.removeRigidBody(static_cast<btRigidBody*>(o->co.get()));
    else
      world.removeCollisionObject(o->co.get());
  }
  deadObjects.push_back(o->id);
  o.reset();
}

// Undoes either kind of placement, as part of a body or as an object of its own, and does nothing
// harmful to an entry that has neither. The old owner is marked for rebuild because its mass
// distribution and compound still include this collider. The owner is cleared last, since both
// branches need it.
void PhysicsWorld::Impl::detach(ColliderEntry& e) {
  if (e.member && e.owner) {
    std::erase(e.owner->members, &e);
    e.owner->rebuild = true;
  }
  if (e.own) {
    if (e.owner) std::erase(e.owner->triggers, &e);
    destroyObject(e.own);
  }
  e.member = false;
  e.owner = nullptr;
}

void PhysicsWorld::Impl::buildShape(ColliderEntry& e,
                                    std::vector<std::unique_ptr<btCollisionShape>>& retired) {
  // The old shape is set aside and not freed, because a compound or collision object still points
  // at it until resolve has finished the rebuilds. It also leaves e.shape null, which is the
  // result if no new shape can be made.
  if (e.shape) retired.push_back(std::move(e.shape));
  Collider& c = *e.collider;
  Vec3 scale = c.object()->lossyScale();
  // The scale is baked into the shape. sync compares the object's scale with this value and asks
  // for a new shape when they differ.
  e.shapeScale = scale;
  e.shapeOffset = Vec3(0);
  Vec3 a = glm::abs(scale);
  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    // Absolute values make a mirrored scale harmless, and the floor keeps a flat box solid: size
    // (2, 1, 0) at scale 1 gives half extents (1, 0.5, 0.0001).
    Vec3 half = glm::max(glm::abs(box->size() * scale) * 0.5f, Vec3(1e-4f));
    auto s = std::make_unique<btBoxShape>(bt(half));
    // The margin sits inside the box; keep it small against thin boxes.
    s->setMargin(std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z})));
    e.volume = 8 * half.x * half.y * half.z;
    e.shape = std::move(s);
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    // A sphere cannot be stretched, so the largest axis of the scale counts: radius 0.5 at scale
    // (1, 3, 2) becomes 1.5.
    float r = std::max(std::abs(sphere->radius()) * std::max({a.x, a.y, a.z}), 1e-4f);
    e.shape = std::make_unique<btSphereShape>(r);
    e.volume = 4.18879f * r * r * r;
  } else if (auto* mesh = dynamic_cast<MeshCollider*>(&c)) {
    std::vector<btVector3> pts;
    pts.reserve(mesh->convexVertices().size());
    for (const Vec3& v : mesh->convexVertices())
      if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        pts.push_back(bt(v * scale));
    btConvexHullComputer hull;
    // The size test also guards pts[0]. The stride is the size of a whole btVector3, which carries
    // a fourth, unused component.
    if (pts.size() >= 4) hull.compute(&pts[0].x(), int(sizeof(btVector3)), int(pts.size()), 0, 0);
    if (hull.vertices.size() < 4) {
      if (!e.badShapeLogged)
        log::error("physics: MeshCollider on " + objectName(&c) + ": " +
                   std::to_string(mesh->convexVertices().size()) + " vertices (" +
                   std::to_string(pts.size()) +
                   " finite) make no solid hull; it needs 4 points not all in one plane");
      e.badShapeLogged = true;
      e.volume = 0;
      // Returns with e.shape null; placeCollider then takes the collider out of Bullet but keeps
      // it registered, so it is tried again when its shape is next marked dirty.
      return;
    }
    // The box starts inside out, so the first point sets both corners. mx reads mn and has to be
    // declared after it.
    btVector3 sum(0, 0, 0), mn(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), mx = -mn;
    for (int i = 0; i < hull.vertices.size(); ++i) sum += hull.vertices[i];
    // The points are moved so that their mean is the shape's origin, and shapeOffset lets
    // colliderFrame add the shift back. Vertices at x 2 and 4 have the mean 3, are stored as -1
    // and 1, and leave an offset of 3.
    btVector3 centroid = sum / btScalar(hull.vertices.size());
    auto s = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < hull.vertices.size(); ++i) {
      btVector3 p = hull.vertices[i] - centroid;
      mn.setMin(p);
      mx.setMax(p);
      s->addPoint(p, false);
    }
    // addPoint was told not to refresh the bounds for each point, so they must be computed once
    // here.
    s->recalcLocalAabb();
    s->setMargin(kHullMargin);
    btVector3 ext = mx - mn;
    // The volume of the box around the hull, not of the hull itself. It serves as this collider's
    // weight when rebuildBody shares out mass and finds the centre of mass.
    e.volume = float(ext.x() * ext.y() * ext.z());
    e.shapeOffset = toVec(centroid);
    e.shape = std::move(s);
  }
}

void PhysicsWorld::Impl::setOwnTransform(ColliderEntry& e) {
  if (!e.owner) restingSpoiled = true;  // a static moved by hand: sleepers may part from it
  Vec3 p;
  Quat q;
  colliderFrame(*e.collider, &e, p, q);
  btCollisionObject* co = e.own->co.get();
  btTransform t = bt(p, q);
  co->setWorldTransform(t);
  co->setInterpolationWorldTransform(t);
  // Refreshing the broadphase box at once lets a query made before the next step find the object
  // in its new place. placeOwn and placeCollider also call this for an object outside the world,
  // which has no box yet.
  if (e.own->inWorld) world.updateSingleAabb(co);
}

// Expects a built shape and no earlier placement; placeCollider calls detach first. `attached` is
// set for a trigger under a body and null otherwise, and it decides the flags here and the filter
// group and activation state in addOwnToWorld.
void PhysicsWorld::Impl::placeOwn(ColliderEntry& e, BodyEntry* attached) {
  bool trigger = e.collider->isTrigger();
  auto o = std::make_unique<PhysObject>();
  o->id = nextId++;
  o->kind = trigger ? ObjectKind::Trigger : ObjectKind::Static;
  o->body = attached;
  o->colliders = {&e};
  o->co = std::make_unique<btCollisionObject>();
  btCollisionObject* co = o->co.get();
  co->setCollisionShape(e.shape.get());
  // Bullet gets the bare address of the PhysObject. Moving the unique_ptr into e.own below does
  // not change it.
  co->setUserPointer(o.get());
  int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  flags |= attached ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  co->setCollisionFlags(flags);
  co->setFriction(e.friction);
  co->setRestitution(e.restitution);
  e.own = std::move(o);
  e.owner = attached;
  e.member = false;
  if (attached) attached->triggers.push_back(&e);
  // The transform is set before the object is added, so that its broadphase box is made in the
  // right place from the start.
  setOwnTransform(e);
  addOwnToWorld(e, attached);
}

// Works out the members' frames, the centre of mass and the inertia, then swaps shape and mass
// while the body is out of the world and adds it back. It runs from resolve after placeCollider
// has built the shapes, so each member's shape exists by now.
void PhysicsWorld::Impl::rebuildBody(BodyEntry& b) {
  b.rebuild = false;
  RigidBody& rb = *b.rb;
  SceneObject* o = rb.object();
  Vec3 fp = o->position();
  Quat fr = o->rotation();
  Quat inv = glm::inverse(fr);
  // Sorting by id makes the first member, which supplies the body's own friction and restitution,
  // and the numbering of the children independent of the order in which colliders were attached.
  std::sort(b.members.begin(), b.members.end(),
            [](const ColliderEntry* x, const ColliderEntry* y) { return x->id < y->id; });
  float totalVolume = 0;
  Vec3 weighted(0), sum(0);
  for (ColliderEntry* m : b.members) {
    Vec3 p;
    Quat q;
    colliderFrame(*m->collider, m, p, q);
    // Relative to the body object's position and rotation, without scale. sync later compares
    // against these values to see whether a child has moved within the body.
    m->localPos = inv * (p - fp);
    m->localRot = glm::normalize(inv * q);
    m->seenVersion = m->collider->object()->transformVersion();
    totalVolume += m->volume;
    weighted += m->volume * m->localPos;
    sum += m->localPos;
  }
  Vec3 com(0);
  // Weighted by volume: volumes 1 and 3 at x 0 and 4 put the centre at (0 + 12) / 4 = 3. If the
  // volumes add up to nothing it is the plain mean of the positions, and without colliders it is
  // the object's origin.
  if (!b.members.empty())
    com = totalVolume > 0 ? weighted / totalVolume : sum / float(b.members.size());

  float mass = rb.mass();
  // Catches zero, negative, NaN and infinite mass, logs it once per entry and goes on with 1, so
  // the inertia computed below stays finite.
  if (!(mass > 0) || !std::isfinite(mass)) {
    if (!b.badMassLogged)
      log::error("physics: RigidBody on " + objectName(&rb) + ": mass " + std::to_string(mass) +
                 " is not a positive number; simulating it with mass 1");
    b.badMassLogged = true;
    mass = 1;
  }
  bool kinematic = rb.isKinematic();

  btRigidBody* r = b.rigid();
  if (r && b.obj->inWorld) {
    // The body is out of the world while its shape, mass and kind change; the filter group and
    // mask are given to Bullet when it is added again.
    world.removeRigidBody(r);
    b.obj->inWorld = false;
  }

  btCollisionShape* shape = &b.empty;
  // Stands for a body without colliders: the inertia of a solid cube of side 1, so that it can
  // still be turned.
  btVector3 inertia(mass / 6, mass / 6, mass / 6);
  std::unique_ptr<btCompoundShape> compound;
  // A single unrotated collider needs no compound, as the body's origin already lies at its
  // centre. A rotated one goes into a compound, whose child transform carries the rotation that a
  // bare shape cannot.
  if (b.members.size() == 1 && nearlyEqual(b.members[0]->localPos, com, 1e-6f) &&
      nearlyEqual(b.members[0]->localRot, kIdentity)) {
    shape = b.members[0]->shape.get();
    shape->calculateLocalInertia(mass, inertia);
  } else if (!b.members.empty()) {
    compound = std::make_unique<btCompoundShape>(b.members.size() > 8, int(b.members.size()));
    // Inertia of the parts about the centre of mass (diagonal kept: Bullet takes no more).
    glm::mat3 tensor(0.f);
    for (ColliderEntry* m : b.members) {
      Vec3 d = m->localPos - com;
      // Children are added in the order of b.members, and b.obj->colliders becomes a copy of that
      // list, so a child index reported by Bullet leads to the right collider.
      compound->addChildShape(bt(d, m->localRot), m->shape.get());
      // Mass goes by volume: of a mass of 8, parts with volumes 1 and 3 get 2 and 6. Without any
      // volume all parts get equal shares.
      float mi = totalVolume > 0 ? mass * m->volume / totalVolume : mass / float(b.members.size());
      btVector3 li;
      m->shape->calculateLocalInertia(mi, li);
      glm::mat3 rot = glm::mat3_cast(m->localRot);
      tensor +=
          rot *
          glm::mat3(glm::vec3(li.x(), 0, 0), glm::vec3(0, li.y(), 0), glm::vec3(0, 0, li.z())) *
          glm::transpose(rot);
      // The parallel axis theorem, for a part away from the centre of mass: a share of 2 at d =
      // (3, 0, 0) adds 0 about x and 18 about y and z.
      tensor += mi * (glm::dot(d, d) * glm::mat3(1.f) - glm::outerProduct(d, d));
    }
    inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
    shape = compound.get();
  }

  if (!r) {
    auto obj = std::make_unique<PhysObject>();
    obj->id = nextId++;
    obj->body = &b;
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    obj->co = std::make_unique<btRigidBody>(info);
    obj->co->setUserPointer(obj.get());
    b.obj = std::move(obj);
    r = b.rigid();
    if (!kinematic) {
      r->setLinearVelocity(bt(BodyEntry::heldVelocity(rb)));
      r->setAngularVelocity(bt(BodyEntry::heldAngularVelocity(rb)));
    }
    // Cleared once the body exists, since from here on the velocity lives in Bullet; kept, it
    // could be applied a second time when another body is built for this component.
    BodyEntry::heldVelocity(rb) = BodyEntry::heldAngularVelocity(rb) = Vec3(0);
  } else {
    // A rebuild keeps the PhysObject and its id, so a pair that goes on touching is reported as
    // staying and does not begin anew. The body's velocities survive as well, unless it is
    // kinematic.
    r->setCollisionShape(shape);
  }
  b.compound = std::move(compound);  // the old compound is out of the world already
  b.obj->colliders = b.members;
  b.obj->kind = kinematic ? ObjectKind::Kinematic : ObjectKind::Dynamic;
  // Zero mass makes the body immovable for Bullet's solver. Bullet also changes the static flag in
  // this call, which is why the collision flags are read after it.
  r->setMassProps(kinematic ? 0 : mass, kinematic ? btVector3(0, 0, 0) : inertia);
  int flags = r->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (kinematic)
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  else
    flags &= ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  r->setCollisionFlags(flags);
  if (kinematic) {
    r->setLinearVelocity(btVector3(0, 0, 0));
    r->setAngularVelocity(btVector3(0, 0, 0));
  }
  if (!b.members.empty()) {
    // Only a fallback: combineMaterials prefers the values of the collider actually touched.
    r->setFriction(b.members[0]->friction);
    r->setRestitution(b.members[0]->restitution);
  }
  b.com = com;
  // Bullet's origin is the centre of mass, not the object's position. With the object at (0, 2,
  // 0), unrotated, and com (0, 1, 0), the body stands at (0, 3, 0); writeBack subtracts the same
  // offset.
  btTransform t = bt(fp + fr * com, fr);
  r->setWorldTransform(t);
  r->setInterpolationWorldTransform(t);
  r->updateInertiaTensor();
  applyDynamics(b);
  applyGravity(b, owner.gravity());
  int grp = kinematic ? group::kKinematic : group::kDynamic;
  int mask = kinematic ? group::kKinematicMask : group::kDynamicMask;
  if (b.members.empty()) grp = mask = 0;  // nothing to touch with
  world.addRigidBody(r, grp, mask);
  b.obj->inWorld = true;
  applyGravity(b, owner.gravity());  // adding a body resets its gravity to the world's
  // A kinematic body never sleeps: asleep, it would pass through what it meets.
  r->forceActivationState(kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  r->setDeactivationTime(0);
  // Marks the present transform as handled, so the next sync does not take it for a move by hand
  // and teleport the body.
  b.seenVersion = o->transformVersion();
}

namespace {
// Depth of a body's object and whether another body sits above it.
void placeInTree(BodyEntry& b) {
  // Depth counts all objects above, not just those with bodies, so an ancestor has a smaller depth
  // than anything below it and sorting by depth puts it first.
  b.depth = 0;
  b.hasAncestorBody = false;
  for (SceneObject* o = b.rb->object()->parent(); o; o = o->parent()) {
    ++b.depth;
    if (RigidBody* r = o->getComponent<RigidBody>(); r && BodyEntry::of(*r))
      b.hasAncestorBody = true;
  }
}
}  // namespace

void PhysicsWorld::Impl::updateBodyOrder() {
  nestedBodies = false;
  for (auto& b : bodies) {
    if (!b->rb) continue;
    placeInTree(*b);
    nestedBodies = nestedBodies || b->hasAncestorBody;
  }
  // Parents are written back before their children.
  if (nestedBodies)
    std::stable_sort(bodies.begin(), bodies.end(),
                     [](const auto& x, const auto& y) { return x->depth < y->depth; });
}

void PhysicsWorld::Impl::resolve() {
  // Cheap when nothing changed, so sync can call it before each query. When it does run, the order
  // counts: dead bodies release their colliders, dead colliders go, the rest are placed, bodies
  // are rebuilt, and only then are old shapes freed and stale pairs dropped.
  if (!structureDirty) return;
  structureDirty = false;
  // Entries and objects may be freed below, so the next collection of events must not follow the
  // pointers held in the old pairs.
  restingSpoiled = true;
  std::vector<std::unique_ptr<btCollisionShape>> retired;  // until the compounds are rebuilt
  std::vector<std::unique_ptr<BodyEntry>> deadBodies = dropDeadBodies();
  dropDeadColliders(retired);
  if (ownersDirty) {
    ownersDirty = false;
    // A body came or went, and any collider may now have a different nearest body.
    for (auto& e : colliders) e->placeDirty = true;
  }
  for (auto& e : colliders) {
    e->receiversEpoch = 0;  // owners may change below
    if (e->placeDirty || e->shapeDirty) placeCollider(*e, retired);
  }
  // placeCollider and detach merely mark bodies, so one that gained or lost five colliders is
  // rebuilt once.
  for (auto& b : bodies)
    if (b->rebuild || !b->obj) rebuildBody(*b);
  retired.clear();
  deadBodies.clear();
  dropDeadPairs();
  // With no triggers at all, step can skip its pass over the manifolds.
  triggerObjects = size_t(std::count_if(colliders.begin(), colliders.end(), [](const auto& e) {
    return e->own && e->own->kind == ObjectKind::Trigger;
  }));
  // Triggers on bodies and, below, kinematic bodies are kept from sleeping. While there is one of
  // them, collectEvents cannot take its shortcut for a world at rest.
  neverAsleep = size_t(std::count_if(colliders.begin(), colliders.end(), [](const auto& e) {
    return e->own && e->own->kind == ObjectKind::Trigger && e->owner;
  }));
  neverAsleep += size_t(std::count_if(bodies.begin(), bodies.end(), [](const auto& b) {
    return b->obj && b->obj->kind == ObjectKind::Kinematic;
  }));
  updateBodyOrder();
}

// Bodies switched off: their colliders find a new home in placeCollider.
std::vector<std::unique_ptr<BodyEntry>> PhysicsWorld::Impl::dropDeadBodies() {
  for (auto& b : bodies) {
    if (b->live()) continue;
    for (ColliderEntry* m : b->members) {
      // Released by hand and not through detach, which would erase from the very list this loop
      // walks.
      m->member = false;
      m->owner = nullptr;
      m->placeDirty = true;
    }
    for (ColliderEntry* t : b->triggers) {
      t->owner = nullptr;
      // The trigger's object stays in the world until placeCollider replaces it; its pointer to
      // the body is cleared now because the body's entry is about to go.
      if (t->own) t->own->body = nullptr;
      t->placeDirty = true;
    }
    b->members.clear();
    b->triggers.clear();
    destroyObject(b->obj);
  }
  std::vector<std::unique_ptr<BodyEntry>> dead;
  for (auto& b : bodies)
    if (!b->live()) dead.push_back(std::move(b));
  std::erase(bodies, nullptr);
  return dead;
}

void PhysicsWorld::Impl::dropDeadColliders(
    std::vector<std::unique_ptr<btCollisionShape>>& retired) {
  for (auto& e : colliders) {
    if (e->live()) continue;
    detach(*e);
    // The id is kept so that dropDeadPairs can find trigger pairs that name this collider. The
    // shape is set aside below because the old compound of its body still points at it.
    deadColliders.push_back(e->id);
    if (e->shape) retired.push_back(std::move(e->shape));
  }
  std::erase_if(colliders, [](const auto& e) { return !e->live(); });
}

void PhysicsWorld::Impl::addOwnToWorld(ColliderEntry& e, BodyEntry* attached) {
  bool trigger = e.collider->isTrigger();
  int grp = trigger ? (attached ? group::kBodyTrigger : group::kStaticTrigger) : group::kStatic;
  int mask = trigger ? (attached ? group::kBodyTriggerMask : group::kStaticTriggerMask)
                     : group::kStaticMask;
  btCollisionObject* co = e.own->co.get();
  // Group and mask are fixed when the object is added, so a collider that changes between solid
  // and trigger gets a new object in placeCollider.
  world.addCollisionObject(co, grp, mask);
  e.own->inWorld = true;
  // Statics rest like Bullet's own static bodies; a trigger on a body follows it awake.
  co->forceActivationState(attached ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
}

// A collider whose shape or place changed: into its body's compound, or an object of its own.
void PhysicsWorld::Impl::placeCollider(ColliderEntry& e,
                                       std::vector<std::unique_ptr<btCollisionShape>>& retired) {
  // Remembered before the flags are cleared, because the branches below need to know whether the
  // shape is new.
  bool shapeChanged = e.shapeDirty;
  if (e.shapeDirty) buildShape(e, retired);
  e.placeDirty = e.shapeDirty = false;
  e.seenVersion = e.collider->object()->transformVersion();
  if (!e.shape) {
    detach(e);
    return;
  }
  RigidBody* ownerRb = ownerOf(e.collider);
  BodyEntry* ob = ownerRb ? BodyEntry::of(*ownerRb) : nullptr;
  bool trigger = e.collider->isTrigger();
  // A solid collider under a body becomes a part of that body. If it already is one and its shape
  // is unchanged, nothing needs doing here: sync marks the body itself when a part has moved
  // within it.
  if (!trigger && ob) {
    if (!e.member || e.owner != ob) {
      detach(e);
      e.member = true;
      e.owner = ob;
      ob->members.push_back(&e);
      ob->rebuild = true;
    } else if (shapeChanged) {
      ob->rebuild = true;
    }
    return;
  }
  ObjectKind kind = trigger ? ObjectKind::Trigger : ObjectKind::Static;
  BodyEntry* attached = trigger ? ob : nullptr;
  // Kind and owner decide the flags, group and activation state, so a change in either means a
  // fresh object. Otherwise the object is kept, and with it its id and its pairs.
  if (!e.own || e.member || e.own->kind != kind || e.owner != attached) {
    detach(e);
    placeOwn(e, attached);
    return;
  }
  btCollisionObject* co = e.own->co.get();
  if (shapeChanged) {
    // Taken out and added again so that contacts and the broadphase box computed for the old shape
    // are dropped. The transform is set in between, as a new hull may have a new shapeOffset.
    world.removeCollisionObject(co);
    e.own->inWorld = false;
    co->setCollisionShape(e.shape.get());
    setOwnTransform(e);
    addOwnToWorld(e, attached);
  } else {
    setOwnTransform(e);
  }
  co->setFriction(e.friction);
  co->setRestitution(e.restitution);
}

// Pairs of what was switched off end here, without end events.
void PhysicsWorld::Impl::dropDeadPairs() {
  // Runs after the placements and rebuilds, when all ids of destroyed objects have been gathered.
  // Both lists are sorted for the binary search.
  if (deadObjects.empty() && deadColliders.empty()) return;
  std::sort(deadObjects.begin(), deadObjects.end());
  std::sort(deadColliders.begin(), deadColliders.end());
  auto gone = [&](const std::vector<uint64_t>& v, uint64_t id) {
    // Solid pairs carry 0 as their collider ids, which names no collider, so the test for 0 leaves
    // them to be judged by their objects.
    return id != 0 && std::binary_search(v.begin(), v.end(), id);
  };
  std::erase_if(pairs, [&](const Pair& p) {
    return gone(deadObjects, p.key.a) || gone(deadObjects, p.key.b) ||
           gone(deadColliders, p.key.ca) || gone(deadColliders, p.key.cb);
  });
  deadObjects.clear();
  deadColliders.clear();
}

// ---------------------------------------------------------------------------------------------
// Impl: the scene sync.

void PhysicsWorld::Impl::teleport(BodyEntry& b) {
  btRigidBody* r = b.rigid();
  if (!r) return;
  SceneObject* o = b.rb->object();
  Quat q = o->rotation();
  btTransform t = bt(o->position() + q * b.com, q);
  // Both transforms: a kinematic body takes its velocity from the difference.
  r->setWorldTransform(t);
  r->setInterpolationWorldTransform(t);
  r->updateInertiaTensor();
  // Bullet would leave a sleeping body hanging where it was put; waking it lets it fall or settle
  // at the new place.
  if (b.dynamic()) r->activate(true);
  if (b.obj->inWorld) world.updateSingleAabb(r);
}

void PhysicsWorld::Impl::syncBody(BodyEntry& b) {
  if (!b.live() || !b.obj) return;
  SceneObject* o = b.rb->object();
  // The version check makes repeated calls cheap. A body whose object is now in another scene is
  // left for sync, which rehomes it.
  if (o->transformVersion() == b.seenVersion || o->scene() != &owner.scene()) return;
  b.seenVersion = o->transformVersion();
  teleport(b);
}

void PhysicsWorld::Impl::sync() {
  // Comes first so that dead entries are gone before the loops below, which use b.rb without
  // testing it for null.
  resolve();
  // Nothing moved anywhere since the last look: every version below is as it was.
  if (detail::watchedTransformsEpoch() == syncedTransforms) return;
  // Components found in another scene are moved after both loops, because rehome can add to and
  // erase from the lists being walked.
  std::vector<Component*> elsewhere;
  bool reorder = false;
  for (auto& bp : bodies) {
    BodyEntry& b = *bp;
    SceneObject* o = b.rb->object();
    uint64_t v = o->transformVersion();
    if (v == b.seenVersion) continue;
    b.seenVersion = v;
    if (o->scene() != &owner.scene()) {
      elsewhere.push_back(b.rb);
      continue;
    }
    // Re-parented under or out from another body: the write-back order changes.
    bool nested = b.hasAncestorBody;
    int depth = b.depth;
    placeInTree(b);
    // A new depth matters just for a body that has another above it; free bodies can be
    // re-parented without a new sort.
    reorder = reorder || nested != b.hasAncestorBody || (b.hasAncestorBody && depth != b.depth);
    teleport(b);
  }
  for (auto& ep : colliders) {
    ColliderEntry& e = *ep;
    if (!e.live()) continue;
    SceneObject* o = e.collider->object();
    uint64_t v = o->transformVersion();
    if (v == e.seenVersion) continue;
    e.seenVersion = v;
    if (o->scene() != &owner.scene()) {
      elsewhere.push_back(e.collider);
      continue;
    }
    // The shape was built for the old scale. The remaining checks are skipped because
    // placeCollider works out owner and place afresh.
    if (!nearlyEqual(o->lossyScale(), e.shapeScale, 1e-6f)) {
      e.shapeDirty = true;
      structureDirty = true;
      continue;
    }
    RigidBody* ownerRb = ownerOf(e.collider);
    BodyEntry* ob = ownerRb ? BodyEntry::of(*ownerRb) : nullptr;
    if (e.member) {
      if (ob != e.owner) {
        e.placeDirty = structureDirty = true;
      } else if (o != e.owner->rb->object()) {
        SceneObject* bo = e.owner->rb->object();
        Quat inv = glm::inverse(bo->rotation());
        Vec3 p;
        Quat q;
        colliderFrame(*e.collider, &e, p, q);
        // Compared in the body's frame with some tolerance, so that rounding while the whole body
        // moves does not trigger a rebuild.
        if (!nearlyEqual(inv * (p - bo->position()), e.localPos, 1e-5f) ||
            !nearlyEqual(glm::normalize(inv * q), e.localRot)) {
          e.owner->rebuild = true;
          structureDirty = true;
        }
      }
    } else if (e.own) {
      BodyEntry* want = e.collider->isTrigger() ? ob : nullptr;
      // The second half catches a static collider that has come under a body: `want` is null for
      // it and equals its owner, yet it should become a part of that body.
      if (want != e.owner || (!e.collider->isTrigger() && ob))
        e.placeDirty = structureDirty = true;
      else
        setOwnTransform(e);
    }
  }
  for (Component* c : elsewhere) rehome(c);
  if (structureDirty)
    resolve();
  else if (reorder)
    updateBodyOrder();
  // Read at the end, so transform changes made during the sync count as seen and the next call can
  // return early.
  syncedTransforms = detail::watchedTransformsEpoch();
}

void PhysicsWorld::Impl::writeBack() {
  bool moved = false;
  // With no body awake the count is 0 and the loop is skipped; the triggers below may still have
  // to follow something moved by hand.
  for (size_t i = 0, n = awakeBodies > 0 ? bodies.size() : 0; i < n; ++i) {
    auto& bp = bodies[i];
    BodyEntry& b = *bp;
    if (!b.dynamic()) continue;
    btRigidBody* r = b.rigid();
    if (!r->isActive()) continue;
    const btTransform& t = r->getWorldTransform();
    Quat q = toQuat(t.getRotation());
    // The object's origin is found by turning the centre-of-mass offset into world space and
    // subtracting it: a body at (0, 3, 0) with com (0, 1, 0) and no rotation puts the object at
    // (0, 2, 0).
    b.rb->object()->setPositionAndRotation(toVec(t.getOrigin()) - q * b.com, q);
    moved = true;
  }
  // All asleep, and nothing else moved since the sync: no trigger has to follow.
  if (!moved && detail::watchedTransformsEpoch() == syncedTransforms) return;
  // Only now: a parent's write-back moves its children too.
  for (auto& bp : bodies) {
    BodyEntry& b = *bp;
    if (!b.dynamic() || !b.rigid()->isActive()) continue;
    // Records the versions this write-back produced. Without that the next sync would take them
    // for moves by hand and teleport each simulated body.
    b.seenVersion = b.rb->object()->transformVersion();
    for (ColliderEntry* m : b.members) m->seenVersion = m->collider->object()->transformVersion();
  }
  for (auto& ep : colliders) {
    ColliderEntry& e = *ep;
    if (!e.own || !e.live()) continue;
    uint64_t v = e.collider->object()->transformVersion();
    if (v == e.seenVersion) continue;
    // Picks up colliders with an object of their own that a parent's movement has carried along,
    // such as a trigger on a moving body.
    e.seenVersion = v;
    setOwnTransform(e);
  }
}

void PhysicsWorld::Impl::setGravity(const Vec3& g) {
  world.setGravity(bt(g));
  // Setting the world's gravity is not enough: applyGravity sees to it that bodies with gravity
  // switched off and kinematic ones stay at zero.
  for (auto& b : bodies) applyGravity(*b, g);
}

// ---------------------------------------------------------------------------------------------
// Impl: stepping and events.

void PhysicsWorld::Impl::step(float seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    log::error("physics: a step of " + std::to_string(seconds) + " s for the world of scene '" +
               owner.scene().name() + "' was ignored; a step needs a positive time");
    return;
  }
  sync();
  for (auto& b : bodies) {
    if (btRigidBody* r = b->rigid()) {
      // Solving contacts changes the velocities. fillCollision needs those from before the step to
      // say how fast two things met.
      b->velocityBefore = r->getLinearVelocity();
      b->angularVelocityBefore = r->getAngularVelocity();
    }
  }
  // A trigger's manifold must say what touches now. Bullet keeps old points until they drift
  // past a threshold (box pairs keep deep stale ones), so start its manifolds afresh; a pair
  // of sleeping objects is not looked at again and keeps its points.
  for (int i = 0, n = triggerObjects > 0 ? dispatcher.getNumManifolds() : 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const btCollisionObject* a = m->getBody0();
    const btCollisionObject* b = m->getBody1();
    if (((a->getCollisionFlags() | b->getCollisionFlags()) &
         btCollisionObject::CF_NO_CONTACT_RESPONSE) &&
        (a->isActive() || b->isActive()))
      m->clearManifold();
  }
  // With 0 as the limit on substeps Bullet takes one step of exactly this length and does not save
  // up time, so the caller decides on the step size.
  world.stepSimulation(seconds, 0, seconds);
  awakeBodies = 0;
  for (auto& b : bodies) {
    if (!b->dynamic()) continue;
    btRigidBody* r = b->rigid();
    if (!r->isActive()) continue;  // asleep: no spin
    ++awakeBodies;
    float maxW = b->rb->maxAngularVelocity();
    btVector3 w = r->getAngularVelocity();
    // Scales the spin down and keeps its axis: a limit of 7 against a spin of 14 halves the
    // vector. A negative limit switches this off.
    if (maxW >= 0 && w.length2() > maxW * maxW) r->setAngularVelocity(w * (maxW / w.length()));
  }
  // Comes before the events, so handlers find the objects where this step has put them.
  writeBack();

  // A handler may call step again. Each level of nesting has its own Scratch, held by pointer, so
  // the outer one neither moves nor changes when the list grows.
  if (int(scratch.size()) <= stepDepth) scratch.push_back(std::make_unique<Scratch>());
  Scratch& s = *scratch[size_t(stepDepth)];
  collectEvents(s);
  ++stepDepth;
  PhysicsWorldHandle alive = owner.handle();
  deliver(s);
  // A handler may have destroyed the world during delivery, and this object with it; the handle is
  // a local copy and can still be asked before a member is touched.
  if (alive.isValid()) --stepDepth;
}

namespace {
// Velocity at a point as the step found it, before its contacts changed it.
Vec3 velocityAt(const PhysObject* o, const Vec3& p) {
  // Statics and attached triggers count as standing still. For a body it is v + w x r: a spin of
  // (0, 0, 2) at (1, 0, 0) from the centre adds (0, 2, 0).
  if (!o->isBody() || !o->body) return Vec3(0);
  auto* r = static_cast<const btRigidBody*>(o->co.get());
  btVector3 rel = bt(p) - r->getCenterOfMassPosition();
  return toVec(o->body->velocityBefore + o->body->angularVelocityBefore.cross(rel));
}
}  // namespace

namespace {
// A solid pair's view from one side, over the manifolds found[begin, end) of the pair.
void fillCollision(Collision& c, const std::vector<Found>& found, size_t begin, size_t end,
                   PhysObject* self, PhysObject* other, Collider* selfCol, Collider* otherCol) {
  c.collider = otherCol;
  c.object = otherCol->object();
  RigidBody* orb = other->isBody() && other->body ? other->body->rb : nullptr;
  c.rigidBody = orb;
  c.rigidBodyObject = orb ? orb->object() : nullptr;
  c.thisCollider = selfCol;
  // The element comes from a pool and may hold the contacts of an earlier step; clearing the list
  // keeps its memory.
  c.contacts.clear();
  c.impulse = Vec3(0);
  for (size_t k = begin; k < end; ++k) {
    btPersistentManifold* m = found[k].manifold;
    bool selfIs0 = m->getBody0()->getUserPointer() == self;
    auto* p0 = static_cast<PhysObject*>(m->getBody0()->getUserPointer());
    auto* p1 = static_cast<PhysObject*>(m->getBody1()->getUserPointer());
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      ContactPoint cp;
      cp.point = (toVec(pt.getPositionWorldOnA()) + toVec(pt.getPositionWorldOnB())) * 0.5f;
      Vec3 normal = toVec(pt.m_normalWorldOnB);  // from body 1 towards body 0
      // Turned so that it points towards `self` in either view; the two sides of a pair see
      // opposite normals for the same contact.
      cp.normal = selfIs0 ? normal : -normal;
      cp.separation = float(pt.getDistance());
      cp.impulse = float(pt.getAppliedImpulse());
      ColliderEntry* c0 = p0->colliderAt(pt.m_index0);
      ColliderEntry* c1 = p1->colliderAt(pt.m_index1);
      ColliderEntry* mine = selfIs0 ? c0 : c1;
      ColliderEntry* theirs = selfIs0 ? c1 : c0;
      cp.thisCollider = mine ? mine->collider : nullptr;
      cp.otherCollider = theirs ? theirs->collider : nullptr;
      c.impulse += cp.normal * cp.impulse;
      c.contacts.push_back(std::move(cp));
    }
  }
  // The other side's motion as seen from this one, at the first contact. Something falling at 3
  // onto a resting floor gives the floor (0, -3, 0) and the falling side (0, 3, 0).
  c.relativeVelocity = c.contacts.empty() ? Vec3(0)
                                          : velocityAt(other, c.contacts[0].point) -
                                                velocityAt(self, c.contacts[0].point);
}

// An end carries who touched, no contact points.
void fillEnd(Collision& c, Collider* self, Collider* other) {
  // Resets a pooled element whole, so no contacts or impulse of an earlier step show up in an end.
  c = Collision{};
  c.collider = other;
  c.object = other->object();
  RigidBody* orb = other->attachedRigidBody();
  c.rigidBody = orb;
  c.rigidBodyObject = orb ? orb->object() : nullptr;
  c.thisCollider = self;
}

ColliderEntry* entryById(PhysObject* o, uint64_t id) {
  for (ColliderEntry* e : o->colliders)
    if (e->id == id) return e;
  return nullptr;
}

Collision& takeCollision(std::vector<Collision>& pool, size_t& used) {
  // The reference holds until the next call, which may enlarge the pool and move it; that is why
  // events store collisionsUsed - 1 and not an address.
  if (used == pool.size()) pool.emplace_back();
  return pool[used++];
}
}  // namespace

namespace {
// Bullet neither looks at nor changes a manifold whose two objects sleep. An object that slept
// at this collection (`round`) and at the one before kept its manifolds as they were then.
inline bool observe(PhysObject& o, uint64_t round) {
  // The state advances at most once per round, so asking again for further manifolds or pairs of
  // the same object gives the same answer. Last seen asleep in round 6, an object asleep in round
  // 7 counts as having slept through; last seen in round 5, it does not.
  if (o.seenAt != round) {
    o.asleepBefore = o.seenAt + 1 == round && o.asleepNow;
    o.asleepNow = !o.co->isActive();
    o.seenAt = round;
  }
  return o.asleepNow && o.asleepBefore;
}

// Whether events for this collider reach a component other than physics' own.
inline bool listens(ColliderEntry* e, uint64_t epoch) {
  if (!e || !e->collider) return false;
  // Looking through components is costly, so the answer is kept until the components epoch
  // changes. resolve sets receiversEpoch to 0, because a new owner brings other possible receivers
  // on the body's object.
  if (e->receiversEpoch != epoch) {
    e->receiversEpoch = epoch;
    SceneObject* o = e->collider->object();
    e->receivers = hasReceivers(o) || (e->owner && e->owner->rb && e->owner->rb->object() != o &&
                                       hasReceivers(e->owner->rb->object()));
  }
  return e->receivers;
}
}  // namespace

// Solid contacts are keyed by the two objects, so a compound touching the floor with three parts
// is one pair. Trigger contacts are keyed by collider as well, so a collider entering a trigger
// begins and ends on its own even when other parts of its body are inside already.
void PhysicsWorld::Impl::addFound(Scratch& s, btPersistentManifold* m, PhysObject* p0,
                                  PhysObject* p1) {
  bool trigger = p0->kind == ObjectKind::Trigger || p1->kind == ObjectKind::Trigger;
  bool swap = p1->id < p0->id;
  PhysObject* first = swap ? p1 : p0;
  PhysObject* second = swap ? p0 : p1;
  if (!trigger) {
    s.found.push_back(
        {{first->id, 0, second->id, 0}, m, first, second, false, uint32_t(s.found.size())});
    return;
  }
  for (int j = 0; j < m->getNumContacts(); ++j) {
    const btManifoldPoint& pt = m->getContactPoint(j);
    ColliderEntry* c0 = p0->colliderAt(pt.m_index0);
    ColliderEntry* c1 = p1->colliderAt(pt.m_index1);
    if (!c0 || !c1) continue;
    ColliderEntry* cf = swap ? c1 : c0;
    ColliderEntry* cs = swap ? c0 : c1;
    s.found.push_back({{first->id, cf->id, second->id, cs->id},
                       m,
                       first,
                       second,
                       true,
                       uint32_t(s.found.size())});
  }
}

// Touching manifolds into `found`, except those of objects that slept throughout, which are
// only counted: their pairs stand as they were.
void PhysicsWorld::Impl::scanManifolds(Scratch& s) {
  for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    // A manifold without points means that the bounds overlap but the shapes do not touch.
    if (m->getNumContacts() <= 0) continue;
    auto* p0 = static_cast<PhysObject*>(m->getBody0()->getUserPointer());
    auto* p1 = static_cast<PhysObject*>(m->getBody1()->getUserPointer());
    if (!p0 || !p1) continue;
    if (p0->body && p0->body == p1->body) continue;  // a body's trigger inside its own body
    bool slept0 = observe(*p0, eventRound);
    bool slept1 = observe(*p1, eventRound);
    if (!slept0 || !slept1) {
      addFound(s, m, p0, p1);
      continue;
    }
    s.asleep.push_back(m);
    if (p0->kind != ObjectKind::Trigger && p1->kind != ObjectKind::Trigger) {
      s.asleepPoints += uint64_t(m->getNumContacts());
    } else {
      for (int j = 0; j < m->getNumContacts(); ++j) {
        const btManifoldPoint& pt = m->getContactPoint(j);
        // Counts just the points addFound would accept, so the total can be compared with the
        // `points` that touchPair stored.
        s.asleepPoints += p0->colliderAt(pt.m_index0) && p1->colliderAt(pt.m_index1) ? 1 : 0;
      }
    }
  }
}

// The sleeping pairs stand when their manifolds all are still there: Bullet may drop one (its
// broadphase pair) but never adds or changes one between sleeping objects, so equal counts of
// contact points mean the same manifolds. Otherwise every manifold is looked at afresh.
bool PhysicsWorld::Impl::trustSleepingPairs(Scratch& s) {
  // Needs scanManifolds to have run in this round, as that fills asleepPoints. It also follows the
  // pairs' object pointers, so it must not be called after a rebuild.
  uint64_t expected = 0;
  for (Pair& p : pairs) {
    p.asleep = observe(*p.first, eventRound) && observe(*p.second, eventRound);
    if (p.asleep) {
      expected += p.points;
      ++s.asleepPairs;
    }
  }
  // Two sleeping pairs of 4 points each expect 8. If Bullet dropped one manifold, 4 are found, the
  // manifolds set aside go into `found` after all, and the pair left without one ends in the
  // merge.
  if (expected == s.asleepPoints) return true;
  s.asleepPairs = 0;
  for (Pair& p : pairs) p.asleep = false;
  for (btPersistentManifold* m : s.asleep)
    addFound(s, m, static_cast<PhysObject*>(m->getBody0()->getUserPointer()),
             static_cast<PhysObject*>(m->getBody1()->getUserPointer()));
  return false;
}

void PhysicsWorld::Impl::endPair(Scratch& s, const Pair& p, uint64_t epoch) {
  Event ev{Phase::End, p.trigger, p.colA, p.colB};
  // Either may be null if the component is gone. A solid end then has nobody to call; trigger ends
  // are marked for both sides and deliver drops those whose colliders are no longer registered.
  Collider* ca = p.colA.get();
  Collider* cb = p.colB.get();
  if (p.trigger) {
    ev.toA = ev.toB = true;
  } else if (ca && cb) {
    ColliderEntry* ea = ColliderEntry::of(*ca);
    ColliderEntry* eb = ColliderEntry::of(*cb);
    if (listens(ea, epoch)) {
      fillEnd(takeCollision(s.collisions, s.collisionsUsed), ca, cb);
      ev.toA = true;
      ev.collisionA = int(s.collisionsUsed - 1);
    }
    if (listens(eb, epoch)) {
      fillEnd(takeCollision(s.collisions, s.collisionsUsed), cb, ca);
      ev.toB = true;
      ev.collisionB = int(s.collisionsUsed - 1);
    }
  }
  s.events.push_back(std::move(ev));
}

// A pair whose objects slept throughout: it stays, as it was.
void PhysicsWorld::Impl::keepSleepingPair(Scratch& s, Pair& p, uint64_t epoch) {
  if (p.quietEpoch == epoch) return;  // nobody listened, and no listener came since
  bool toA = listens(p.entryA, epoch);
  bool toB = listens(p.entryB, epoch);
  if (!toA && !toB) {
    p.quietEpoch = epoch;
    return;
  }
  // listens() is false for a missing or switched-off side, and a solid pair needs both.
  bool both = p.entryA && p.entryB && p.entryA->live() && p.entryB->live();
  // The view was made by touchPair in the round that found both objects asleep, so nothing has to
  // be read from the manifolds again.
  if (both && (p.trigger || p.view)) {
    Event ev{Phase::Stay, p.trigger, p.colA, p.colB, toA, toB};
    if (!p.trigger) ev.view = p.view;
    s.events.push_back(std::move(ev));
  }
}

// The manifolds found[begin, end) of one pair that Bullet looked at in this step.
void PhysicsWorld::Impl::touchPair(Scratch& s, size_t begin, size_t end, bool isNew,
                                   uint64_t epoch) {
  const Found& f = s.found[begin];
  Pair p;
  p.key = f.key;
  p.trigger = f.trigger;
  p.first = f.first;
  p.second = f.second;
  if (f.trigger) {
    p.entryA = entryById(f.first, f.key.ca);
    p.entryB = entryById(f.second, f.key.cb);
    p.points = uint32_t(end - begin);
  } else {
    // A solid pair can involve several colliders on each side; those of the first contact stand
    // for it in the event, while each contact point names its own.
    const btManifoldPoint& pt = f.manifold->getContactPoint(0);
    bool firstIs0 = f.manifold->getBody0()->getUserPointer() == f.first;
    p.entryA = f.first->colliderAt(firstIs0 ? pt.m_index0 : pt.m_index1);
    p.entryB = f.second->colliderAt(firstIs0 ? pt.m_index1 : pt.m_index0);
    for (size_t k = begin; k < end; ++k)
      p.points += uint32_t(s.found[k].manifold->getNumContacts());
  }
  p.colA = p.entryA ? p.entryA->collider : nullptr;
  p.colB = p.entryB ? p.entryB->collider : nullptr;
  Collider* ca = p.colA.get();
  Collider* cb = p.colB.get();
  if (ca && cb) {
    Event ev{isNew ? Phase::Begin : Phase::Stay, f.trigger, p.colA, p.colB};
    if (f.trigger) {
      ev.toA = ev.toB = true;
    } else if (f.first->asleepNow && f.second->asleepNow) {
      // Asleep now: this view stands until one of them wakes.
      auto view = std::make_shared<RestingView>();
      // Both views are filled even if nobody listens now, because a listener may be added while
      // the pair sleeps and keepSleepingPair can then use the stored one.
      fillCollision(view->a, s.found, begin, end, f.first, f.second, ca, cb);
      fillCollision(view->b, s.found, begin, end, f.second, f.first, cb, ca);
      ev.toA = listens(p.entryA, epoch);
      ev.toB = listens(p.entryB, epoch);
      ev.view = view;
      p.view = std::move(view);
    } else {
      if (listens(p.entryA, epoch)) {
        fillCollision(takeCollision(s.collisions, s.collisionsUsed), s.found, begin, end, f.first,
                      f.second, ca, cb);
        ev.toA = true;
        ev.collisionA = int(s.collisionsUsed - 1);
      }
      if (listens(p.entryB, epoch)) {
        fillCollision(takeCollision(s.collisions, s.collisionsUsed), s.found, begin, end, f.second,
                      f.first, cb, ca);
        ev.toB = true;
        ev.collisionB = int(s.collisionsUsed - 1);
      }
    }
    s.events.push_back(std::move(ev));
  }
  // Kept even when a collider could not be found and no event was made, so the next collection
  // knows that these objects were touching already.
  s.next.push_back(std::move(p));
}

void PhysicsWorld::Impl::collectEvents(Scratch& s) {
  s.found.clear();
  s.asleep.clear();
  s.asleepPoints = 0;
  s.asleepPairs = 0;
  s.events.clear();
  s.next.clear();
  s.collisionsUsed = 0;
  const uint64_t epoch = detail::componentsEpoch();
  const bool restsNow = awakeBodies == 0 && neverAsleep == 0;
  const int manifolds = dispatcher.getNumManifolds();
  // Asleep through this step and the one before, nothing rebuilt, no manifold dropped: Bullet
  // looked at none, so this collection repeats the last one (whose round stays current).
  if (restsNow && restedBefore && !restingSpoiled && manifolds == manifoldsBefore) {
    // The last quiet round had no listener and no component has changed since, so there is nothing
    // to send; s.events was cleared above.
    if (quietRestEpoch == epoch) return;
    for (Pair& p : pairs) keepSleepingPair(s, p, epoch);
    if (s.events.empty()) quietRestEpoch = epoch;
    return;
  }
  restedBefore = restsNow;
  manifoldsBefore = manifolds;
  quietRestEpoch = 0;  // the pairs may change below
  // After a rebuild no object counts as asleep before, and no pair's pointers are touched.
  eventRound += restingSpoiled ? 2 : 1;
  bool spoiled = restingSpoiled;
  restingSpoiled = false;

  scanManifolds(s);
  // The order of the tests matters: after a rebuild the first one stops the evaluation before
  // trustSleepingPairs follows pointers that may no longer be valid.
  if (!spoiled && trustSleepingPairs(s) && s.found.empty() && s.asleepPairs == pairs.size()) {
    // A world at rest: every pair stays as it is.
    for (Pair& p : pairs) keepSleepingPair(s, p, epoch);
    return;
  }
  // std::sort does not keep equal elements in order, so seq decides among the manifolds of one
  // pair and the contacts keep the order in which they were found.
  std::sort(s.found.begin(), s.found.end(), [](const Found& x, const Found& y) {
    return x.key < y.key || (x.key == y.key && x.seq < y.seq);
  });

  // Both lists in key order: old pairs not found end or, asleep, stay; found ones begin or stay.
  size_t i = 0, j = 0;
  // A merge of two sorted lists. With old pairs A and C and found pairs B and C, A ends, B begins
  // and C stays.
  while (i < s.found.size() || j < pairs.size()) {
    if (i == s.found.size() || (j < pairs.size() && pairs[j].key < s.found[i].key)) {
      Pair& p = pairs[j++];
      if (!spoiled && p.asleep) {
        keepSleepingPair(s, p, epoch);
        s.next.push_back(std::move(p));
      } else {
        endPair(s, p, epoch);
      }
      continue;
    }
    size_t end = i + 1;
    while (end < s.found.size() && s.found[end].key == s.found[i].key) ++end;
    bool isNew = j == pairs.size() || s.found[i].key < pairs[j].key;
    if (!isNew) ++j;
    touchPair(s, i, end, isNew, epoch);
    i = end;
  }
  // s.next was filled in key order, so `pairs` is sorted again as the next merge requires, and the
  // old list's memory goes back to the scratch.
  pairs.swap(s.next);
}

void PhysicsWorld::Impl::deliver(Scratch& s) {
  PhysicsWorldHandle alive = owner.handle();
  Runtime* rt = Runtime::of(&owner.scene());
  if (!rt) return;
  // Asked again before and after calls, because a handler can switch off or destroy either
  // collider while later events still name them.
  auto registered = [this](Collider* c) {
    ColliderEntry* e = c ? ColliderEntry::of(*c) : nullptr;
    return e && e->world == this;
  };
  for (size_t k = 0; k < s.events.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      const Event& ev = s.events[k];
      if (!(side ? ev.toB : ev.toA)) continue;
      Collider* self = (side ? ev.colB : ev.colA).get();
      Collider* other = (side ? ev.colA : ev.colB).get();
      if (!registered(self) || !registered(other)) continue;
      SceneObject* targets[2] = {self->object(), nullptr};
      // Handlers on the collider's own object are called first, then those on its body's object.
      // When both are the same object the second target is cleared, so no component hears an event
      // twice.
      if (ColliderEntry* e = ColliderEntry::of(*self); e->owner && e->owner->rb)
        targets[1] = e->owner->rb->object();
      if (targets[1] == targets[0]) targets[1] = nullptr;
      Phase phase = ev.phase;
      bool trigger = ev.trigger;
      const Collision* col = nullptr;
      if (!trigger && ev.view)
        col = side ? &ev.view->b : &ev.view->a;
      else if (!trigger)
        col = &s.collisions[size_t(side ? ev.collisionB : ev.collisionA)];
      // False once the pair is gone (a handler switched a side off) or the world is.
      auto call = [&](Component* c) {
        if (trigger) {
          const char* name = phase == Phase::Begin  ? "triggerBegins"
                             : phase == Phase::Stay ? "triggerStays"
                                                    : "triggerEnds";
          LoopAccess::guarded(*rt, c, name, [&] {
            if (phase == Phase::Begin)
              c->triggerBegins(*other);
            else if (phase == Phase::Stay)
              c->triggerStays(*other);
            else
              c->triggerEnds(*other);
          });
        } else {
          const char* name = phase == Phase::Begin  ? "contactBegins"
                             : phase == Phase::Stay ? "contactStays"
                                                    : "contactEnds";
          LoopAccess::guarded(*rt, c, name, [&] {
            if (phase == Phase::Begin)
              c->contactBegins(*col);
            else if (phase == Phase::Stay)
              c->contactStays(*col);
            else
              c->contactEnds(*col);
          });
        }
      };
      bool stop = false;
      for (SceneObject* target : targets) {
        if (!target || stop) continue;
        // The size is read anew each time round, since a handler may add or remove components on
        // the object it is called for.
        for (size_t n = 0; n < target->components().size(); ++n) {
          Component* c = target->components()[n].get();
          if (!c->isActiveAndEnabled()) continue;  // physics' own components ignore events
          call(c);
          // Returns without touching `s` or any member, both of which went with the world.
          if (!alive.isValid()) return;  // a handler unloaded this world's scene
          if (!registered(self) || !registered(other)) {
            // Ends this side's calls for the event, on the remaining target as well; the next side
            // and later events make their own check.
            stop = true;
            break;
          }
        }
      }
    }
  }
}

}  // namespace engine
