/*
 * Implements the object tree behind scenes: ownership, activity, transforms, components, copying,
 * searching and teardown. A scene owns its roots through unique pointers, while a parent owns its
 * children through raw ones, so moving an object means handing ownership from one list to another.
 * Joining or leaving a tree goes through updateActiveInHierarchy, which keeps the search index in
 * step and has the loop wake components or runs their onDisable. Transforms are marked dirty
 * downwards and recomputed upwards on demand. Destruction comes in two stages: handlers run while
 * the doomed trees are still whole, then the memory goes. The counters and the main loop pointer
 * at the top are shared by the whole process and have no locks.
 */
#include "engine/scene/scene.h"

#include <algorithm>
#include <unordered_map>

#include "engine/platform/checks.h"
#include "engine/platform/log.h"
#include "engine/scene/sequence.h"
#include "engine/scene/visitors.h"

namespace engine {
namespace {
// One counter serves all objects, so a version number is handed out once. An object whose stored
// version is unchanged has not been marked dirty since.
uint64_t g_transformVersion = 1;
// Holds the version of the latest change to a watched object. If an unwatched leaf moves,
// g_transformVersion goes from 7 to 8 and this stays put; if a watched descendant is marked along
// the way, this moves up too.
uint64_t g_watchedTransforms = 1;
// Grows on adding, enabling and activating, not on the opposite changes. A list kept between two
// equal values may therefore hold components that have since been disabled, and its reader has to
// check for that.
uint64_t g_componentsEpoch = 1;
uint64_t g_orderSeq = 0;  // the order in which objects joined their parent or the roots
// Not owned. Null until a runtime registers itself, and the functions below that take no loop have
// to cope with that.
Loop* g_mainLoop = nullptr;

// An object outside every scene belongs to no loop: it wakes when it joins one.
Loop* loopOf(const SceneObject* o) {
  return o && o->scene() ? o->scene()->loop() : nullptr;
}
}  // namespace

Loop* detail::mainLoop() {
  return g_mainLoop;
}
void detail::setMainLoop(Loop* loop) {
  g_mainLoop = loop;
}

uint64_t detail::componentsEpoch() {
  return g_componentsEpoch;
}
uint64_t detail::transformsEpoch() {
  return g_transformVersion;
}
uint64_t detail::watchedTransformsEpoch() {
  return g_watchedTransforms;
}

// ---------------------------------------------------------------------------------------------
// SceneObject

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

// Frees the whole subtree, since children_ holds owning raw pointers. It does not unlink the
// object from its parent, so whoever deletes a child must call removeChild first, or the parent
// keeps a dangling pointer and deletes it again.
SceneObject::~SceneObject() {
  detail::SceneIndex::leave(this);
  for (SceneObject* c : children_) delete c;
  children_.clear();
  components_.clear();
}

SceneObject* SceneObject::root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

bool SceneObject::isChildOf(const SceneObject* ancestor) const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

// Takes one name per round: for "arm/hand" it finds child "arm", then looks for "hand" among that
// child's children. An empty path gives this object. The first match at a level is final: if two
// children are called "arm" and just the second has a "hand", the result is null. Inactive objects
// are found as well.
SceneObject* SceneObject::find(std::string_view path) const {
  const SceneObject* cur = this;
  while (!path.empty() && cur) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const SceneObject* next = nullptr;
    for (SceneObject* c : cur->children_)
      if (c->name_ == part) {
        next = c;
        break;
      }
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<SceneObject*>(cur);
}

void SceneObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Must come before the sequences are ended below, so that the loop sees the new activity of this
  // object and its descendants.
  updateActiveInHierarchy(true);
  if (!active)
    if (Loop* rt = loopOf(this)) rt->endSequencesOfInactiveHosts();
}

