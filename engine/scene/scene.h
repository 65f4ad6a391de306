// Scene objects, components and scenes.
//
// Lifecycle of a component, in this fixed order:
//   wake        when it comes into being (scene load, copy, addComponent) on an object that is
//               active in the hierarchy, or when its object first becomes active; every wake of a
//               scene load runs before any start
//   onEnable    after wake, and whenever it or its object becomes enabled/active again
//   start       once, before its first tick (frame step 4), while enabled and active
//   tick / physicsTick   every frame / every fixed physics step while enabled and active
//   onDisable   when it or its object stops being enabled/active
//   onDestroy   at the end of the frame in which it (or its object) was destroyed
// Handlers that throw are caught by the loop, logged, and end that handler only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/fields.h"
#include "engine/scene/handle.h"
#include "engine/scene/loop.h"
#include "engine/scene/search_index.h"

namespace engine {

class Scene;
class Component;
class Sequence;
struct Collision;  // physics: a solid contact, seen from the receiver
class Collider;    // physics: the other collider of a trigger pair

enum class Space { Self, World };

// ---------------------------------------------------------------------------------------------
// SceneObject: name, tag, own active flag, parent and children, transform, components.
class SceneObject final : public Object {
 public:
  SceneObject(const SceneObject&) = delete;
  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string_view t);
  bool compareTag(std::string_view t) const { return tag_ == t; }

  // Own flag, and whether it and every ancestor are active.
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Activating first wakes the components that never woke; deactivating ends hosted sequences.
  void setActive(bool active);

  Scene* scene() const { return scene_; }
  SceneObject* parent() const { return parent_; }
  const std::vector<SceneObject*>& children() const { return children_; }
  SceneObject* root();
  // Re-parents (null: becomes a root); keepWorld keeps the world pose.
  void setParent(SceneObject* parent, bool keepWorld = true);
  // The first direct child with this name, or a '/'-separated path of names.
  SceneObject* find(std::string_view path) const;
  bool isChildOf(const SceneObject* ancestor) const;  // true for itself too
  // True once destroy() was asked for it or an ancestor (it is removed at the end of the frame).
  bool isDestroying() const { return destroying_; }

