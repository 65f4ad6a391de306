/*
 * Runs the life of components and scenes frame by frame: step() advances the clocks, runs fixed
 * steps, starts and ticks, then sequences and delayed calls, and ends with finishFrame(). While
 * frameLocked_ is set, scene loads, unloads and creations, like destroys, are only recorded, and
 * finishFrame() applies them once no handler is walking the lists. Waking a component puts it in
 * live_, from which the ticking_ lists are rebuilt when stale. Component handlers run through
 * guarded, so an exception in one is logged and the frame goes on.
 */
#include "engine/runtime/runtime.h"

#include <algorithm>
#include <cmath>

#include "engine/content/loader.h"
#include "engine/platform/checks.h"
#include "engine/platform/log.h"

namespace engine {
namespace {
// Slack for comparing times built up by addition: ten additions of 0.1 give 0.9999999999999999,
// which still has to count as 1.
constexpr double kEps = 1e-9;
// Live runtimes in the order they were made: the main one is the last. A list, not a chain of
// "previous" pointers, so runtimes may end in any order without leaving a dangling main one.
std::vector<Runtime*>& aliveRuntimes() {
  static std::vector<Runtime*> alive;
  return alive;
}
}  // namespace

Runtime::Runtime() {
  aliveRuntimes().push_back(this);
  detail::setMainLoop(this);
  // This first scene stays at the front of scenes_ and cannot be unloaded. The template scene is
  // held apart, so scenes() does not list it.
  scenes_.push_back(std::make_unique<Scene>(this, "main"));
  templates_ = std::make_unique<Scene>(this, "templates", true);
}

Runtime::~Runtime() {
  // Suspended sequences go first, while the objects their local variables may refer to still
  // exist. The systems are cleared only after the scenes, whose teardown may still need them.
  for (Running& r : running_)
    if (r.h) r.h.destroy();
  running_.clear();
  calls_.clear();
  invocations_.clear();
  loading_ = true;  // teardown: no wakes
  for (auto& s : createdScenes_) scenes_.push_back(std::move(s));
  createdScenes_.clear();
  for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) (*it)->destroyAll(true);
  scenes_.clear();
  templates_.reset();
  systems_.clear();
  slots_.clear();
  // With runtimes A, B and C alive, ending B leaves C the main one; ending C then hands the role
  // to A.
  std::erase(aliveRuntimes(), this);
  detail::setMainLoop(aliveRuntimes().empty() ? nullptr : aliveRuntimes().back());
}

Runtime& Runtime::current() {
  Runtime* rt = currentOrNull();
  ENGINE_ASSERT(rt, std::string("runtime: the main runtime asked for with none alive"));
  return *rt;
}
Runtime* Runtime::currentOrNull() {
  // The cast holds only while every loop passed to setMainLoop is a Runtime.
  return static_cast<Runtime*>(detail::mainLoop());
}