// Recomputes the effective flag from the own flag and the parent's effective flag, then passes it
// down. A parentless object counts as active just when its scene exists and is not the template
// store, which is what keeps templates and detached trees asleep. Teardown passes wakeNew as
// false.
void SceneObject::updateActiveInHierarchy(bool wakeNew) {
  bool parentActive =
      parent_ ? parent_->activeInHierarchy_ : (scene_ != nullptr && !scene_->isTemplateStore());
  bool now = activeSelf_ && parentActive;
  // Children depend on this value alone, so if it has not changed the subtree needs no visit. With
  // the parent active and a child's own flag off, toggling the grandparent stops at that child.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  // The index is updated before the handlers run, so a search made inside one already sees this
  // object in its new state.
  if (!now)
    detail::SceneIndex::leave(this);
  else if (scene_)
    scene_->index_->enter(this);
  Loop* rt = loopOf(this);
  bool wake = wakeNew && rt && !rt->isLoadingScene();
  if (now) {
    ++g_componentsEpoch;
    if (wake)
      for (size_t i = 0; i < components_.size(); ++i) rt->wakeComponent(components_[i].get());
  } else {
    // Loops here go by index and read the size anew, because a handler may add components or
    // children and make the vector reallocate.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->enabledCalled_) {
        // Cleared before the handler runs, so that a handler which disables its own component or
        // object does not get a second onDisable.
        c->enabledCalled_ = false;
        if (rt) {
          rt->componentDisabled(c);
          rt->guarded(c, "onDisable", [c] { c->onDisable(); });
        }
      }
    }
  }
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->updateActiveInHierarchy(wakeNew);
}

// Moves the object with its subtree between owners: taken from the old parent or the scene's root
// list, given to the new one, then re-indexed. With keepWorld off the local values stay as they
// are, so the world pose follows the new parent.
void SceneObject::setParent(SceneObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  // A cycle would make upward walks such as root() run forever. isChildOf is true for the object
  // itself, so parenting to oneself is refused here too.
  ENGINE_FAIL_IF(
      parent && parent->isChildOf(this), ,
      "scene: cannot parent '" + name_ + "' under its own descendant '" + parent->name_ + "'");
  // Read before parent_ changes, because these getters go through the current parent.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  Scene* oldScene = scene_;
  forEachInTree([](SceneObject* x) { detail::SceneIndex::leave(x); });  // its order changes
  // Holds ownership between the two lists. A child was owned by a raw pointer, so it is wrapped
  // only after removeChild has taken it off the old parent's list.
  std::unique_ptr<SceneObject> owned;
  if (parent_) {
    parent_->removeChild(this);
    owned.reset(this);
  } else if (scene_) {
    owned = scene_->release(this);
  } else {
    owned.reset(this);  // detached object being attached
  }
  parent_ = parent;
  orderSeq_ = ++g_orderSeq;
  if (parent) {
    parent->children_.push_back(owned.release());
    if (parent->scene_ != oldScene) {
      Scene* ns = parent->scene_;
      forEachInTree([ns](SceneObject* x) { x->scene_ = ns; });
    }
  } else if (oldScene) {
    oldScene->adopt(std::move(owned));
  } else {
    owned.release();  // stays detached; the caller owns it
  }
  if (keepWorld) {
    setPosition(wp);
    setRotation(wr);
    if (parent) {
      // World scale is the componentwise product along the chain, so the local scale is the
      // quotient: world 6 under a parent of 2 gives 3. Under a parent scale of 0 no quotient
      // exists and the world value 6 is kept as the local one.
      Vec3 ps = parent->lossyScale();
      auto safe = [](float a, float b) { return b != 0 ? a / b : a; };
      localScale_ = {safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)};
    } else {
      localScale_ = ws;
    }
  }
  // Needed even without keepWorld: the parent is different now, and localScale_ was written
  // directly, past its setter.
  markTransformDirty();
  updateActiveInHierarchy(true);
  // updateActiveInHierarchy indexes just those objects whose state flips. Objects that were active
  // before and still are were taken out of the index above, and this pass puts them back.
  forEachInTree([](SceneObject* x) {
    if (x->activeInHierarchy_ && x->scene_) x->scene_->index_->enter(x);
  });
}

void SceneObject::setTag(std::string_view t) {
  if (tag_ == t) return;
  // The index files objects by tag, so while the object is indexed the change has to go through
  // it. Writing tag_ directly would leave the object in its old bucket.
  if (index_)
    index_->retag(this, t);
  else
    tag_ = t;
}

// Unlinks without deleting and leaves child->parent_ as it was. The caller becomes responsible for
// the child's memory.
void SceneObject::removeChild(SceneObject* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  ENGINE_ASSERT(it != children_.end(),
                "scene: '" + child->name() + "' is not among the children of '" + name_ + "'");
  if (it != children_.end()) children_.erase(it);
}

// Marks the whole subtree, since a descendant's world matrix contains this one's. Objects that are
// already dirty are marked again, because their version must still grow. With the counter at 10, a
// parent with two leaf children takes 11 and the leaves 12 and 13.
void SceneObject::markTransformDirty() {
  worldDirty_ = inverseDirty_ = true;
  transformVersion_ = ++g_transformVersion;
  if (watched_) g_watchedTransforms = g_transformVersion;
  for (SceneObject* c : children_) c->markTransformDirty();
}