  // Transform. Local values are relative to the parent; world values are absolute.
  const Vec3& localPosition() const { return localPosition_; }
  const Quat& localRotation() const { return localRotation_; }
  const Vec3& localScale() const { return localScale_; }
  void setLocalPosition(const Vec3& p);
  void setLocalRotation(const Quat& q);
  void setLocalScale(const Vec3& s);
  Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }  // degrees, [0, 360)
  void setLocalEulerAngles(const Vec3& degrees) { setLocalRotation(quatFromEuler(degrees)); }
  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void setPosition(const Vec3& p);
  void setRotation(const Quat& q);
  Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }  // degrees, [0, 360)
  void setEulerAngles(const Vec3& degrees) { setRotation(quatFromEuler(degrees)); }
  void setPositionAndRotation(const Vec3& p, const Quat& q);
  const Mat4& localToWorld() const;
  Mat4 worldToLocal() const;
  Vec3 forward() const;  // world +z of this object
  Vec3 up() const;       // world +y
  Vec3 right() const;    // world +x
  Vec3 transformPoint(const Vec3& local) const;
  Vec3 inverseTransformPoint(const Vec3& world) const;
  Vec3 transformDirection(const Vec3& local) const;  // rotation only
  Vec3 inverseTransformDirection(const Vec3& world) const;
  // Turns so that forward points at `target` (world), up leaning to `worldUp`.
  void lookAt(const Vec3& target, const Vec3& worldUp = kUp);
  // Rotates by `degrees` about `axis`, given in local (Self) or world axes.
  void rotate(const Vec3& axis, float degrees, Space space = Space::Self);
  // Rotates by Euler degrees (z, x, y) in local or world axes.
  void rotateEuler(const Vec3& degrees, Space space = Space::Self);
  void translate(const Vec3& delta, Space space = Space::Self);
  // Changes whenever this object's world transform may have changed (own or an ancestor's).
  uint64_t transformVersion() const { return transformVersion_; }
  // For engine modules that mirror transforms (physics): from now on a change of this
  // object's world transform also grows detail::watchedTransformsEpoch().
  void watchTransform() { watched_ = true; }

  // Components. Lookups by type use dynamic_cast and include disabled components.
  template <class T, class... Args>
  T* addComponent(Args&&... args);
  Component* addComponent(std::unique_ptr<Component> c);
  template <class T>
  T* getComponent() const;
  template <class T>
  std::vector<T*> getComponents() const;
  // This object, then its descendants depth first; inactive objects only when asked.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
  // This object, then its ancestors nearest first; inactive objects only when asked.
  template <class T>
  T* getComponentInParent(bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Depth-first pre-order visit of this object and its descendants.
  template <class F>
  void forEachInTree(F&& f);

  // Survives scene loads (a root only).
  void setKeepAlive(bool keep) { keepAlive_ = keep; }
  bool keepAlive() const { return keepAlive_; }

 private:
  friend class Scene;
  friend class Component;
  friend class Loop;
  friend class Runtime;
  friend class SceneLoader;
  friend class detail::SceneIndex;
  friend bool detail::treeBefore(const SceneObject*, const SceneObject*);
  explicit SceneObject(std::string name);

  void markTransformDirty();
  void removeChild(SceneObject* child);
  void updateActiveInHierarchy(bool wakeNew);
  void refreshWorld() const;

  std::string name_;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroying_ = false;
  bool keepAlive_ = false;
  bool releasing_ = false;  // a root its scene is about to let go of (Scene::releaseRoots)
  Scene* scene_ = nullptr;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;

  Vec3 localPosition_{0, 0, 0};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1, 1, 1};
  mutable Mat4 world_{1.f};
  mutable Mat4 inverseWorld_{1.f};  // kept: placing a child in world space inverts its parent
  mutable bool worldDirty_ = true;
  mutable bool inverseDirty_ = true;
  uint64_t transformVersion_ = 1;
  bool watched_ = false;

  // Searches: the index it is in (while active in a scene), and its place among its siblings.
  detail::SceneIndex* index_ = nullptr;
  detail::TagBucket* tagBucket_ = nullptr;
  int32_t tagSlot_ = -1;
  uint64_t orderSeq_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Component: behaviour attached to a scene object. Declare a new type with ENGINE_COMPONENT(Name)
// in the class body and list it in its library's registerComponents() (registry.h), so content
// can name it.
class Component : public Object {
 public:
  Component() = default;
  Component(const Component& other);
  ~Component() override;

  SceneObject* object() const { return object_; }
  Scene* scene() const;
  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isActiveAndEnabled() const;
  bool hasStarted() const { return started_; }

  // The registered class name ("GameManager").
  virtual const char* typeName() const = 0;
  // Which of tick and physicsTick its class overrides (kTicks, kPhysicsTicks): the loops call
  // only those. ENGINE_COMPONENT answers from the class; a hand-written type gets both.
  static constexpr uint8_t kTicks = 1, kPhysicsTicks = 2;
  virtual uint8_t tickHandlers() const { return kTicks | kPhysicsTicks; }
  virtual std::unique_ptr<Component> cloneComponent() const = 0;
  // The one declaration of scene-set fields and scene-callable operations.
  virtual void fields(FieldVisitor& v) { (void)v; }

  // Handlers (see the lifecycle at the top of this file).
  virtual void wake() {}
  virtual void onEnable() {}
  virtual void start() {}
  virtual void tick() {}
  virtual void physicsTick() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void contactBegins(const Collision&) {}
  virtual void contactStays(const Collision&) {}
  virtual void contactEnds(const Collision&) {}
  virtual void triggerBegins(Collider&) {}
  virtual void triggerStays(Collider&) {}
  virtual void triggerEnds(Collider&) {}
  virtual void pointerPressed() {}
  virtual void pointerDragged() {}
  virtual void pointerReleased() {}

  // Delayed calls by operation name, in game time (seconds, slowed by the time scale).
  // They end with their component. A repeating call runs at most once per frame.
  void invoke(std::string_view op, float delaySeconds);
  void invokeRepeating(std::string_view op, float delaySeconds, float intervalSeconds);
  void cancelInvoke(std::string_view op);
  void cancelInvoke();  // all of this component
  bool isInvoking(std::string_view op) const;
  // Calls a declared operation now; false when this component declares none by that name.
  bool callOperation(std::string_view op, const OpArg& arg = {});