// Returns a copy of the pointers, so a caller can walk it while handlers change the scene list.
// Scenes created during the current frame are missing until the frame ends.
std::vector<Scene*> Runtime::scenes() const {
  std::vector<Scene*> out;
  out.reserve(scenes_.size());
  for (const auto& s : scenes_) out.push_back(s.get());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Scenes

void Runtime::setSceneList(std::vector<std::string> files) {
  sceneList_ = std::move(files);
}

bool Runtime::checkSceneIndex(int index) const {
  if (index >= 0 && index < int(sceneList_.size())) return true;
  log::error("runtime: no scene at index " + std::to_string(index) + " (the scene list has " +
             std::to_string(sceneList_.size()) + ")");
  return false;
}

bool Runtime::loadSceneNow(int index) {
  if (!checkSceneIndex(index)) return false;
  // Inside a frame, true means only that the index was accepted; the file is read at the frame's
  // end, and a later request replaces this one.
  if (frameLocked_) {
    pendingLoad_ = index;
    return true;
  }
  return loadSceneAt(index);
}

bool Runtime::readScene(int index, std::vector<std::unique_ptr<SceneObject>>& roots) {
  if (!checkSceneIndex(index)) return false;
  return SceneLoader::read(sceneList_[size_t(index)], roots);
}

// The second half of a load whose file was read beforehand. The old objects go and the new ones
// come even if ok is false; ok is merely handed back. The scene index is set before the wakes so
// that a wake handler already sees the new one.
bool Runtime::loadReadScene(int index, std::vector<std::unique_ptr<SceneObject>> roots, bool ok) {
  if (!checkSceneIndex(index)) return false;
  Scene& scene = activeScene();
  loading_ = true;
  scene.destroyAll(false);
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->sceneUnloaded(scene);
  for (auto& r : roots) scene.attach(std::move(r));
  loading_ = false;
  activeSceneIndex_ = index;
  wakeAll(scene);
  return ok;
}

bool Runtime::loadSceneAt(int index) {
  if (!checkSceneIndex(index)) return false;
  std::vector<std::unique_ptr<SceneObject>> roots;
  bool ok = SceneLoader::read(sceneList_[size_t(index)], roots);
  return loadReadScene(index, std::move(roots), ok);
}

void Runtime::loadScene(int index) {
  // The index is checked only when the request is applied. The last request in a frame wins, and a
  // negative one cancels a waiting load.
  pendingLoad_ = index;
}

bool Runtime::loadSceneList(const std::string& file) {
  std::vector<std::string> list;
  if (!SceneLoader::readSceneList(file, list)) return false;
  setSceneList(std::move(list));
  return true;
}

void Runtime::attachLoaded(Scene& scene, std::vector<std::unique_ptr<SceneObject>> roots) {
  // The old value is restored, so a call nested in a larger load leaves the waking to the
  // outermost one. Objects in the template store are not woken.
  bool was = loading_;
  loading_ = true;  // no wake until the whole file is in place
  for (auto& r : roots) scene.attach(std::move(r));
  loading_ = was;
  if (!was && !scene.isTemplateStore()) wakeAll(scene);
}

Scene& Runtime::createScene(std::string name) {
  auto scene = std::make_unique<Scene>(this, std::move(name));
  Scene& out = *scene;
  // A scene made inside a frame waits in its own list, since the frame's loops may be walking
  // scenes_. The reference returned stays good, because only the owning pointer moves later.
  if (frameLocked_)
    createdScenes_.push_back(std::move(scene));
  else
    scenes_.push_back(std::move(scene));
  return out;
}

void Runtime::unloadScene(Scene& scene) {
  if (&scene == scenes_.front().get()) return;
  if (!frameLocked_) return freeScene(scene);
  if (std::find(unloadRequests_.begin(), unloadRequests_.end(), &scene) != unloadRequests_.end())
    return;
  unloadRequests_.push_back(&scene);
  // Inert for the rest of the frame: no more handlers, no search finds it.
  for (SceneObject* root : scene.roots()) markDestroying(*root);
}

void Runtime::freeScene(Scene& scene) {
  auto matches = [&scene](const std::unique_ptr<Scene>& s) { return s.get() == &scene; };
  auto listed = std::find_if(scenes_.begin(), scenes_.end(), matches);
  auto created = std::find_if(createdScenes_.begin(), createdScenes_.end(), matches);
  if (listed == scenes_.end() && created == createdScenes_.end()) return;  // already gone
  // An onDestroy below may unload this scene again: once is enough.
  if (std::find(freeing_.begin(), freeing_.end(), &scene) != freeing_.end()) return;
  freeing_.push_back(&scene);
  scene.destroyAll(true);
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->sceneUnloaded(scene);
  std::erase(freeing_, &scene);
  // A request for it made meanwhile must not outlive it (its address may be reused).
  std::erase(unloadRequests_, &scene);
  // Handlers above may have changed either list: look again before erasing.
  listed = std::find_if(scenes_.begin(), scenes_.end(), matches);
  if (listed != scenes_.end()) {
    scenes_.erase(listed);
    return;
  }
  created = std::find_if(createdScenes_.begin(), createdScenes_.end(), matches);
  if (created != createdScenes_.end()) createdScenes_.erase(created);
}

void Runtime::applySceneRequests() {
  // Requests made by the handlers that run here (onDestroy, wake) wait for the next frame's end.
  std::vector<Scene*> unloads;
  unloads.swap(unloadRequests_);
  for (Scene* s : unloads) freeScene(*s);
  if (pendingLoad_ >= 0) {
    int index = pendingLoad_;
    // Cleared before loading, so a load requested by a wake handler survives until the next frame.
    pendingLoad_ = -1;
    loadSceneAt(index);
  }
  // Done last, so scenes created by the handlers above join the list in the same pass.
  for (auto& s : createdScenes_) scenes_.push_back(std::move(s));
  createdScenes_.clear();
}

void Runtime::objectMovedScene(SceneObject& root, Scene& from, Scene& to) {
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->objectMoved(root, from, to);
}

void Runtime::wakeAll(Scene& scene) {
  // Collected first because a wake may add objects to the scene being walked. The component loop
  // reads the size again each time, so components added to an object during its wake are woken
  // too.
  std::vector<SceneObject*> objects;
  scene.forEachObject([&](SceneObject* o) { objects.push_back(o); });
  for (SceneObject* o : objects) {
    if (!o->activeInHierarchy()) continue;
    for (size_t i = 0; i < o->components().size(); ++i) wakeComponent(o->components()[i].get());
  }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void Runtime::wakeComponent(Component* c) {
  SceneObject* o = c->object_;
  if (!o || !o->activeInHierarchy() || o->isDestroying()) return;
  // The flag is set before the call, so wake runs once in a component's life even if it throws or
  // leads back here.
  if (!c->woke_) {
    c->woke_ = true;
    guarded(c, "wake", [c] { c->wake(); });
  }
  // Checked again because wake may have disabled the component or its object. Entering live_
  // before onEnable lets a disable from within that handler find the slot and undo it.
  if (c->enabled_ && !c->enabledCalled_ && o->activeInHierarchy()) {
    c->enabledCalled_ = true;
    if (c->liveSlot_ < 0) {
      c->liveSlot_ = int32_t(live_.size());
      c->ticks_ = c->tickHandlers();
      live_.push_back(c);
      tickingStale_ = true;
    }
    guarded(c, "onEnable", [c] { c->onEnable(); });
    if (!c->started_ && !c->startQueued_) queueStart(c);
  }
}

void Runtime::componentDisabled(Component* c) {
  // Leaves a hole instead of erasing, so the slot numbers of the other components stay right;
  // finishFrame() closes the holes. A running tick pass may still hold the pointer and skips it by
  // its flags.
  if (c->liveSlot_ >= 0 && size_t(c->liveSlot_) < live_.size() && live_[size_t(c->liveSlot_)] == c)
    live_[size_t(c->liveSlot_)] = nullptr;
  c->liveSlot_ = -1;
  liveHoles_ = true;
  tickingStale_ = true;
}

void Runtime::queueStart(Component* c) {
  c->startQueued_ = true;
  // Held as a Ref, which reads as null if the component is gone before its turn.
  startQueue_.push_back(Ref<Component>(c));
}

void Runtime::runStarts() {
  // Starts may make more components; those start in the same pass.
  for (size_t i = 0; i < startQueue_.size(); ++i) {
    Component* c = startQueue_[i].get();
    if (!c) continue;
    if (!c->isActiveAndEnabled()) {
      c->startQueued_ = false;  // queued again when enabled
      continue;
    }
    c->startQueued_ = false;
    if (c->started_) continue;
    // Set before the call, so a start that throws is not tried again.
    c->started_ = true;
    guarded(c, "start", [c] { c->start(); });
  }
  startQueue_.clear();
}

void Runtime::logHandlerError(Component* c, const char* handler, const char* what) {
  std::string where = c && c->object_ ? c->object_->name() : std::string("?");
  log::error(std::string("runtime: ") + (c ? c->typeName() : "?") + " on '" + where +
             "': " + handler + ": " + what);
}

// ---------------------------------------------------------------------------------------------
// The frame

void Runtime::step(float realSeconds) {
  ENGINE_ASSERT(!frameLocked_, "runtime: step() called from inside frame " +
                                   std::to_string(frame_) + " (a handler may not run a frame)");
  // Negative time counts as zero. The time scale affects game time only; real time advances by the
  // full amount.
  if (realSeconds < 0) realSeconds = 0;
  ++frame_;
  realDelta_ = realSeconds;
  realTime_ += realSeconds;
  double gameDelta = double(realSeconds) * timeScale_;

  frameLocked_ = true;
  struct Unlock {  // also when a subsystem throws out of the frame
    bool& locked;
    ~Unlock() { locked = false; }
  } unlock{frameLocked_};
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->beginFrame();

  // 2. Fixed steps.
  accumulator_ += gameDelta;
  int steps = 0;
  double stepStart = time_;
  // Runs as many fixed steps as the saved-up time covers and carries the rest over: 2.5 steps'
  // worth runs two and keeps half a step.
  while (accumulator_ + kEps >= kFixedDeltaTime && steps < maxSteps_) {
    accumulator_ -= kFixedDeltaTime;
    ++steps;
    runStarts();
    inPhysics_ = true;
    deltaTime_ = kFixedDeltaTime;
    time_ = stepStart + steps * double(kFixedDeltaTime);
    tickAll(true);
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->physicsStep(kFixedDeltaTime);
    inPhysics_ = false;
  }
  // Without this, one slow frame would make the following ones run at the cap to catch up. With a
  // cap of 3 and 5.5 steps owed, three run and 2.5 are dropped; with 3.5 owed, the half is kept.
  if (steps == maxSteps_ && accumulator_ > kFixedDeltaTime) accumulator_ = 0;  // drop the backlog
  time_ = stepStart + gameDelta;
  deltaTime_ = gameDelta;

  // 3. Pointer events over objects.
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->pointerPhase();

  // 4. Starts, then ticks.
  runStarts();
  tickAll(false);

  // 5. Sequences, delayed calls, tweens.
  runDue();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->lateStep();

  // 6. Removal, scene load, drawing.
  finishFrame();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i].second->endFrame();
}

// Ticks follow the order of live_, which is the order of enabling; a component disabled and
// enabled again moves to the end.
void Runtime::rebuildTicking() {
  for (int k = 0; k < 2; ++k) {
    // Only the components whose class has this handler: colliders and bodies have none.
    const uint8_t handler = k ? Component::kPhysicsTicks : Component::kTicks;
    std::vector<Component*>& list = ticking_[k];
    list.clear();
    for (Component* c : live_)
      if (c && (c->ticks_ & handler)) list.push_back(c);
  }
  tickingStale_ = false;
}

void Runtime::tickAll(bool physics) {
  ENGINE_ASSERT(!walkingTicks_, std::string("runtime: the ") + (physics ? "physics-" : "") +
                                    "tick loop began while another was walking");
  if (tickingStale_) rebuildTicking();
  walkingTicks_ = true;
  struct Done {  // cleared however the loop ends
    bool& walking;
    ~Done() { walking = false; }
  } done{walkingTicks_};
  // Changes made by the handlers mark the list stale for the next pass; this one keeps walking
  // the list as it began (the size read once).
  if (physics)
    tickPass<true>(ticking_[1]);
  else
    tickPass<false>(ticking_[0]);
}

template <bool Physics>
void Runtime::tickPass(const std::vector<Component*>& list) {
  // The raw pointers are good for the whole pass: the list is rebuilt only in tickAll, and
  // destroyed components are freed no earlier than finishFrame().
  Component* const* items = list.data();
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = items[i];
    // Skips components that were disabled or doomed since the list was built, and those whose
    // start has not run yet.
    if (!c->enabledCalled_ || !c->started_ || c->destroying_) [[unlikely]]
      continue;
    if constexpr (Physics)
      guarded(c, "physicsTick", [c] { c->physicsTick(); });
    else
      guarded(c, "tick", [c] { c->tick(); });
  }
}