void SceneObject::refreshWorld() const {
  if (!worldDirty_) return;
  // Applied to a point from right to left: scale, then rotation, then translation. The parent's
  // matrix is fetched through localToWorld, so dirty ancestors refresh first, up to the nearest
  // clean one.
  Mat4 local = glm::translate(Mat4(1.f), localPosition_) * glm::mat4_cast(localRotation_) *
               glm::scale(Mat4(1.f), localScale_);
  world_ = parent_ ? parent_->localToWorld() * local : local;
  worldDirty_ = false;
}

// The reference points at the cached matrix, which a later refresh overwrites. Copy it to keep an
// old pose.
const Mat4& SceneObject::localToWorld() const {
  refreshWorld();
  return world_;
}
Mat4 SceneObject::worldToLocal() const {
  // The inverse has its own dirty flag, so code that reads just the forward matrix does not pay
  // for an inversion. A scale of 0 on the object or an ancestor leaves no usable inverse.
  if (inverseDirty_) {
    inverseWorld_ = glm::inverse(localToWorld());
    inverseDirty_ = false;
  }
  return inverseWorld_;
}

void SceneObject::setLocalPosition(const Vec3& p) {
  localPosition_ = p;
  markTransformDirty();
}
void SceneObject::setLocalRotation(const Quat& q) {
  // Repeated products, as in rotate, drift away from unit length. Normalizing on each store keeps
  // the stored rotation usable as a rotation.
  localRotation_ = glm::normalize(q);
  markTransformDirty();
}
void SceneObject::setLocalScale(const Vec3& s) {
  localScale_ = s;
  markTransformDirty();
}

Vec3 SceneObject::position() const {
  if (!parent_) return localPosition_;
  return Vec3(localToWorld()[3]);
}
// Multiplies quaternions up the chain instead of reading the matrix, so scale cannot distort the
// result. It is not cached: the cost grows with depth.
Quat SceneObject::rotation() const {
  if (!parent_) return localRotation_;
  return glm::normalize(parent_->rotation() * localRotation_);
}
// A plain componentwise product: (2,1,1) over (3,1,1) gives (6,1,1). Skew from a rotated child
// under a nonuniformly scaled parent is not represented.
Vec3 SceneObject::lossyScale() const {
  if (!parent_) return localScale_;
  return parent_->lossyScale() * localScale_;
}
void SceneObject::setPosition(const Vec3& p) {
  if (!parent_) return setLocalPosition(p);
  // Brings the world point into the parent's space. Under an unrotated parent at (10,0,0) with
  // scale 2, world (14,0,0) becomes local (2,0,0).
  setLocalPosition(Vec3(parent_->worldToLocal() * Vec4(p, 1.f)));
}
void SceneObject::setRotation(const Quat& q) {
  if (!parent_) return setLocalRotation(q);
  // World rotation is parent times local, so local is the parent's inverse times world, in that
  // order.
  setLocalRotation(glm::inverse(parent_->rotation()) * q);
}
void SceneObject::setPositionAndRotation(const Vec3& p, const Quat& q) {
  setPosition(p);
  setRotation(q);
}
Vec3 SceneObject::forward() const {
  return rotation() * kForward;
}
Vec3 SceneObject::up() const {
  return rotation() * kUp;
}
Vec3 SceneObject::right() const {
  return rotation() * kRight;
}
Vec3 SceneObject::transformPoint(const Vec3& p) const {
  return Vec3(localToWorld() * Vec4(p, 1.f));
}
Vec3 SceneObject::inverseTransformPoint(const Vec3& p) const {
  return Vec3(worldToLocal() * Vec4(p, 1.f));
}
Vec3 SceneObject::transformDirection(const Vec3& d) const {
  return rotation() * d;
}
Vec3 SceneObject::inverseTransformDirection(const Vec3& d) const {
  return glm::inverse(rotation()) * d;
}
void SceneObject::lookAt(const Vec3& target, const Vec3& worldUp) {
  Vec3 dir = target - position();
  // With the target practically at the object's own position there is no direction to face, so the
  // rotation is left alone.
  if (glm::length(dir) < 1e-6f) return;
  setRotation(lookRotation(dir, worldUp));
}
// The side of the product picks the axes: multiplying on the right turns about the object's own
// axes, on the left about the world's. rotateEuler follows the same rule.
void SceneObject::rotate(const Vec3& axis, float degrees, Space space) {
  if (space == Space::Self)
    setLocalRotation(localRotation_ * angleAxis(degrees, axis));
  else
    setRotation(angleAxis(degrees, axis) * rotation());
}
void SceneObject::rotateEuler(const Vec3& degrees, Space space) {
  if (space == Space::Self)
    setLocalRotation(localRotation_ * quatFromEuler(degrees));
  else
    setRotation(quatFromEuler(degrees) * rotation());
}
void SceneObject::translate(const Vec3& delta, Space space) {
  // A Self delta is rotated but not scaled, so one unit forward is one world unit even for an
  // object scaled by 2.
  setPosition(position() + (space == Space::Self ? transformDirection(delta) : delta));
}