  // Timed sequences hosted by this component; the first step runs at once. They end when this
  // component is destroyed or its object is deactivated.
  void startSequence(Sequence seq);
  void stopAllSequences();

  // Shorthands on the owning object.
  template <class T>
  T* getComponent() const {
    return object_->getComponent<T>();
  }
  template <class T>
  T* getComponentInParent(bool includeInactive = false) const {
    return object_->getComponentInParent<T>(includeInactive);
  }
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    return object_->getComponentInChildren<T>(includeInactive);
  }
  Vec3 position() const { return object_->position(); }

 private:
  friend class SceneObject;
  friend class Scene;
  friend class Loop;
  friend class Runtime;
  friend class detail::SceneIndex;
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool woke_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool enabledCalled_ = false;  // onEnable ran without a matching onDisable
  int32_t liveSlot_ = -1;       // index in the runtime's list of enabled components
  bool destroying_ = false;     // mirrors its object's flag, so the tick loop stays on this line
  uint8_t ticks_ = 0;           // tickHandlers(), taken when it joins the live list
  detail::TypeBucket* typeBucket_ = nullptr;  // searches: its type's members, while indexed
  int32_t typeSlot_ = -1;
};

namespace detail {
// Which handlers T's line declares below Component. A handler that is not public is not seen
// from here and counts as declared, so nothing is ever left out.
template <class T>
constexpr uint8_t tickHandlersOf() {
  using Plain = void (Component::*)();
  uint8_t m = 0;
  if constexpr (requires { &T::tick; }) {
    if constexpr (!std::is_same_v<decltype(&T::tick), Plain>) m |= Component::kTicks;
  } else {
    m |= Component::kTicks;
  }
  if constexpr (requires { &T::physicsTick; }) {
    if constexpr (!std::is_same_v<decltype(&T::physicsTick), Plain>) m |= Component::kPhysicsTicks;
  } else {
    m |= Component::kPhysicsTicks;
  }
  return m;
}

// Grows whenever a component may have become active and enabled (added, enabled, its object
// activated), so that engine modules can keep "who listens here" between such changes.
uint64_t componentsEpoch();
// Grows whenever any object's world transform may have changed (every transformVersion()).
uint64_t transformsEpoch();
// Grows whenever the world transform of an object that watchTransform() marked may have changed.
uint64_t watchedTransformsEpoch();
}  // namespace detail

#define ENGINE_COMPONENT(Name)                                           \
 public:                                                                 \
  static const char* staticTypeName() {                                  \
    return #Name;                                                        \
  }                                                                      \
  const char* typeName() const override {                                \
    return #Name;                                                        \
  }                                                                      \
  std::unique_ptr<::engine::Component> cloneComponent() const override { \
    return std::make_unique<Name>(*this);                                \
  }                                                                      \
  uint8_t tickHandlers() const override {                                \
    return ::engine::detail::tickHandlersOf<Name>();                     \
  }                                                                      \
                                                                         \
 private:

// ---------------------------------------------------------------------------------------------
// Scene: a set of root objects with their trees. Searches cover active objects only.
class Scene {
 public:
  // `loop`: the runtime the scene belongs to (none for a scene outside every loop).
  Scene(Loop* loop, std::string name, bool isTemplateStore = false);
  ~Scene();
  Scene(const Scene&) = delete;

  const std::string& name() const { return name_; }
  Loop* loop() const { return loop_; }
  bool isTemplateStore() const { return templateStore_; }
  bool isValid() const { return valid_; }

