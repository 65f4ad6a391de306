// The one main loop: scenes, time, delayed calls, timed sequences and the engine's subsystems.
//
// One frame, step(realSeconds):
//   1. subsystems' beginFrame (input is polled into the frame's input state)
//   2. fixed steps of 0.02 s of game time: every component's physicsTick, then each subsystem's
//      physicsStep (the physics module steps its worlds and delivers contact and trigger events)
//   3. subsystems' pointerPhase (pointer events over objects)
//   4. components made since the last frame start; every component ticks
//   5. timed sequences and delayed calls that are due resume; subsystems' lateStep (tweens)
//   6. objects destroyed during the frame are removed; then the scene list changes asked for
//      during the frame take effect (unloads, then the scene load, then created scenes join);
//      then the subsystems' endFrame (drawing)
//
// The frame locks the scene list. From its first step to the scene-list point of step 6, a
// handler may ask for anything: unloadScene, loadScene / loadSceneNow and createScene never free
// or add to what the loop walks. An unload marks the scene's objects as being destroyed at once
// (they tick no more and searches skip them) and frees them at step 6; a load replaces the active
// scene at step 6; a created scene is usable at once (its objects wake, start and tick) and joins
// scenes() at step 6. Between frames the same calls take effect immediately. The tick and
// physics-tick loops walk a list of the components enabled when the loop began (kept from frame
// to frame while nothing comes or goes); one disabled or destroyed mid-loop is skipped, one
// enabled mid-loop ticks from the next loop on. Nothing is freed while a loop walks (removal
// waits for step 6), so the list holds plain pointers.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/scene/scene.h"
#include "engine/scene/sequence.h"

namespace engine {

enum class Clock { Game, Real };

// A module of the engine that joins the frame (physics, input, rendering, tweens).
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  virtual void beginFrame() {}
  virtual void physicsStep(float dt) { (void)dt; }  // seconds of game time
  virtual void pointerPhase() {}
  virtual void lateStep() {}
  virtual void endFrame() {}
  virtual void sceneUnloaded(Scene& scene) { (void)scene; }
  // A root object (with its tree) moved from one scene to another.
  virtual void objectMoved(SceneObject& root, Scene& from, Scene& to) {
    (void)root;
    (void)from;
    (void)to;
  }
};

struct DelayedCallId {
  uint64_t value = 0;
};

// The one implementation of the scene's Loop (Runtime::of relies on it).
class Runtime final : public Loop {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;

  // The process's main runtime (the one made last). Only for process boundaries (the app's main,
  // the browser's frame callback, a tool): code with an object asks its scene (Runtime::of).
  static Runtime& current();
  static Runtime* currentOrNull();
  // The runtime that a scene, or an object's or a component's scene, belongs to; null for one
  // outside every runtime.
  static Runtime* of(const Scene* scene) {
    return scene ? static_cast<Runtime*>(scene->loop()) : nullptr;
  }
  static Runtime* of(const SceneObject& o) { return of(o.scene()); }
  static Runtime* of(const Component& c) { return of(c.scene()); }

  // ---- scenes
  // Content files of the game's scene list, by index (paths as the content loader takes them).
  void setSceneList(std::vector<std::string> files);
  const std::vector<std::string>& sceneList() const { return sceneList_; }
  // Loads the scene at `index`, replacing every object of the active scene except keep-alive
  // roots; false (logged) when the index or the file is bad. Between frames it loads now; during
  // a frame it asks for the load at the frame's end and is false only for a bad index.
  bool loadSceneNow(int index);
  // loadSceneNow in two halves, so that a start can spread its work over frames: the roots of
  // the scene at `index` read from its file (false, logged, when the index or the file is bad),
  // then the active scene replaced by them and woken (false when `ok` is), between frames.
  bool readScene(int index, std::vector<std::unique_ptr<SceneObject>>& roots);
  bool loadReadScene(int index, std::vector<std::unique_ptr<SceneObject>> roots, bool ok = true);
  // Asks for a load at the end of the current frame (the usual call from components).
  void loadScene(int index);
  int activeSceneIndex() const { return activeSceneIndex_; }
  Scene& activeScene() override { return *scenes_.front(); }
  // An extra scene with a world of its own (for prediction); lives until unloadScene. Made
  // during a frame, it joins scenes() at the frame's end.
  Scene& createScene(std::string name);
  // Frees an extra scene (the active one stays); during a frame, at the frame's end.
  void unloadScene(Scene& scene);
  std::vector<Scene*> scenes() const;  // the active scene first
  // True from a frame's first step to its scene-list point (scene changes are deferred).
  bool inFrame() const { return frameLocked_; }
  // Reads a scene list file ({"scenes": [...]}) into the scene list; false (logged) when bad.
  bool loadSceneList(const std::string& file = "scenes.json");
  // Attaches detached roots (a file the content loader read) to `scene`, then wakes them once
  // all are in place, so every wake sees the whole file and runs before any start.
  void attachLoaded(Scene& scene, std::vector<std::unique_ptr<SceneObject>> roots) override;
  size_t sceneCount() const override { return scenes_.size(); }  // the active scene is scene 0
  Scene& sceneAt(size_t i) override { return *scenes_[i]; }
  // Where templates live between copies (with their cache by name).
  Scene& templateStore() override { return *templates_; }