Component* SceneObject::addComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // The owner must be set before the index and the loop get the component, since both steps below
  // concern it as part of this object. On an inactive object, outside a loop or during a scene
  // load, nothing is woken here.
  raw->object_ = this;
  components_.push_back(std::move(c));
  ++g_componentsEpoch;
  if (index_) index_->enterComponent(raw);
  Loop* rt = loopOf(this);
  if (activeInHierarchy_ && rt && !rt->isLoadingScene()) rt->wakeComponent(raw);
  return raw;
}

// ---------------------------------------------------------------------------------------------
// Component

Component::Component(const Component& other) : Object(other), enabled_(other.enabled_) {}

Component::~Component() {
  // Index buckets hold plain pointers to components, so one that is going away has to take itself
  // out first.
  detail::SceneIndex::leaveComponent(this);
}

Scene* Component::scene() const {
  return object_ ? object_->scene() : nullptr;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && object_ && object_->activeInHierarchy() && !object_->isDestroying();
}

// The flag is stored in any case, but handlers wait for an active object in a scene with a loop.
// Enabling a component on an inactive object thus has no further effect until that object is
// activated.
void Component::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (e) ++g_componentsEpoch;
  Loop* rt = loopOf(object_);
  if (!object_ || !object_->activeInHierarchy() || !rt) return;
  if (e) {
    rt->wakeComponent(this);
  } else if (enabledCalled_) {
    // Cleared first, so that deactivating the object from inside onDisable does not call the
    // handler again.
    enabledCalled_ = false;
    rt->componentDisabled(this);
    rt->guarded(this, "onDisable", [this] { onDisable(); });
  }
}

// Delayed calls and sequences run on the frames of the component's own loop. A component outside
// every loop has no frames: a call is dropped, a sequence ends unrun.
void Component::invoke(std::string_view op, float delay) {
  if (Loop* rt = loopOf(object_)) rt->invoke(this, op, delay, 0, false);
}
void Component::invokeRepeating(std::string_view op, float delay, float interval) {
  if (Loop* rt = loopOf(object_)) rt->invoke(this, op, delay, interval, true);
}
void Component::cancelInvoke(std::string_view op) {
  if (Loop* rt = loopOf(object_)) rt->cancelInvoke(this, op);
}
void Component::cancelInvoke() {
  if (Loop* rt = loopOf(object_)) rt->cancelInvoke(this, {});
}
bool Component::isInvoking(std::string_view op) const {
  Loop* rt = loopOf(object_);
  return rt && rt->isInvoking(this, op);
}
void Component::startSequence(Sequence seq) {
  if (Loop* rt = loopOf(object_)) rt->startSequence(this, std::move(seq));
}
void Component::stopAllSequences() {
  if (Loop* rt = loopOf(object_)) rt->stopSequences(this);
}