  // A new empty root object (active).
  SceneObject* createObject(std::string name, SceneObject* parent = nullptr);
  // A deep copy of `source` (from any scene or the template store) at a world pose. References
  // inside the copied tree point to the copies; others are kept.
  SceneObject* instantiate(const SceneObject& source, const Vec3& position, const Quat& rotation,
                           SceneObject* parent = nullptr);
  SceneObject* instantiate(const SceneObject& source, SceneObject* parent = nullptr);
  // Building blocks of copies and content loading: an object outside every scene, a detached
  // deep copy (references inside the tree remapped), and attaching a detached tree to this
  // scene (which wakes it when active).
  static std::unique_ptr<SceneObject> makeDetached(std::string name);
  static std::unique_ptr<SceneObject> cloneDetached(const SceneObject& source);
  SceneObject* attach(std::unique_ptr<SceneObject> root, SceneObject* parent = nullptr);
  // Attaches several detached roots (a loaded file), then wakes them once all are in place.
  void attachAll(std::vector<std::unique_ptr<SceneObject>> roots);
  // Removes the object at the end of this frame (or after `delaySeconds` of game time).
  void destroy(SceneObject* object, float delaySeconds = 0);
  void destroy(Component* component);
  // Frees a root of the template store now: templates never wake, so no handler runs.
  void removeTemplate(SceneObject* root);
  // Moves a root object (with its tree) into `other`.
  void moveObjectTo(SceneObject* object, Scene& other);

  // Roots in creation order; every object in creation order (depth-first within a copy).
  const std::vector<SceneObject*>& roots() const { return roots_; }
  template <class F>
  void forEachObject(F&& f, bool includeInactive = false) const;
  // The first object, depth first in creation order, for which pred(object) is true.
  template <class Pred>
  SceneObject* findFirst(Pred&& pred, bool includeInactive = false) const;

  SceneObject* findWithTag(std::string_view tag) const;
  std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
  SceneObject* findByName(std::string_view name) const;  // first active object with the name
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const;

  // Engine modules keep per-scene state here (the physics world, for one).
  struct Extension {
    virtual ~Extension() = default;
  };
  template <class T>
  T* extension() const;
  void setExtension(const void* key, std::unique_ptr<Extension> ext);
  Extension* extension(const void* key) const;

 private:
  friend class SceneObject;
  friend class Loop;
  friend class Runtime;
  friend class Component;
  friend class SceneLoader;
  void adopt(std::unique_ptr<SceneObject> root);
  std::unique_ptr<SceneObject> release(SceneObject* root);
  // Lets go of several roots in one pass over the lists (in the lists' order); those no longer
  // roots of this scene are skipped.
  std::vector<std::unique_ptr<SceneObject>> releaseRoots(const std::vector<SceneObject*>& roots);
  void flushDestroyed();
  void destroyAll(bool keepAliveToo);

  Loop* loop_;
  std::string name_;
  bool templateStore_;
  bool valid_ = true;
  // Before the objects, which leave it as they go. Searches may put it in order, hence mutable.
  std::unique_ptr<detail::SceneIndex> index_ = std::make_unique<detail::SceneIndex>();
  std::vector<std::unique_ptr<SceneObject>> owned_;  // roots, owned
  std::vector<SceneObject*> roots_;
  std::vector<std::pair<const void*, std::unique_ptr<Extension>>> extensions_;
};

// ---------------------------------------------------------------------------------------------
// Searches over every loaded scene of a loop (active objects only), the active scene first.
SceneObject* findWithTag(Loop& loop, std::string_view tag);
std::vector<SceneObject*> findAllWithTag(Loop& loop, std::string_view tag);
template <class T>
T* findObjectOfType(Loop& loop, bool includeInactive = false);
template <class T>
std::vector<T*> findObjectsOfType(Loop& loop, bool includeInactive = false);

// The same searches over the process's main loop (the runtime made last): for game code that
// holds no object. Engine code asks the object's own scene for its loop.
SceneObject* findWithTag(std::string_view tag);
std::vector<SceneObject*> findAllWithTag(std::string_view tag);
template <class T>
T* findObjectOfType(bool includeInactive = false);
template <class T>
std::vector<T*> findObjectsOfType(bool includeInactive = false);
// Copies into the object's own scene, or the active scene for templates.
SceneObject* instantiate(const SceneObject& source, const Vec3& position, const Quat& rotation,
                         SceneObject* parent = nullptr);
SceneObject* instantiate(const TemplateRef& t, const Vec3& position, const Quat& rotation,
                         SceneObject* parent = nullptr);
// The same, where a source outside every scene (or a template) copies into the active scene of
// `loop` instead of the main loop's.
SceneObject* instantiate(Loop& loop, const SceneObject& source, const Vec3& position,
                         const Quat& rotation, SceneObject* parent = nullptr);
