// Physics: rigid bodies, box / sphere / convex-mesh colliders, trigger volumes, contact and
// trigger events, casts and overlap queries, one world per scene, manual stepping. Bullet does
// the work; nothing of it shows here.
//
// Units: lengths in world units (metres), masses in kg, time in seconds of game time, velocities
// in units per second, angular velocities in radians per second, forces in newtons, impulses in
// newton-seconds. Directions need not be unit length unless a comment says so.
//
// Bodies. A RigidBody on an object makes one compound body of every Collider on that object and
// on its descendants down to (not into) the next RigidBody below. A Collider with no RigidBody
// above it is static: moving its object moves it. Trigger colliders never block; they report
// overlaps with colliders of which at least one side has a rigid body (kinematic counts).
//
// The scene and the world agree: a transform written by a component is pushed to the body
// before the next step (a teleport: velocity is kept, none is made up from the jump), and the
// simulated poses are written back to the objects after each step. Switching a collider or body
// on or off (component or object) adds or removes it; copies get bodies of their own, at rest.
//
// Events, after each step of a world, in the order the pairs' bodies and colliders were made
// (never in an order of pointers):
//   contactBegins / Stays / Ends(const Collision&)  solid pairs, one per two bodies (a compound's
//                                                   parts together), with contact points
//   triggerBegins / Stays / Ends(Collider& other)   pairs with a trigger on either side, one per
//                                                   two colliders
// Touching is as Bullet finds it: a pair begins when the shapes come within its contact
// threshold (0.02 units) and stays while they keep within it.
// Each goes to the enabled components on the receiving collider's object and, when it differs,
// on the object of that collider's rigid body. A pair whose collider is switched off, moved to
// another scene or destroyed ends without an end event. A throwing handler is logged and ends
// that handler only.
//
// Worlds. Every scene has its own world, made on first use. The world of the runtime's first
// scene steps automatically once per fixed physics step (0.02 s), after the components' physics
// ticks; worlds of extra scenes (Runtime::createScene) are stepped by hand unless setAutoStep.
// setAutoSimulation(false) stops all automatic stepping for the rest of the run.
//
// Queries see the scene as it is now (moved transforms are pushed first). Each takes an optional
// scene; without one they ask the world of the active scene.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/platform/math.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/fields.h"
#include "engine/scene/handle.h"
#include "engine/scene/scene.h"

namespace engine {

struct Ray;     // engine/render/render.h
struct Bounds;  // engine/render/render.h
class RigidBody;
class PhysicsWorld;
namespace detail {
struct BodyEntry;
struct ColliderEntry;
}  // namespace detail

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// How addForce / addTorque act.
enum class ForceMode {
  Force,           // continuous, mass-dependent: spread over the next physics step (N, N·m)
  Impulse,         // instant change of momentum, mass-dependent (N·s)
  Acceleration,    // continuous, mass-independent (units/s², rad/s²)
  VelocityChange,  // instant change of velocity, mass-independent (units/s, rad/s)
};

// Whether a query reports trigger colliders.
enum class QueryTriggers { Include, Ignore };

// Bits of RigidBody::constraints (or them together).
struct RigidBodyConstraints {
  static constexpr int32_t None = 0;
  static constexpr int32_t FreezePositionX = 1 << 1;
  static constexpr int32_t FreezePositionY = 1 << 2;
  static constexpr int32_t FreezePositionZ = 1 << 3;
  static constexpr int32_t FreezeRotationX = 1 << 4;
  static constexpr int32_t FreezeRotationY = 1 << 5;
  static constexpr int32_t FreezeRotationZ = 1 << 6;
  static constexpr int32_t FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ;
  static constexpr int32_t FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ;
  static constexpr int32_t FreezeAll = FreezePosition | FreezeRotation;
};

// ---------------------------------------------------------------------------------------------
// Collider: the shape of an object for physics. Abstract; use BoxCollider, SphereCollider or
// MeshCollider. Content fields: isTrigger, center, friction, bounciness.
class Collider : public Component {
 public:
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void setTrigger(bool trigger);  // a trigger reports overlaps and never blocks
  const Vec3& center() const { return center_; }
  void setCenter(const Vec3& localCenter);  // in the object's local units (scaled with it)
  float friction() const { return friction_; }
  void setFriction(float f);  // >= 0, default 0.6; a contact uses the average of both sides
  float bounciness() const { return bounciness_; }
  void setBounciness(float b);  // 0 (no bounce) to 1, default 0; averaged like friction