// Finds the operation by running the component's own fields() with a visitor that keeps the first
// callable of the wanted name. Arrays and records are not entered, so an operation declared inside
// a record is not found.
bool Component::callOperation(std::string_view op, const OpArg& arg) {
  struct Finder final : FieldVisitorBase {
    std::string_view want;
    const OpArg* arg;
    bool found = false;
    std::function<void(const OpArg&)> call;
    void visitArray(const char*, ArrayAccess&) override {}
    void visitRecord(const char*, const std::function<void(FieldVisitor&)>&) override {}
    void visitOp(const char* name, const std::function<void(const OpArg&)>& c) override {
      if (!found && want == name) {
        found = true;
        call = c;
      }
    }
  } finder;
  finder.want = op;
  finder.arg = &arg;
  fields(finder);
  if (!finder.found) return false;
  // Called once fields() has returned, through a copy of the callable. It does not go through
  // guarded(), so an exception reaches the caller.
  finder.call(arg);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Scene

Scene::Scene(Loop* loop, std::string name, bool isTemplateStore)
    : loop_(loop), name_(std::move(name)), templateStore_(isTemplateStore) {}

// Objects go before the extensions, so onDisable and onDestroy handlers can still reach per-scene
// state such as a physics world.
Scene::~Scene() {
  destroyAll(true);
  extensions_.clear();
  valid_ = false;
}

// Makes a tree a root of this scene. scene_ is set throughout the tree before activity is
// computed, since activity depends on it, and the transform is marked before handlers can read it.
// roots_ and owned_ are appended together and keep the same order, which flushDestroyed relies on.
void Scene::adopt(std::unique_ptr<SceneObject> root) {
  SceneObject* raw = root.get();
  raw->parent_ = nullptr;
  raw->forEachInTree([this](SceneObject* x) { x->scene_ = this; });
  raw->orderSeq_ = ++g_orderSeq;
  roots_.push_back(raw);
  owned_.push_back(std::move(root));
  raw->markTransformDirty();
  raw->updateActiveInHierarchy(true);
}

// Gives up ownership of one root, or returns null if the object is not a root here. The tree's
// scene_ pointers and index entries are left for the caller to deal with.
std::unique_ptr<SceneObject> Scene::release(SceneObject* root) {
  auto it =
      std::find_if(owned_.begin(), owned_.end(), [root](const auto& p) { return p.get() == root; });
  if (it == owned_.end()) return nullptr;
  std::unique_ptr<SceneObject> out = std::move(*it);
  owned_.erase(it);
  auto listed = std::find(roots_.begin(), roots_.end(), root);
  ENGINE_ASSERT(listed != roots_.end(),
                "scene: root '" + root->name() + "' is owned by '" + name_ + "' but not listed");
  if (listed != roots_.end()) roots_.erase(listed);
  return out;
}

std::vector<std::unique_ptr<SceneObject>> Scene::releaseRoots(
    const std::vector<SceneObject*>& roots) {
  std::vector<std::unique_ptr<SceneObject>> out;
  if (roots.empty()) return out;
  // Marks first, then sweeps each list once, so the cost is the sum of the list lengths and not
  // their product. The result follows owned_, not the argument: with A, B, C, D owned, asking for
  // D and B returns B, D. A duplicate just sets the same flag twice.
  for (SceneObject* r : roots)
    if (!r->parent_ && r->scene_ == this) r->releasing_ = true;
  out.reserve(roots.size());
  std::erase_if(owned_, [&out](std::unique_ptr<SceneObject>& p) {
    if (!p->releasing_) return false;
    out.push_back(std::move(p));
    return true;
  });
  std::erase_if(roots_, [](SceneObject* r) { return r->releasing_; });
  for (auto& r : out) r->releasing_ = false;
  return out;
}

SceneObject* Scene::createObject(std::string name, SceneObject* parent) {
  // The constructor is private, so std::make_unique cannot reach it.
  auto obj = std::unique_ptr<SceneObject>(new SceneObject(std::move(name)));
  SceneObject* raw = obj.get();
  if (parent) {
    // A child joins its parent's scene, whichever scene this was called on.
    raw->scene_ = parent->scene_;
    raw->parent_ = parent;
    raw->orderSeq_ = ++g_orderSeq;
    parent->children_.push_back(obj.release());
    raw->markTransformDirty();
    raw->updateActiveInHierarchy(true);
  } else {
    adopt(std::move(obj));
  }
  return raw;
}

std::unique_ptr<SceneObject> Scene::makeDetached(std::string name) {
  return std::unique_ptr<SceneObject>(new SceneObject(std::move(name)));
}

// Works in two passes: build the whole copy while noting which new handle stands for which old
// one, then rewrite the references in the copied components. Remapping during the build would miss
// references to parts not copied yet. The result has no scene, so no handler runs.
std::unique_ptr<SceneObject> Scene::cloneDetached(const SceneObject& source) {
  std::unordered_map<uint64_t, Handle> map;
  std::vector<Component*> made;
  auto build = [&](auto& self, const SceneObject& s) -> SceneObject* {
    SceneObject* c = new SceneObject(s.name_);
    map[RemapVisitor::key(s.handle())] = c->handle();
    c->tag_ = s.tag_;
    c->activeSelf_ = s.activeSelf_;
    c->localPosition_ = s.localPosition_;
    c->localRotation_ = s.localRotation_;
    c->localScale_ = s.localScale_;
    for (const auto& comp : s.components_) {
      // The base copy constructor takes over just the enabled flag from Component's own state.
      // Woken and started flags begin as false, so the copy goes through its own lifecycle.
      std::unique_ptr<Component> cc = comp->cloneComponent();
      map[RemapVisitor::key(comp->handle())] = cc->handle();
      cc->object_ = c;
      made.push_back(cc.get());
      c->components_.push_back(std::move(cc));
    }
    for (const SceneObject* ch : s.children_) {
      SceneObject* cc = self(self, *ch);
      cc->parent_ = c;
      // Numbered as they are linked, so copied siblings keep the order of the source.
      cc->orderSeq_ = ++g_orderSeq;
      c->children_.push_back(cc);
    }
    return c;
  };
  std::unique_ptr<SceneObject> root(build(build, source));
  RemapVisitor remap(map);
  for (Component* c : made) c->fields(remap);
  return root;
}

// Takes ownership of a detached tree. With a parent from this scene it becomes that parent's last
// child; otherwise it becomes a root here.
SceneObject* Scene::attach(std::unique_ptr<SceneObject> root, SceneObject* parent) {
  SceneObject* raw = root.get();
  ENGINE_ASSERT(raw && !raw->scene_ && !raw->parent_,
                "scene: attaching '" + (raw ? raw->name() : std::string("null")) + "' to '" +
                    name_ + "', but it is not a detached root");
  if (parent && parent->scene_ == this) {
    raw->forEachInTree([this](SceneObject* x) { x->scene_ = this; });
    raw->parent_ = parent;
    raw->orderSeq_ = ++g_orderSeq;
    parent->children_.push_back(root.release());
    raw->markTransformDirty();
    raw->updateActiveInHierarchy(true);
  } else {
    adopt(std::move(root));
  }
  return raw;
}

void Scene::attachAll(std::vector<std::unique_ptr<SceneObject>> roots) {
  // The loop takes over a whole batch so that waking can wait until all roots are in place.
  // Without a loop nothing wakes, and attaching one by one gives the same result.
  if (loop_) return loop_->attachLoaded(*this, std::move(roots));
  for (auto& r : roots) attach(std::move(r));
}

SceneObject* Scene::instantiate(const SceneObject& source, SceneObject* parent) {
  return instantiate(source, source.position(), source.rotation(), parent);
}

SceneObject* Scene::instantiate(const SceneObject& source, const Vec3& position,
                                const Quat& rotation, SceneObject* parent) {
  std::unique_ptr<SceneObject> root = cloneDetached(source);
  SceneObject* raw = root.get();
  if (parent && parent->scene_ == this) {
    // Place before attaching, so wake and start see the final pose.
    raw->parent_ = parent;
    // parent_ is borrowed so that the setters convert the world pose into the parent's space:
    // position (7,0,0) under an unrotated, unscaled parent at (5,0,0) gives local (2,0,0). It is
    // reset below because attach insists on a detached root.
    raw->setPosition(position);
    raw->setRotation(rotation);
    raw->parent_ = nullptr;
    Vec3 lp = raw->localPosition_;
    Quat lr = raw->localRotation_;
    attach(std::move(root), parent);
    raw->localPosition_ = lp;
    raw->localRotation_ = lr;
    raw->markTransformDirty();
  } else {
    // For a root, local and world pose are the same, so the values go straight in.
    raw->localPosition_ = position;
    raw->localRotation_ = glm::normalize(rotation);
    attach(std::move(root));
  }
  return raw;
}

void Scene::destroy(SceneObject* object, float delaySeconds) {
  if (object) loop_->markDestroy(object, delaySeconds);
}
void Scene::destroy(Component* component) {
  if (component) loop_->markDestroy(component);
}

void Scene::moveObjectTo(SceneObject* object, Scene& other) {
  if (!object || object->scene_ != this || &other == this) return;
  // Only roots can change scene. Turning a child into a root may change its activity and so run
  // handlers; the steps after this carry the active flags over as they are.
  if (object->parent_) object->setParent(nullptr, true);
  std::unique_ptr<SceneObject> owned = release(object);
  if (!owned) return;
  object->forEachInTree([](SceneObject* x) { detail::SceneIndex::leave(x); });
  object->orderSeq_ = ++g_orderSeq;
  other.roots_.push_back(object);
  object->forEachInTree([&other](SceneObject* x) { x->scene_ = &other; });
  other.owned_.push_back(std::move(owned));
  // The flags did not flip, so updateActiveInHierarchy would not index anything. The active
  // objects are entered into the other scene's index by hand.
  object->forEachInTree([&other](SceneObject* x) {
    if (x->activeInHierarchy_) other.index_->enter(x);
  });
  loop_->objectMovedScene(*object, *this, other);
}

SceneObject* Scene::findWithTag(std::string_view tag) const {
  detail::TagBucket* b = index_->tagBucket(tag);
  if (!b || !b->live()) return nullptr;
  // The first usable item is the answer, so the bucket has to be in order before the walk. Objects
  // awaiting destruction remain in it until they are flushed, hence the test below.
  detail::SceneIndex::order(*b);
  for (SceneObject* o : b->items)
    if (!o->destroying_) return o;
  return nullptr;
}

std::vector<SceneObject*> Scene::findAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  detail::TagBucket* b = index_->tagBucket(tag);
  if (!b || !b->live()) return out;
  detail::SceneIndex::order(*b);
  out.reserve(b->items.size());
  for (SceneObject* o : b->items)
    if (!o->destroying_) out.push_back(o);
  return out;
}

