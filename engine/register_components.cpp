// The engine's component types, registered by class name. One line per type.
#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/scene/registry.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace engine {

void registerComponents() {
  // physics
  registerComponent<BoxCollider>();
  registerComponent<SphereCollider>();
  registerComponent<MeshCollider>();
  registerComponent<RigidBody>();
  // render
  registerComponent<Camera>();
  registerComponent<Light>();
  registerComponent<MeshRenderer>();
  registerComponent<LineRenderer>();
  registerComponent<ParticleSystem>();
  registerComponent<AnimationPlayer>();
  // ui
  registerComponent<Canvas>();
  registerComponent<RectTransform>();
  registerComponent<LandscapeRect>();
  registerComponent<Image>();
  registerComponent<Text>();
  registerComponent<Button>();
  registerComponent<Toggle>();
  registerComponent<Joystick>();
  // tween
  registerComponent<tween::TableTween>();
  registerComponent<tween::TweenPath>();
  // audio
  registerComponent<AudioSource>();
}

}  // namespace engine