  // The rigid body this collider belongs to (nearest on its object or above), or null: static.
  RigidBody* attachedRigidBody() const;
  // The point of this collider nearest to `worldPoint`; the point itself when it is inside.
  Vec3 closestPoint(const Vec3& worldPoint) const;
  // World axis-aligned box around the collider as placed now.
  Bounds bounds() const;

  void fields(FieldVisitor& v) override;
  void onEnable() override;
  void onDisable() override;

 protected:
  Collider() = default;
  Collider(const Collider& other);
  void shapeChanged();  // derived setters call this after changing the shape's size

 private:
  friend struct detail::ColliderEntry;
  friend class PhysicsWorld;
  bool isTrigger_ = false;
  Vec3 center_{0, 0, 0};
  float friction_ = 0.6f;
  float bounciness_ = 0;
  Transient<detail::ColliderEntry*> entry_;
};

// A box of `size` (local units, scaled with the object) around `center`.
class BoxCollider final : public Collider {
  ENGINE_COMPONENT(BoxCollider)
 public:
  BoxCollider() = default;
  const Vec3& size() const { return size_; }
  void setSize(const Vec3& size);  // full edge lengths in local units, default (1, 1, 1)
  void fields(FieldVisitor& v) override;

 private:
  Vec3 size_{1, 1, 1};
};

// A sphere of `radius` around `center`; the largest axis of the object's scale scales it.
class SphereCollider final : public Collider {
  ENGINE_COMPONENT(SphereCollider)
 public:
  SphereCollider() = default;
  float radius() const { return radius_; }
  void setRadius(float radius);  // local units, default 0.5
  void fields(FieldVisitor& v) override;

 private:
  float radius_ = 0.5f;
};

// The convex hull of a point list (local units, scaled with the object, offset by `center`).
// Content field: vertices. Fewer than 4 usable points make no shape (logged, nothing collides).
class MeshCollider final : public Collider {
  ENGINE_COMPONENT(MeshCollider)
 public:
  MeshCollider() = default;
  const std::vector<Vec3>& convexVertices() const { return vertices_; }
  // Replaces the hull, at any time (for example with a baked mesh's vertices).
  void setConvexVertices(std::vector<Vec3> vertices);
  void fields(FieldVisitor& v) override;

 private:
  std::vector<Vec3> vertices_;
};

// ---------------------------------------------------------------------------------------------
// RigidBody: makes its object (with the colliders at and below it) move under physics.
// Content fields: mass, isKinematic, useGravity, drag, angularDrag, constraints,
// maxAngularVelocity.
class RigidBody final : public Component {
  ENGINE_COMPONENT(RigidBody)
 public:
  RigidBody() = default;
  RigidBody(const RigidBody& other);
  ~RigidBody() override;