// Names are not indexed: this walks the active objects of the scene until one matches, so its cost
// grows with the scene.
SceneObject* Scene::findByName(std::string_view name) const {
  return findFirst([name](SceneObject* o) { return o->name_ == name; });
}

// Keys are compared by address. Setting a key again frees the extension stored under it before.
void Scene::setExtension(const void* key, std::unique_ptr<Extension> ext) {
  for (auto& [k, e] : extensions_)
    if (k == key) {
      e = std::move(ext);
      return;
    }
  extensions_.emplace_back(key, std::move(ext));
}

Scene::Extension* Scene::extension(const void* key) const {
  for (const auto& [k, e] : extensions_)
    if (k == key) return e.get();
  return nullptr;
}

namespace {
// Runs onDestroy over a whole tree, parents before children, before anything in it is freed, so a
// handler can still reach its siblings and children. Components that never woke get the call too;
// without a loop none do.
void endComponents(Loop* rt, SceneObject* root) {
  root->forEachInTree([rt](SceneObject* o) {
    for (const auto& cp : o->components()) {
      Component* c = cp.get();
      if (rt) rt->guarded(c, "onDestroy", [c] { c->onDestroy(); });
    }
  });
}
}  // namespace

void Scene::destroyAll(bool keepAliveToo) {
  // The list is taken up front, because handlers run below may add or remove roots.
  std::vector<SceneObject*> doomed;
  for (SceneObject* r : roots_)
    if (keepAliveToo || !r->keepAlive_) doomed.push_back(r);
  for (SceneObject* r : doomed) {
    r->forEachInTree([](SceneObject* o) { o->destroying_ = true; });
    r->activeSelf_ = false;
    r->updateActiveInHierarchy(false);  // onDisable
    endComponents(loop_, r);
  }
  // One pass over the lists, not a search per root: a large scene ends in linear time.
  for (auto& r : releaseRoots(doomed)) r.reset();
}