  // ---- time
  float time() const { return float(time_); }  // seconds of game time since start
  // This phase's game step in seconds (the fixed step inside physics ticks).
  float deltaTime() const { return float(deltaTime_); }
  float realTime() const { return float(realTime_); }  // seconds of real time since start
  float realDeltaTime() const { return float(realDelta_); }
  float timeScale() const { return timeScale_; }
  void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  static constexpr float kFixedDeltaTime = 0.02f;  // seconds of game time per physics step
  float fixedDeltaTime() const { return kFixedDeltaTime; }
  int64_t frameCount() const { return frame_; }
  bool inPhysicsStep() const { return inPhysics_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  int targetFrameRate() const { return targetFrameRate_; }  // -1: as fast as the display allows
  // Most fixed steps one frame may run (a slow frame drops game time beyond that).
  void setMaxPhysicsStepsPerFrame(int n) { maxSteps_ = n; }
  // The longest frame the loops pass on: down to 8 frames a second the game keeps the wall
  // clock's pace (as many fixed steps as that takes); slower frames, and stalls (a hidden page,
  // a window drag, a breakpoint), slow the game instead of jumping it ahead.
  static constexpr double kLongestFrameSeconds = 1.0 / 8;
  // Real seconds between two frames as step() should get them.
  static float frameSeconds(double wallSeconds) {
    if (!(wallSeconds > 0)) return 0;
    return float(wallSeconds < kLongestFrameSeconds ? wallSeconds : kLongestFrameSeconds);
  }

  // ---- the loop
  // Runs one frame of `realSeconds` (game time advances by realSeconds x time scale).
  void step(float realSeconds);
  // Runs frames of `frameSeconds` until `seconds` of real time have passed.
  void simulate(float seconds, float frameSeconds = 1.f / 60.f);
  void requestQuit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

  // ---- delayed calls
  // Calls `fn` after `delay` seconds of the given clock. When `link` is set, the call does
  // nothing (and is dropped) once the linked object or component is gone.
  DelayedCallId callLater(float delay, std::function<void()> fn, Clock clock = Clock::Game,
                          Handle link = {});
  void cancel(DelayedCallId id);
  void cancelLinked(Handle link);  // every pending call linked to this object or component
  size_t pendingCallCount() const { return calls_.size(); }

  // ---- subsystems
  template <class T>
  T& system();  // made on first use, in the order of first use
  template <class T>
  T* findSystem() const;

  // ---- per-runtime data
  // One T per runtime, made (default-constructed) on first use and ended with the runtime: for
  // the marks and caches of code above the engine that belong to one loop, where a static keyed
  // on a runtime's address would outlive it (and match a new runtime made at that address).
  template <class T>
  T& slot();

 private:
  // The loop's hooks for scene objects, components and scenes (declared by Loop).
  void invoke(Component* c, std::string_view op, float delay, float interval, bool repeat) override;
  void cancelInvoke(Component* c, std::string_view op) override;
  bool isInvoking(const Component* c, std::string_view op) const override;
  void startSequence(Component* host, Sequence seq) override;
  void stopSequences(const Component* host) override;
  void endSequencesOfInactiveHosts() override;
  void queueStart(Component* c);
  void componentDisabled(Component* c) override;
  void wakeComponent(Component* c) override;
  void markDestroy(SceneObject* o, float delaySeconds) override;
  void markDestroy(Component* c) override;
  bool isLoadingScene() const override { return loading_; }
  void objectMovedScene(SceneObject& root, Scene& from, Scene& to) override;

  struct Invocation {
    Ref<Component> target;
    std::string op;
    double due;
    double interval;
    bool repeat;
    int64_t lastFrame = -1;
    uint64_t id;
  };
  struct Call {
    uint64_t id;
    double due;
    Clock clock;
    Handle link;
    bool linked;
    std::function<void()> fn;
  };
  struct Running {
    Sequence::Handle h;
    Ref<Component> host;
    double due = 0;
    WaitKind kind = WaitKind::None;
    int64_t frameStarted = 0;
    uint64_t id = 0;
    bool kill = false;
  };
  void runStarts();
  void tickAll(bool physics);
  void runDue();
  void finishFrame();
  void applySceneRequests();
  bool checkSceneIndex(int index) const;  // logs a bad one
  bool loadSceneAt(int index);
  void freeScene(Scene& scene);
  bool advance(Running& r);  // resumes once; false when the sequence ended
  void destroyRunning(Running& r);
  void logHandlerError(Component* c, const char* handler, const char* what) override;
  void wakeAll(Scene& scene);

  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> templates_;
  std::vector<std::string> sceneList_;
  int activeSceneIndex_ = -1;
  int pendingLoad_ = -1;
  bool loading_ = false;
  bool frameLocked_ = false;
  std::vector<std::unique_ptr<Scene>> createdScenes_;  // made during this frame, not yet listed
  std::vector<Scene*> unloadRequests_;
  std::vector<Scene*> freeing_;  // scenes whose objects are being destroyed by freeScene

  double time_ = 0, deltaTime_ = 0, realTime_ = 0, realDelta_ = 0, accumulator_ = 0;
  float timeScale_ = 1;
  int64_t frame_ = 0;
  bool inPhysics_ = false;
  int targetFrameRate_ = -1;
  int maxSteps_ = 8;
  bool quit_ = false;

  std::vector<Invocation> invocations_;
  std::vector<Call> calls_;
  std::vector<Running> running_;
  std::vector<Ref<Component>> startQueue_;
  std::vector<Component*> live_;  // enabled components on active objects, in enable order
  bool liveHoles_ = false;
  // The components of live_ whose class ticks ([0]) or physics-ticks ([1]), in live_'s order:
  // rebuilt before a pass when live_ changed, and never changed while a pass walks it.
  std::vector<Component*> ticking_[2];
  bool tickingStale_ = true;
  bool walkingTicks_ = false;
  void rebuildTicking();
  template <bool Physics>
  void tickPass(const std::vector<Component*>& list);
  bool destroyQueue_ = false;
  std::vector<Ref<Component>> doomedComponents_;
  uint64_t nextId_ = 1;

  std::vector<std::pair<std::type_index, std::unique_ptr<Subsystem>>> systems_;
  std::vector<std::pair<std::type_index, std::unique_ptr<void, void (*)(void*)>>> slots_;
};

template <class T>
T& Runtime::system() {
  if (T* t = findSystem<T>()) return *t;
  auto owned = std::make_unique<T>(*this);
  T* raw = owned.get();
  systems_.emplace_back(std::type_index(typeid(T)), std::move(owned));
  return *raw;
}

template <class T>
T& Runtime::slot() {
  for (auto& [k, p] : slots_)
    if (k == std::type_index(typeid(T))) return *static_cast<T*>(p.get());
  std::unique_ptr<void, void (*)(void*)> owned(new T(), [](void* p) { delete static_cast<T*>(p); });
  T* raw = static_cast<T*>(owned.get());
  slots_.emplace_back(std::type_index(typeid(T)), std::move(owned));
  return *raw;
}

template <class T>
T* Runtime::findSystem() const {
  for (const auto& [k, s] : systems_)
    if (k == std::type_index(typeid(T))) return static_cast<T*>(s.get());
  return nullptr;
}

// Shorthands on the main runtime, for game code that holds no object; engine code asks the
// object's own runtime (Runtime::of).
inline float gameTime() {
  return Runtime::current().time();
}
inline float deltaTime() {
  return Runtime::current().deltaTime();
}

}  // namespace engine