  float mass() const { return mass_; }
  void setMass(float kg);  // > 0, default 1
  // A kinematic body is moved only by its transform; it pushes dynamic bodies and is never
  // moved by forces, contacts or gravity. Switchable at any time, also in flight.
  bool isKinematic() const { return isKinematic_; }
  void setKinematic(bool kinematic);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool on);
  float drag() const { return drag_; }
  void setDrag(float perSecond);  // velocity decays as exp(-drag * t); default 0
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float perSecond);  // default 0.05
  int32_t constraints() const { return constraints_; }
  void setConstraints(int32_t flags);  // RigidBodyConstraints bits
  float maxAngularVelocity() const { return maxAngularVelocity_; }
  void setMaxAngularVelocity(float radiansPerSecond);  // default 7

  Vec3 velocity() const;                             // units/s, of the centre of mass
  void setVelocity(const Vec3& v);                   // units/s; ignored while kinematic
  Vec3 angularVelocity() const;                      // rad/s, world axes
  void setAngularVelocity(const Vec3& w);            // rad/s; ignored while kinematic
  Vec3 pointVelocity(const Vec3& worldPoint) const;  // units/s of the body at that point
  Vec3 worldCenterOfMass() const;                    // world position of the centre of mass

  // Force (or its mode's kind) through the centre of mass, world axes. Kinematic: no effect.
  void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  // Torque about the centre of mass, world axes (N·m, or its mode's kind).
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  // Force at a world point: the force plus the torque it makes about the centre of mass.
  void addForceAtPosition(const Vec3& force, const Vec3& worldPoint,
                          ForceMode mode = ForceMode::Force);
  // A push away from `center` (world): taken at the point of this body's colliders nearest the
  // centre (the centre of mass when the centre is inside one or there is none), none beyond
  // `radius`, falling off linearly from `force` at the centre to 0 at the radius (radius <= 0:
  // full force at any distance), directed from the centre lowered by `upwardsModifier` units.
  void addExplosionForce(float force, const Vec3& center, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);

  bool isSleeping() const;  // resting and skipped by the simulation until touched or woken
  void wakeUp();
  void sleep();

  void fields(FieldVisitor& v) override;
  void onEnable() override;
  void onDisable() override;

 private:
  friend struct detail::BodyEntry;
  friend class PhysicsWorld;
  float mass_ = 1;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  int32_t constraints_ = RigidBodyConstraints::None;
  float maxAngularVelocity_ = 7;
  // Velocity held while the body is outside a world (switched off, between worlds).
  Transient<Vec3> heldVelocity_;
  Transient<Vec3> heldAngularVelocity_;
  Transient<detail::BodyEntry*> entry_;
};

// ---------------------------------------------------------------------------------------------
// Event and query results. Handles test false once their target is gone.

struct ContactPoint {
  Vec3 point{0, 0, 0};          // world, midway between the two surfaces
  Vec3 normal{0, 1, 0};         // unit, pointing from the other collider towards the receiver
  float separation = 0;         // distance between the surfaces; negative while they overlap
  float impulse = 0;            // N·s pushed along the normal in the last step
  Ref<Collider> thisCollider;   // the receiver's collider at this point
  Ref<Collider> otherCollider;  // the other collider at this point
};

// A solid contact as one side (the receiver) sees it.
struct Collision {
  Ref<Collider> collider;              // the other collider (of the first contact point)
  Ref<SceneObject> object;             // the other collider's object
  Ref<RigidBody> rigidBody;            // the other's rigid body; null when static
  Ref<SceneObject> rigidBodyObject;    // that body's object; null when static
  Ref<Collider> thisCollider;          // the receiver's collider (of the first contact point)
  std::vector<ContactPoint> contacts;  // empty in contactEnds
  Vec3 relativeVelocity{0, 0, 0};      // other's velocity minus the receiver's at the first
                                       // contact, as the step found them (before impact), units/s
  Vec3 impulse{0, 0, 0};               // total impulse on the receiver in the last step, N·s
  // The object hit: the other's rigid body object, or its collider's object when static.
  SceneObject* hitObject() const { return rigidBodyObject ? rigidBodyObject.get() : object.get(); }
};

struct RaycastHit {
  Vec3 point{0, 0, 0};   // world point of contact
  Vec3 normal{0, 1, 0};  // unit surface normal there
  float distance = 0;    // along the (unit) direction from the origin: of the ray, or of the
                         // sphere's centre for a sphere cast
  Ref<Collider> collider;
  Ref<SceneObject> object;           // the collider's object
  Ref<SceneObject> rigidBodyObject;  // object of the collider's rigid body; null when static
  // The collider's rigid body object when it has one, else the collider's object.
  SceneObject* hitObject() const { return rigidBodyObject ? rigidBodyObject.get() : object.get(); }
};

// ---------------------------------------------------------------------------------------------
// Worlds.

// A handle to a scene's world that tests false once the world is gone (its scene unloaded).
class PhysicsWorldHandle {
 public:
  PhysicsWorldHandle() = default;
  bool isValid() const { return get() != nullptr; }
  explicit operator bool() const { return isValid(); }
  PhysicsWorld* get() const;  // null when invalid
  PhysicsWorld* operator->() const { return get(); }
  bool operator==(const PhysicsWorldHandle&) const = default;
  // Steps the world by `seconds` of game time; false (nothing done) when invalid.
  bool step(float seconds) const;