void Runtime::simulate(float seconds, float frameSeconds) {
  if (frameSeconds <= 0) return;
  // Rounded, because truncation could lose a frame: 1 second at 0.1f per frame divides to just
  // under 10, as 0.1f is slightly more than 0.1.
  int frames = int(std::lround(double(seconds) / frameSeconds));
  for (int i = 0; i < frames && !quit_; ++i) step(frameSeconds);
}

// ---------------------------------------------------------------------------------------------
// Delayed calls and sequences

DelayedCallId Runtime::callLater(float delay, std::function<void()> fn, Clock clock, Handle link) {
  uint64_t id = nextId_++;
  double now = clock == Clock::Game ? time_ : realTime_;
  // A handle with index 0 means no link. A linked call is dropped if its object no longer exists
  // when the call comes due.
  calls_.push_back({id, now + std::max(0.f, delay), clock, link, link.index != 0, std::move(fn)});
  return {id};
}

void Runtime::cancel(DelayedCallId id) {
  for (Call& c : calls_)
    if (c.id == id.value) c.fn = nullptr;
}

void Runtime::cancelLinked(Handle link) {
  for (Call& c : calls_)
    if (c.linked && c.link == link) c.fn = nullptr;
}

void Runtime::invoke(Component* c, std::string_view op, float delay, float interval, bool repeat) {
  // A negative delay or interval counts as zero, and a repeating call with interval zero runs once
  // per frame. The -1 means it has not run in any frame yet.
  invocations_.push_back({Ref<Component>(c), std::string(op), time_ + std::max(0.f, delay),
                          std::max(0.f, interval), repeat, -1, nextId_++});
}