void Scene::removeTemplate(SceneObject* root) {
  ENGINE_ASSERT(templateStore_, "scene: removeTemplate on '" + name_ + "', not a template store");
  if (!templateStore_ || !root || root->parent_) return;
  root->forEachInTree([](SceneObject* o) { o->destroying_ = true; });
  release(root).reset();
}

void Scene::flushDestroyed() {
  // Top-most objects marked for destruction, in creation order.
  std::vector<SceneObject*> doomed;
  auto walk = [&](auto& self, SceneObject* o) -> void {
    if (o->destroying_) {
      doomed.push_back(o);
      // Stops at the marked object: its descendants are freed along with it, and listing them as
      // well would free them twice.
      return;
    }
    for (SceneObject* c : o->children_) self(self, c);
  };
  for (SceneObject* r : roots_) walk(walk, r);
  // Handlers of all doomed objects run before the first one is freed, so one of them may still
  // refer to another.
  for (SceneObject* o : doomed) {
    o->activeSelf_ = false;
    o->updateActiveInHierarchy(false);
    endComponents(loop_, o);
  }
  std::vector<SceneObject*> roots;
  // parent_ is read after the handlers have run, as they may have re-parented something.
  for (SceneObject* o : doomed)
    if (!o->parent_) roots.push_back(o);
  // Released in the roots' order, which is the order they were found in.
  std::vector<std::unique_ptr<SceneObject>> released = releaseRoots(roots);
  size_t next = 0;
  // Walks both lists in step. For doomed root R1, child C and root R2, released holds R1 and R2:
  // R1 matches slot 0, C is unlinked and deleted, and R2 matches slot 1.
  for (SceneObject* o : doomed) {
    if (o->parent_) {
      o->parent_->removeChild(o);
      delete o;
    } else if (next < released.size() && released[next].get() == o) {
      released[next++].reset();
    }
  }
}

