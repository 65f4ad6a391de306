// Inside the physics module: the world's bookkeeping over Bullet. Not for use outside
// engine/physics.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/physics/physics.h"

namespace engine::detail {

// Collision filter groups. Bullet's defaults put kinematic and static objects in one group that
// never meets itself, so a kinematic body would never reach a static trigger.
namespace group {
inline constexpr int kDynamic = 1;
inline constexpr int kStatic = 2;
inline constexpr int kKinematic = 4;
inline constexpr int kStaticTrigger = 8;  // a trigger with no rigid body
inline constexpr int kBodyTrigger = 16;   // a trigger that belongs to a rigid body
inline constexpr int kAll = 31;
inline constexpr int kDynamicMask = kAll;
inline constexpr int kStaticMask = kDynamic | kBodyTrigger;
inline constexpr int kKinematicMask = kDynamic | kStaticTrigger | kBodyTrigger;
inline constexpr int kStaticTriggerMask = kDynamic | kKinematic | kBodyTrigger;
inline constexpr int kBodyTriggerMask = kAll;
}  // namespace group

inline constexpr float kHullMargin = 0.005f;

enum class ObjectKind : uint8_t { Dynamic, Kinematic, Static, Trigger };

// One Bullet collision object: a rigid body (with its compound of colliders), or a static or
// trigger collider of its own. Its id orders pairs and events.
struct PhysObject {
  uint64_t id = 0;
  ObjectKind kind = ObjectKind::Static;
  std::unique_ptr<btCollisionObject> co;  // a btRigidBody for bodies
  BodyEntry* body = nullptr;              // the body itself, or the body a trigger belongs to
  std::vector<ColliderEntry*> colliders;  // by Bullet child index (one for a plain shape)
  bool inWorld = false;
  // Whether Bullet had it asleep at the last event collection and the one before (see
  // PhysicsWorld::Impl::observe).
  uint64_t seenAt = 0;
  bool asleepNow = false;
  bool asleepBefore = false;

  ColliderEntry* colliderAt(int index) const {
    if (colliders.empty()) return nullptr;
    if (index < 0 || size_t(index) >= colliders.size()) return colliders.front();
    return colliders[size_t(index)];
  }
  bool isBody() const { return kind == ObjectKind::Dynamic || kind == ObjectKind::Kinematic; }
};

struct ColliderEntry {
  uint64_t id = 0;
  Collider* collider = nullptr;  // null once switched off; freed at the next resolve
  PhysicsWorld::Impl* world = nullptr;
  std::unique_ptr<btCollisionShape> shape;  // null when the collider has no usable shape
  Vec3 shapeScale{1, 1, 1};                 // the object's scale baked into `shape`
  Vec3 shapeOffset{0, 0, 0};                // shape origin from `center`, scaled object axes
  float volume = 0;
  float friction = 0.6f;
  float restitution = 0;
  bool shapeDirty = true;
  bool placeDirty = true;

  // Where it is: in a body's compound (member), or an object of its own (static or trigger).
  BodyEntry* owner = nullptr;  // member: the body; trigger: the body it follows (or null)
  bool member = false;
  std::unique_ptr<PhysObject> own;
  Vec3 localPos{0, 0, 0};  // member: shape frame in the body's frame
  Quat localRot{1, 0, 0, 0};
  uint64_t seenVersion = 0;  // the object's transformVersion last pushed

  bool badShapeLogged = false;
  // Whether a component other than physics' own listens on its object or its body's object,
  // as of `receiversEpoch` (0: not worked out).
  uint64_t receiversEpoch = 0;
  bool receivers = false;