void Runtime::cancelInvoke(Component* c, std::string_view op) {
  // An empty op matches all of the component's calls. Entries are only blanked here, because an
  // operation may cancel while runDue() is walking them.
  for (Invocation& inv : invocations_)
    if (inv.target.get() == c && (op.empty() || inv.op == op)) inv.target.reset();
}

bool Runtime::isInvoking(const Component* c, std::string_view op) const {
  for (const Invocation& inv : invocations_)
    if (inv.target.get() == c && (op.empty() || inv.op == op)) return true;
  return false;
}

// Runs the sequence up to its first wait before returning, so that part happens inside the caller.
// It is kept only if it is still waiting afterwards; with an inactive host it is destroyed without
// running.
void Runtime::startSequence(Component* host, Sequence seq) {
  if (!seq.valid()) return;
  Running r;
  r.h = seq.release();
  r.host = Ref<Component>(host);
  r.id = nextId_++;
  if (!host || !host->object_ || !host->object_->activeInHierarchy()) {
    r.h.destroy();
    return;
  }
  if (advance(r)) running_.push_back(r);
}

void Runtime::stopSequences(const Component* host) {
  for (Running& r : running_)
    if (r.host.get() == host) r.kill = true;
}

void Runtime::endSequencesOfInactiveHosts() {
  for (Running& r : running_) {
    Component* h = r.host.get();
    if (!h || !h->object_ || !h->object_->activeInHierarchy()) r.kill = true;
  }
}

