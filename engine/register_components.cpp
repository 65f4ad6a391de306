// The engine's component types, registered by class name: each module's own list, lowest first.
#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/scene/registry.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace engine {

void registerComponents() {
  registerPhysicsComponents();
  registerAudioComponents();
  registerUiComponents();
  registerRenderComponents();
  registerTweenComponents();
}

}  // namespace engine
