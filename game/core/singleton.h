// Generic manager base with lazy lookup or creation of its instance. T derives from
// Singleton<T> and declares ENGINE_COMPONENT(T) itself.
//
//   class PredictionManager : public Singleton<PredictionManager> { ENGINE_COMPONENT(...) ... };
//   PredictionManager::instance()->predict(...);
#pragma once
#include <string>

#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/scene.h"

namespace game {

template <class T>
class Singleton : public engine::Component {
 public:
  // When true, wake writes diagnostic lines. Nothing in the game sets it.
  static inline bool verbose = false;
  // When true, the component's scene object survives scene loads (set in the scene).
  bool keepAlive = false;

  // The recorded instance; when none is live, the first active T found by a search by type,
  // or else a new scene object named after T carrying a new T. Never null inside a runtime.
  // The managers are process-wide, so a static accessor with no object of its own searches and
  // creates in the process's main runtime.
  static T* instance() {
    if (T* live = _instance.get()) return live;
    if (T* found = engine::findObjectOfType<T>()) {
      _instance = found;
      return found;
    }
    engine::SceneObject* o = engine::Runtime::current().activeScene().createObject(typeName_());
    T* made = o->addComponent<T>();
    _instance = made;
    return made;
  }
  // True when a live instance is recorded; never searches or creates.
  static bool isInstanceAlive() { return bool(_instance); }

  // Records this component as the instance, or destroys its object when another live one is
  // recorded. A subclass may replace it.
  void wake() override {
    T* recorded = _instance.get();
    if (recorded && recorded != static_cast<engine::Component*>(this)) {
      if (verbose)
        engine::log::info("SingleAccessPoint, Destroy duplicate instance " + object()->name() +
                          " of " + recorded->object()->name());
      engine::destroy(object());
      return;
    }
    _instance = object()->template getComponent<T>();
    if (keepAlive) object()->root()->setKeepAlive(true);
    if (verbose) {
      if (!_instance)
        engine::log::error(std::string("SingleAccessPoint<") + typeName_() +
                           "> instance is still null after waking");
      else
        engine::log::info(std::string("SingleAccessPoint instance found ") + typeName_());
    }
  }

  void fields(engine::FieldVisitor& v) override { v.field("keepAlive", keepAlive); }

 private:
  static const char* typeName_() {
    if constexpr (requires { T::staticTypeName(); }) return T::staticTypeName();
    return "Singleton";
  }
  static inline engine::Ref<T> _instance;
};

}  // namespace game
