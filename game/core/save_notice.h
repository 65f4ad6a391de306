// Tells the player when progress cannot be saved because the device is full: the notice is shown
// while the store holds changes it could not write for that reason, and hidden again as soon as
// a write gets through. The game plays on either way.
#pragma once
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace game {

class SaveNotice : public engine::Component {
  ENGINE_COMPONENT(SaveNotice)
 public:
  engine::Ref<engine::SceneObject> notice;  // the message, shown and hidden as a whole

  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

}  // namespace game
