// The loop's hooks for the engine modules that call handlers outside the loop's own phases
// (physics events, pointer events, destroys). Not for game code: components reach the loop
// through Component and Runtime's public API.
#pragma once
#include <utility>

#include "engine/runtime/runtime.h"

namespace engine {

struct LoopAccess {
  // Calls a handler of `c`, catching and logging what it throws ("<Type> on '<object>': ...").
  template <class F>
  static void guarded(Runtime& rt, Component* c, const char* handler, F&& f) {
    static_cast<Loop&>(rt).guarded(c, handler, std::forward<F>(f));
  }
};

}  // namespace engine
