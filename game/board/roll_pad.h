// The roll spot's pad as the player sees it: its glow is lit while a unit is held, since any
// held unit brought over the pad starts a roll at once.
#pragma once
#include <cstdint>

#include "engine/runtime/runtime.h"
#include "engine/scene/scene.h"

namespace game {

class RollPad : public engine::Component {
  ENGINE_COMPONENT(RollPad)
 public:
  engine::Ref<engine::SceneObject> glow;  // shown while a unit is held, hidden otherwise

  // Called by a held unit's detection every frame it is held (in the runtime it runs in).
  static void MarkHeld(engine::Runtime& rt);

  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

}  // namespace game