SceneObject* instantiate(Loop& loop, const TemplateRef& t, const Vec3& position,
                         const Quat& rotation, SceneObject* parent = nullptr);
void destroy(SceneObject* object, float delaySeconds = 0);
void destroy(Component* component);
std::vector<Scene*> loadedScenes();  // the active scene first
// The main loop's template store (hasTemplateStore: whether there is a runtime).
Scene& currentTemplateStore();
bool hasTemplateStore();

// ---------------------------------------------------------------------------------------------
// Implementation of the templates above.

namespace detail {
// dynamic_cast<T*>, remembered per concrete class. A lookup by type tests every component it
// passes, and a test that fails walks the class chain comparing type names as strings. What the
// cast gives depends only on the component's concrete class, so the answer for a class, kept as
// the offset to its T (or none), holds for every component of that class. The loop is
// single-threaded; a cache slot that two classes share just holds the later one.
template <class T>
T* as(Component* c) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, Component>) {
    return c;
  } else {
    struct Seen {
      const std::type_info* type = nullptr;
      std::ptrdiff_t offset = 0;
      bool is = false;
    };
    static Seen seen[32];
    if (!c) return nullptr;
    const std::type_info* type = &typeid(*c);
    Seen& s = seen[(reinterpret_cast<std::uintptr_t>(type) * 0x9E3779B97F4A7C15ull) >> 59];
    if (s.type != type) {
      U* t = dynamic_cast<U*>(c);
      s = {type, t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : 0, t != nullptr};
    }
    return s.is ? reinterpret_cast<U*>(reinterpret_cast<char*>(c) + s.offset) : nullptr;
  }
}
template <class T>
const T* as(const Component* c) {
  return as<T>(const_cast<Component*>(c));
}
}  // namespace detail

template <class T>
ComponentKind componentKindOf() {
  const char* name = "component";
  if constexpr (requires { T::staticTypeName(); }) name = T::staticTypeName();
  return {name, [](const Component* c) { return detail::as<T>(c) != nullptr; }};
}

template <class T, class... Args>
T* SceneObject::addComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  addComponent(std::move(c));
  return raw;
}

template <class T>
T* SceneObject::getComponent() const {
  for (const auto& c : components_)
    if (auto* t = detail::as<T>(c.get())) return t;
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (auto* t = detail::as<T>(c.get())) out.push_back(t);
  return out;
}

template <class F>
void SceneObject::forEachInTree(F&& f) {
  f(this);
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->forEachInTree(f);
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_ && !(scene_ && scene_->isTemplateStore()))
    return nullptr;
  if (T* t = getComponent<T>()) return t;
  for (SceneObject* c : children_) {
    if (!includeInactive && !c->activeSelf_) continue;
    if (T* t = c->getComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  auto walk = [&](auto& self, const SceneObject* o) -> void {
    if (!includeInactive && !o->activeSelf_) return;
    for (const auto& c : o->components_)
      if (auto* t = detail::as<T>(c.get())) out.push_back(t);
    for (const SceneObject* ch : o->children_) self(self, ch);
  };
  if (includeInactive || activeInHierarchy_ || (scene_ && scene_->isTemplateStore()))
    walk(walk, this);
  return out;
}

template <class T>
T* SceneObject::getComponentInParent(bool includeInactive) const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (!includeInactive && !o->activeInHierarchy_ && !(scene_ && scene_->isTemplateStore()))
      continue;
    if (T* t = o->getComponent<T>()) return t;
  }
  return nullptr;
}

template <class F>
void Scene::forEachObject(F&& f, bool includeInactive) const {
  auto walk = [&](auto& self, SceneObject* o) -> void {
    if (o->destroying_) return;
    if (!includeInactive && !o->activeInHierarchy_) return;
    f(o);
    for (size_t i = 0; i < o->children_.size(); ++i) self(self, o->children_[i]);
  };
  for (size_t i = 0; i < roots_.size(); ++i) walk(walk, roots_[i]);
}