void Loop::markDestroying(SceneObject& root) {
  root.forEachInTree([](SceneObject* x) {
    x->destroying_ = true;
    for (auto& c : x->components_) c->destroying_ = true;
  });
}

void Loop::flushDestroyed(Scene& scene) {
  scene.flushDestroyed();
}

// ---------------------------------------------------------------------------------------------
// Free functions over a loop's scenes.

SceneObject* findWithTag(Loop& loop, std::string_view tag) {
  for (size_t i = 0, n = loop.sceneCount(); i < n; ++i)
    if (SceneObject* o = loop.sceneAt(i).findWithTag(tag)) return o;
  return nullptr;
}

std::vector<SceneObject*> findAllWithTag(Loop& loop, std::string_view tag) {
  size_t n = loop.sceneCount();
  // With several scenes the parts are joined scene by scene, so depth-first order holds within a
  // scene and not across them.
  if (n == 1) return loop.sceneAt(0).findAllWithTag(tag);
  std::vector<SceneObject*> out;
  for (size_t i = 0; i < n; ++i) {
    auto part = loop.sceneAt(i).findAllWithTag(tag);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

SceneObject* findWithTag(std::string_view tag) {
  return g_mainLoop ? findWithTag(*g_mainLoop, tag) : nullptr;
}

std::vector<SceneObject*> findAllWithTag(std::string_view tag) {
  return g_mainLoop ? findAllWithTag(*g_mainLoop, tag) : std::vector<SceneObject*>{};
}

std::vector<Scene*> loadedScenes() {
  std::vector<Scene*> out;
  if (!g_mainLoop) return out;
  for (size_t i = 0, n = g_mainLoop->sceneCount(); i < n; ++i)
    out.push_back(&g_mainLoop->sceneAt(i));
  return out;
}

// Needs a registered main loop; hasTemplateStore tells whether there is one.
Scene& currentTemplateStore() {
  ENGINE_ASSERT(g_mainLoop, std::string("scene: templates asked for with no runtime"));
  return g_mainLoop->templateStore();
}
bool hasTemplateStore() {
  return g_mainLoop != nullptr;
}

namespace {
// Picks the scene in steps: the parent's, else the source's; a template store is swapped for its
// loop's active scene; if that leaves nothing usable, the fallback loop's active scene is taken. A
// detached source without a parent therefore lands in the fallback. With no scene at all the
// result is null.
SceneObject* copyInto(Loop* fallback, const SceneObject& source, const Vec3& position,
                      const Quat& rotation, SceneObject* parent) {
  Scene* target = parent ? parent->scene() : source.scene();
  // A template's copy goes to the active scene of the template store's own loop.
  if (target && target->isTemplateStore() && target->loop())
    target = &target->loop()->activeScene();
  if (!target || target->isTemplateStore()) target = fallback ? &fallback->activeScene() : nullptr;
  ENGINE_FAIL_IF(!target, nullptr,
                 "scene: copy of '" + source.name() + "' with no scene to copy into");
  return target->instantiate(source, position, rotation, parent);
}
}  // namespace

SceneObject* instantiate(const SceneObject& source, const Vec3& position, const Quat& rotation,
                         SceneObject* parent) {
  return copyInto(g_mainLoop, source, position, rotation, parent);
}

SceneObject* instantiate(const TemplateRef& t, const Vec3& position, const Quat& rotation,
                         SceneObject* parent) {
  SceneObject* src = t.get();
  ENGINE_FAIL_IF(!src, nullptr, "scene: copy of a missing template '" + t.name + "'");
  return instantiate(*src, position, rotation, parent);
}

SceneObject* instantiate(Loop& loop, const SceneObject& source, const Vec3& position,
                         const Quat& rotation, SceneObject* parent) {
  return copyInto(&loop, source, position, rotation, parent);
}

SceneObject* instantiate(Loop& loop, const TemplateRef& t, const Vec3& position,
                         const Quat& rotation, SceneObject* parent) {
  SceneObject* src = t.get();
  ENGINE_FAIL_IF(!src, nullptr, "scene: copy of a missing template '" + t.name + "'");
  return instantiate(loop, *src, position, rotation, parent);
}

void destroy(SceneObject* object, float delaySeconds) {
  // A detached object belongs to no scene, so this leaves it alone and its holder remains
  // responsible for freeing it.
  if (object && object->scene()) object->scene()->destroy(object, delaySeconds);
}
void destroy(Component* component) {
  if (component && component->scene()) component->scene()->destroy(component);
}

}  // namespace engine