 private:
  friend class PhysicsWorld;
  Ref<PhysicsWorld> world_;  // the engine's index + generation handles
};

class PhysicsWorld final : public Scene::Extension, public Object {
 public:
  static const char kExtensionKey;
  explicit PhysicsWorld(Scene& scene);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;

  Scene& scene() const { return scene_; }
  PhysicsWorldHandle handle() const { return handle_; }

  // One simulation step of `seconds` of game time (> 0): pushes moved transforms, simulates,
  // writes the poses back and delivers the step's events. Safe inside handlers.
  void step(float seconds);
  // Whether the loop steps this world once per fixed physics step (while autoSimulation()).
  bool autoStep() const { return autoStep_; }
  void setAutoStep(bool on) { autoStep_ = on; }
  Vec3 gravity() const { return gravity_; }
  void setGravity(const Vec3& unitsPerSecondSquared);  // default (0, -9.81, 0)

  // The nearest collider along the ray within `maxDistance` units.
  [[nodiscard]] bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                             RaycastHit& hit, QueryTriggers triggers = QueryTriggers::Include);
  [[nodiscard]] bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit,
                             QueryTriggers triggers = QueryTriggers::Include);
  // The first collider a sphere of `radius` meets when moved from `origin` along `direction`
  // for up to `maxDistance` units. Colliders the sphere touches at its start are not reported,
  // nor are the colliders on `ignore` (a caster's own, say), which the sweep never looks at.
  [[nodiscard]] bool sphereCast(const Vec3& origin, float radius, const Vec3& direction,
                                RaycastHit& hit, float maxDistance = kInfinity,
                                QueryTriggers triggers = QueryTriggers::Include,
                                const SceneObject* ignore = nullptr);
  // Every collider overlapping the sphere, in the order the colliders were added to the world.
  std::vector<Collider*> overlapSphere(const Vec3& center, float radius,
                                       bool includeTriggers = true);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Scene& scene_;
  bool autoStep_ = false;
  Vec3 gravity_{0, -9.81f, 0};
  PhysicsWorldHandle handle_;
  std::unique_ptr<Impl> impl_;
};

// The world of `scene`, made on first use.
PhysicsWorld& worldOf(Scene& scene);

// Automatic stepping of every world, for the rest of the current runtime's run. Default on.
void setAutoSimulation(bool on);
bool autoSimulation();

// Queries on the world of `scene` (null: the active scene); see PhysicsWorld.
[[nodiscard]] bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                           RaycastHit& hit, QueryTriggers triggers = QueryTriggers::Include,
                           Scene* scene = nullptr);
[[nodiscard]] bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit,
                           QueryTriggers triggers = QueryTriggers::Include, Scene* scene = nullptr);
[[nodiscard]] bool sphereCast(const Vec3& origin, float radius, const Vec3& direction,
                              RaycastHit& hit, float maxDistance = kInfinity,
                              QueryTriggers triggers = QueryTriggers::Include,
                              Scene* scene = nullptr, const SceneObject* ignore = nullptr);
std::vector<Collider*> overlapSphere(const Vec3& center, float radius, bool includeTriggers = true,
                                     Scene* scene = nullptr);

// The loop's side of physics: steps the automatic worlds and follows objects between scenes.
class PhysicsSystem final : public Subsystem {
 public:
  explicit PhysicsSystem(Runtime& rt);
  void physicsStep(float dt) override;
  void sceneUnloaded(Scene& scene) override;
  void objectMoved(SceneObject& root, Scene& from, Scene& to) override;
  void setAutoSimulation(bool on) { autoSimulation_ = on; }
  bool autoSimulation() const { return autoSimulation_; }

 private:
  Runtime& rt_;
  bool autoSimulation_ = true;
};

// The module's component types, registered by class name (engine::registerComponents calls
// each module's list).
void registerPhysicsComponents();

}  // namespace engine
