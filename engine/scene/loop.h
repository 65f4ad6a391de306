// The loop as scene objects, components and scenes see it: the hooks they call when they come,
// go or change state. The runtime implements it; the scene module never names the runtime, so
// it stays below it.
#pragma once
#include <cstddef>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class Component;
class SceneObject;
class Scene;
class Sequence;

class Loop {
 public:
  // ---- the scenes a search without an object walks (the active scene first)
  virtual size_t sceneCount() const = 0;
  virtual Scene& sceneAt(size_t i) = 0;
  virtual Scene& activeScene() = 0;
  // Where templates live between copies.
  virtual Scene& templateStore() = 0;

  // Calls a handler of `c`, catching and logging what it throws ("<Type> on '<object>': ...").
  template <class F>
  void guarded(Component* c, const char* handler, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      logHandlerError(c, handler, e.what());
    } catch (...) {
      logHandlerError(c, handler, "unknown exception");
    }
  }

 protected:
  ~Loop() = default;
  // The scene's own steps of a destroy, for the loop that runs them: marking an object's tree
  // (its components tick no more, searches skip it) and, at the frame's end, removing what is
  // marked in a scene (onDisable, onDestroy, then freed).
  static void markDestroying(SceneObject& root);
  static void flushDestroyed(Scene& scene);

 private:
  friend class SceneObject;
  friend class Component;
  friend class Scene;
  friend struct LoopAccess;
  virtual void logHandlerError(Component* c, const char* handler, const char* what) = 0;
  virtual void invoke(Component* c, std::string_view op, float delay, float interval,
                      bool repeat) = 0;
  virtual void cancelInvoke(Component* c, std::string_view op) = 0;  // empty op: all
  virtual bool isInvoking(const Component* c, std::string_view op) const = 0;
  virtual void startSequence(Component* host, Sequence seq) = 0;
  virtual void stopSequences(const Component* host) = 0;
  virtual void endSequencesOfInactiveHosts() = 0;
  virtual void componentDisabled(Component* c) = 0;  // leaves the tick list
  virtual void wakeComponent(Component* c) = 0;      // wake + onEnable on an active object
  virtual void markDestroy(SceneObject* o, float delaySeconds) = 0;
  virtual void markDestroy(Component* c) = 0;
  virtual bool isLoadingScene() const = 0;  // while set, new objects do not wake
  virtual void objectMovedScene(SceneObject& root, Scene& from, Scene& to) = 0;
  // Attaches detached roots to `scene`, then wakes them once all are in place.
  virtual void attachLoaded(Scene& scene, std::vector<std::unique_ptr<SceneObject>> roots) = 0;
};

}  // namespace engine
