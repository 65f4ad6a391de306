// The registry of component types by class name, so content can name them ("GameManager").
//
// Each library lists its types once, in a function called at start (engine::registerComponents,
// game::registerComponents); adding a type is one line there: registerComponent<MyType>().
// Registering a type again is harmless.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/scene.h"

namespace engine {

class ComponentRegistry {
 public:
  using Factory = std::unique_ptr<Component> (*)();
  // Registers a type under `name`; the same type again is a no-op, another type under a taken
  // name replaces it (logged as a warning). True when the registry changed.
  static bool add(const char* name, Factory f);
  // A new component of the named type, or null when none is registered by that name.
  static std::unique_ptr<Component> create(std::string_view name);
  static bool has(std::string_view name);
  static std::vector<std::string> names();  // sorted
};

template <class T>
std::unique_ptr<Component> makeComponent() {
  return std::make_unique<T>();
}

// Registers T (declared with ENGINE_COMPONENT) under its class name.
template <class T>
void registerComponent() {
  ComponentRegistry::add(T::staticTypeName(), &makeComponent<T>);
}

// The engine's own component types (physics, rendering, ui, tweens, audio).
void registerComponents();

}  // namespace engine