// Resumes the sequence until its next wait or its end. True means r holds the new wait; false
// means it finished or threw, and its handle has been destroyed and cleared.
bool Runtime::advance(Running& r) {
  r.h.resume();
  auto& p = r.h.promise();
  if (p.error) {
    try {
      std::rethrow_exception(p.error);
    } catch (const std::exception& e) {
      logHandlerError(r.host.get(), "timed sequence", e.what());
    } catch (...) {
      logHandlerError(r.host.get(), "timed sequence", "unknown exception");
    }
    r.h.destroy();
    r.h = {};
    return false;
  }
  if (r.h.done()) {
    r.h.destroy();
    r.h = {};
    return false;
  }
  r.kind = p.wait.kind;
  r.frameStarted = frame_;
  switch (r.kind) {
    case WaitKind::GameSeconds:
      // Counted from the current time, not the previous due time: a 1 second wait noticed at 1.01
      // makes the next one due at 2.01.
      r.due = time_ + p.wait.seconds;
      break;
    case WaitKind::RealSeconds:
      r.due = realTime_ + p.wait.seconds;
      break;
    default:
      r.due = 0;
      break;
  }
  return true;
}

void Runtime::runDue() {
  // Sequences first, in the order they were started.
  size_t n = running_.size();
  // Sequences started during this loop have already run to their first wait, so the size read
  // above leaves them for the next frame.
  for (size_t i = 0; i < n; ++i) {
    if (!running_[i].h || running_[i].kill) continue;
    Component* host = running_[i].host.get();
    if (!host || !host->object_->activeInHierarchy()) {
      running_[i].kill = true;
      continue;
    }
    bool due = false;
    switch (running_[i].kind) {
      case WaitKind::GameSeconds:
        due = time_ + kEps >= running_[i].due;
        break;
      case WaitKind::RealSeconds:
        due = realTime_ + kEps >= running_[i].due;
        break;
      case WaitKind::Frame:
        due = frame_ > running_[i].frameStarted;
        break;
      case WaitKind::None:
        due = true;
        break;
    }
    if (!due) continue;
    // Worked on as a copy, because the sequence may start others and make running_ reallocate,
    // which would invalidate a reference.
    Running r = running_[i];
    running_[i].h = {};  // owned by `r` while it runs
    bool alive = advance(r);
    if (alive) {
      // The sequence may have been stopped while it ran; that mark landed on the list entry and
      // would be lost when the copy overwrites it.
      r.kill = r.kill || running_[i].kill;
      running_[i] = r;
    }
  }
  std::erase_if(running_, [](Running& r) {
    if (r.h && r.kill) {
      r.h.destroy();
      r.h = {};
    }
    return !r.h;
  });

  // Delayed calls by name.
  n = invocations_.size();
  for (size_t i = 0; i < n; ++i) {
    Invocation& inv = invocations_[i];
    Component* c = inv.target.get();
    if (!c || time_ + kEps < inv.due || inv.lastFrame == frame_) continue;
    // Copied, and inv is not touched after the call, because the operation may add invocations and
    // move the list in memory.
    std::string op = inv.op;
    if (inv.repeat) {
      // Steps from the due time, so lateness does not add up: due at 1.0 with interval 0.5 and run
      // at 1.2, it is next due at 1.5. After a long frame it catches up one call per frame.
      inv.due += inv.interval;
      inv.lastFrame = frame_;
    } else {
      // Blanked before the call, so isInvoking() no longer counts this entry and the operation can
      // schedule itself again.
      inv.target.reset();
    }
    // Starts as true, so an operation that throws is not also reported as undeclared.
    bool found = true;
    guarded(c, op.c_str(), [&] { found = c->callOperation(op); });
    if (!found)
      log::error(std::string("runtime: delayed call '") + op + "': " + c->typeName() +
                 " declares no such operation");
  }
  std::erase_if(invocations_, [](const Invocation& inv) { return !inv.target; });

  // Plain delayed calls (game or real time), earliest first.
  std::vector<size_t> due;
  for (size_t i = 0; i < calls_.size(); ++i) {
    const Call& c = calls_[i];
    double now = c.clock == Clock::Game ? time_ : realTime_;
    if (!c.fn || now + kEps >= c.due) due.push_back(i);
  }
  if (!due.empty()) {
    std::vector<Call> ready;
    ready.reserve(due.size());
    // Moved out before any of them runs, since a call may add new ones to calls_; those wait for
    // the next frame at the earliest.
    for (size_t i : due) ready.push_back(std::move(calls_[i]));
    // Erased from the back so the remaining indices stay right: for 1 and 3, removing 1 first
    // would shift 3.
    for (auto it = due.rbegin(); it != due.rend(); ++it) calls_.erase(calls_.begin() + long(*it));
    // Stable, so calls due at the same time run in the order they were added.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Call& a, const Call& b) { return a.due < b.due; });
    for (Call& c : ready) {
      if (!c.fn) continue;
      if (c.linked && !detail::resolve(c.link)) continue;
      try {
        c.fn();
      } catch (const std::exception& e) {
        log::error(std::string("runtime: delayed call: ") + e.what());
      } catch (...) {
        log::error("runtime: delayed call: unknown exception");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Destruction

void Runtime::markDestroy(SceneObject* o, float delaySeconds) {
  if (!o || o->isDestroying()) return;
  if (delaySeconds > 0) {
    // The delay runs on game time and stops while the time scale is zero. The Ref and the link
    // both guard against the object being gone by then.
    Ref<SceneObject> ref(o);
    callLater(
        delaySeconds, [this, ref] { markDestroy(ref.get(), 0); }, Clock::Game, o->handle());
    return;
  }
  markDestroying(*o);
  destroyQueue_ = true;
}

void Runtime::markDestroy(Component* c) {
  if (!c) return;
  // Stops its ticks at once; the component itself is removed in finishFrame(). Marking it twice is
  // harmless, as the second Ref is null by the time it is reached.
  c->destroying_ = true;
  doomedComponents_.push_back(Ref<Component>(c));
}

// The order matters: lone components, then marked objects, then scene requests, all still under
// the frame lock so that requests made by their handlers are recorded for later.
void Runtime::finishFrame() {
  // Lone components first: their objects stay. An onDestroy may doom more: those go next frame.
  std::vector<Ref<Component>> doomed;
  doomed.swap(doomedComponents_);
  for (Ref<Component>& ref : doomed) {
    Component* c = ref.get();
    if (!c) continue;
    SceneObject* o = c->object_;
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      componentDisabled(c);
      guarded(c, "onDisable", [c] { c->onDisable(); });
    }
    guarded(c, "onDestroy", [c] { c->onDestroy(); });
    auto& list = o->components_;
    // Searched for only now, because the handlers above may have changed the component list.
    auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
    ENGINE_ASSERT(it != list.end(), std::string("runtime: destroyed ") + c->typeName() +
                                        " is not among the components of '" + o->name() + "'");
    if (it != list.end()) list.erase(it);
  }
  if (destroyQueue_) {
    // Lowered before the flush, so an object marked during it raises the flag again for the next
    // frame.
    destroyQueue_ = false;
    for (Scene* s : scenes()) flushDestroyed(*s);
    std::vector<Scene*> created;
    for (auto& s : createdScenes_) created.push_back(s.get());
    for (Scene* s : created) flushDestroyed(*s);
  }
  applySceneRequests();
  frameLocked_ = false;
  // Closes the holes while keeping the order, and gives each component its new slot: A, null, C
  // becomes A, C with C in slot 1. No handler runs here, so nothing can change live_ meanwhile.
  if (liveHoles_) {
    liveHoles_ = false;
    size_t w = 0;
    for (size_t r = 0; r < live_.size(); ++r) {
      Component* c = live_[r];
      if (!c) continue;
      c->liveSlot_ = int32_t(w);
      live_[w++] = c;
    }
    live_.resize(w);
  }
}

}  // namespace engine