  bool live() const { return collider != nullptr; }
  static ColliderEntry* of(const Collider& c) { return *c.entry_; }
  static void bind(Collider& c, ColliderEntry* e) { *c.entry_ = e; }
};

struct BodyEntry {
  uint64_t id = 0;
  RigidBody* rb = nullptr;  // null once switched off; freed at the next resolve
  PhysicsWorld::Impl* world = nullptr;
  std::unique_ptr<PhysObject> obj;
  std::unique_ptr<btCompoundShape> compound;
  btEmptyShape empty;
  std::vector<ColliderEntry*> members;   // solid colliders, by entry id
  std::vector<ColliderEntry*> triggers;  // trigger colliders that follow this body
  Vec3 com{0, 0, 0};                     // centre of mass in the object's unscaled frame
  btVector3 velocityBefore{0, 0, 0};     // at the start of the last step, for contacts
  btVector3 angularVelocityBefore{0, 0, 0};
  uint64_t seenVersion = 0;
  bool rebuild = true;
  bool hasAncestorBody = false;
  int depth = 0;

  bool badMassLogged = false;

  bool live() const { return rb != nullptr; }
  static BodyEntry* of(const RigidBody& rb) { return *rb.entry_; }
  static void bind(RigidBody& rb, BodyEntry* e) { *rb.entry_ = e; }
  static Vec3& heldVelocity(RigidBody& rb) { return *rb.heldVelocity_; }
  static Vec3& heldAngularVelocity(RigidBody& rb) { return *rb.heldAngularVelocity_; }
  btRigidBody* rigid() const { return obj ? static_cast<btRigidBody*>(obj->co.get()) : nullptr; }
  bool dynamic() const { return obj && obj->kind == ObjectKind::Dynamic; }
};

// Conversions.
inline btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Vec3 toVec(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline Quat toQuat(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform bt(const Vec3& p, const Quat& q) {
  return btTransform(bt(q), bt(p));
}

// The world frame of a collider's shape: its object's pose moved to `center` and the shape's own
// offset (a hull's centroid); scale lives in the shape.
void colliderFrame(const Collider& c, const ColliderEntry* e, Vec3& pos, Quat& rot);
// Damping, axis locks and sleeping thresholds of a built body from its component.
void applyDynamics(BodyEntry& b);
// Gravity on or off for a built body, as its component and the world ask.
void applyGravity(BodyEntry& b, const Vec3& worldGravity);
// Moves a component whose object now lives in another scene to that scene's world.
void rehome(Component* c);

}  // namespace engine::detail

namespace engine {

struct PhysicsWorld::Impl {
  explicit Impl(PhysicsWorld& owner);
  ~Impl();

  // Registration, from the components' onEnable / onDisable.
  void addCollider(Collider* c);
  void removeCollider(Collider* c);
  void addBody(RigidBody* rb);
  void removeBody(RigidBody* rb, bool keepVelocity);
  void markDirty() { structureDirty = true; }

  // Brings Bullet in line with the components (structure), then with the scene (transforms).
  void resolve();
  void sync();
  // Pushes one body's moved transform (a cheap sync before acting on it).
  void syncBody(detail::BodyEntry& b);
  void step(float seconds);
  void setGravity(const Vec3& g);

  RigidBody* ownerOf(const Collider* c) const;
  detail::ColliderEntry* entryAt(const btCollisionObject* co, int childIndex) const;

  PhysicsWorld& owner;
  btDefaultCollisionConfiguration& config;  // shared by every world (its pools are large)
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

  uint64_t nextId = 1;
  std::vector<std::unique_ptr<detail::ColliderEntry>> colliders;
  std::vector<std::unique_ptr<detail::BodyEntry>> bodies;
  bool structureDirty = false;
  bool ownersDirty = false;
  bool nestedBodies = false;

  // Touching pairs after the last step. Solid pairs are one per pair of objects (a compound
  // makes one manifold per child pair); trigger pairs are one per pair of colliders.
  struct PairKey {
    uint64_t a = 0, ca = 0, b = 0, cb = 0;  // object ids a < b; collider ids for triggers
    auto operator<=>(const PairKey&) const = default;
  };
  // Both sides' view of a solid pair whose objects slept when it was taken: it stands for as
  // long as they sleep, because Bullet leaves their manifolds alone meanwhile.
  struct RestingView;
  struct Pair {
    PairKey key;
    bool trigger = false;
    bool asleep = false;       // this step: both objects slept now and at the step before
    uint32_t points = 0;       // the contact points the pair was made of
    Ref<Collider> colA, colB;  // the colliders last reported on each side
    // Valid while nothing was rebuilt since the pair was taken (see restingSpoiled).
    detail::PhysObject* first = nullptr;
    detail::PhysObject* second = nullptr;
    detail::ColliderEntry* entryA = nullptr;
    detail::ColliderEntry* entryB = nullptr;
    std::shared_ptr<const RestingView> view;
    uint64_t quietEpoch = 0;  // the components epoch at which no side listened
  };
  std::vector<Pair> pairs;
  std::vector<uint64_t> deadObjects;    // ids gone since the last resolve
  std::vector<uint64_t> deadColliders;  // collider entry ids gone since the last resolve

  struct Scratch;
  std::vector<std::unique_ptr<Scratch>> scratch;  // one per nesting level of step()
  int stepDepth = 0;

  // Event collections so far; sleeping pairs are trusted across two consecutive ones only.
  uint64_t eventRound = 0;
  // Set by whatever may change a sleeping pair's manifolds or free its objects (a rebuild, a
  // static collider moved by hand): the next collection looks at every manifold.
  bool restingSpoiled = true;
  uint64_t syncedTransforms = 0;  // watchedTransformsEpoch() after the last full sync
  size_t triggerObjects = 0;      // trigger colliders in Bullet, as of the last resolve
  // Objects Bullet never lets sleep (kinematic bodies, triggers on bodies), as of the last
  // resolve.
  size_t neverAsleep = 0;
  // A world whose every object slept through the last two steps: Bullet looked at no manifold
  // in between, so the pairs stand without a look at them (see collectEvents).
  size_t awakeBodies = 0;       // dynamic bodies awake after the last step
  bool restedBefore = false;    // nothing awake at the collection before this one
  int manifoldsBefore = -1;     // Bullet's manifolds at the last collection
  uint64_t quietRestEpoch = 0;  // the components epoch at which no resting pair had a listener

 private:
  void destroyObject(std::unique_ptr<detail::PhysObject>& o);
  void detach(detail::ColliderEntry& e);
  void buildShape(detail::ColliderEntry& e,
                  std::vector<std::unique_ptr<btCollisionShape>>& retired);
  void placeOwn(detail::ColliderEntry& e, detail::BodyEntry* attached);
  void setOwnTransform(detail::ColliderEntry& e);
  void rebuildBody(detail::BodyEntry& b);
  void teleport(detail::BodyEntry& b);
  void writeBack();
  std::vector<std::unique_ptr<detail::BodyEntry>> dropDeadBodies();
  void dropDeadColliders(std::vector<std::unique_ptr<btCollisionShape>>& retired);
  void placeCollider(detail::ColliderEntry& e,
                     std::vector<std::unique_ptr<btCollisionShape>>& retired);
  void addOwnToWorld(detail::ColliderEntry& e, detail::BodyEntry* attached);
  void dropDeadPairs();
  void scanManifolds(Scratch& s);
  void addFound(Scratch& s, btPersistentManifold* m, detail::PhysObject* p0,
                detail::PhysObject* p1);
  bool trustSleepingPairs(Scratch& s);
  void endPair(Scratch& s, const Pair& p, uint64_t epoch);
  void keepSleepingPair(Scratch& s, Pair& p, uint64_t epoch);
  void touchPair(Scratch& s, size_t begin, size_t end, bool isNew, uint64_t epoch);
  void collectEvents(Scratch& s);
  void deliver(Scratch& s);
  void updateBodyOrder();
};

}  // namespace engine