template <class Pred>
SceneObject* Scene::findFirst(Pred&& pred, bool includeInactive) const {
  auto walk = [&](auto& self, SceneObject* o) -> SceneObject* {
    if (o->destroying_ || (!includeInactive && !o->activeInHierarchy_)) return nullptr;
    if (pred(o)) return o;
    for (SceneObject* c : o->children_)
      if (SceneObject* hit = self(self, c)) return hit;
    return nullptr;
  };
  for (SceneObject* r : roots_)
    if (SceneObject* hit = walk(walk, r)) return hit;
  return nullptr;
}

namespace detail {
template <class T>
bool isType(const Component* c) {
  return as<T>(c) != nullptr;
}
template <class T>
T* castTo(Component* c) {
  if constexpr (std::is_base_of_v<Component, T>)
    return static_cast<T*>(c);
  else
    return dynamic_cast<T*>(c);
}
}  // namespace detail

// Active objects are answered from the index; inactive ones only by walking the tree.
template <class T>
T* Scene::findObjectOfType(bool includeInactive) const {
  if (includeInactive) {
    T* found = nullptr;
    findFirst([&](SceneObject* o) { return (found = o->getComponent<T>()) != nullptr; }, true);
    return found;
  }
  Component* best = nullptr;
  for (detail::TypeBucket* b : index_->bucketsOf(detail::searchSlot<T>(), &detail::isType<T>)) {
    if (!b->live()) continue;
    detail::SceneIndex::order(*b);
    for (Component* c : b->items)
      if (!c->object_->destroying_) {
        if (!best || detail::componentBefore(c, best)) best = c;
        break;
      }
  }
  return best ? detail::castTo<T>(best) : nullptr;
}

template <class T>
std::vector<T*> Scene::findObjectsOfType(bool includeInactive) const {
  std::vector<T*> out;
  if (includeInactive) {
    forEachObject(
        [&](SceneObject* o) {
          for (const auto& c : o->components())
            if (auto* t = detail::as<T>(c.get())) out.push_back(t);
        },
        true);
    return out;
  }
  const auto& buckets = index_->bucketsOf(detail::searchSlot<T>(), &detail::isType<T>);
  detail::TypeBucket* only = nullptr;
  size_t parts = 0;
  for (detail::TypeBucket* b : buckets)
    if (b->live()) {
      only = b;
      ++parts;
    }
  if (parts == 1) {
    detail::SceneIndex::order(*only);
    out.reserve(only->items.size());
    for (Component* c : only->items)
      if (!c->object_->destroying_) out.push_back(detail::castTo<T>(c));
    return out;
  }
  // Several concrete types: merged into depth-first order.
  std::vector<Component*> all;
  for (detail::TypeBucket* b : buckets)
    for (Component* c : b->items)
      if (c && !c->object_->destroying_) all.push_back(c);
  std::stable_sort(all.begin(), all.end(), detail::componentBefore);
  out.reserve(all.size());
  for (Component* c : all) out.push_back(detail::castTo<T>(c));
  return out;
}

template <class T>
T* Scene::extension() const {
  return static_cast<T*>(extension(&T::kExtensionKey));
}

namespace detail {
// The process's main loop (the runtime made last), or none; set by the runtime.
Loop* mainLoop();
void setMainLoop(Loop* loop);
}  // namespace detail

template <class T>
T* findObjectOfType(Loop& loop, bool includeInactive) {
  for (size_t i = 0, n = loop.sceneCount(); i < n; ++i)
    if (T* t = loop.sceneAt(i).findObjectOfType<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> findObjectsOfType(Loop& loop, bool includeInactive) {
  size_t n = loop.sceneCount();
  if (n == 1) return loop.sceneAt(0).findObjectsOfType<T>(includeInactive);
  std::vector<T*> out;
  for (size_t i = 0; i < n; ++i) {
    auto part = loop.sceneAt(i).findObjectsOfType<T>(includeInactive);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

template <class T>
T* findObjectOfType(bool includeInactive) {
  Loop* loop = detail::mainLoop();
  return loop ? findObjectOfType<T>(*loop, includeInactive) : nullptr;
}

template <class T>
std::vector<T*> findObjectsOfType(bool includeInactive) {
  Loop* loop = detail::mainLoop();
  return loop ? findObjectsOfType<T>(*loop, includeInactive) : std::vector<T*>{};
}

}  // namespace engine
