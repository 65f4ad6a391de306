// A one-shot radial push on the rigid bodies near its object, when it starts.
#pragma once

#include "engine/scene/scene.h"

namespace game {

class BreakBottle : public engine::Component {
  ENGINE_COMPONENT(BreakBottle)
 public:
  float radius = 5;
  float power = 10;
  bool specialBottle = false;  // carries no behaviour

  void fields(engine::FieldVisitor& v) override;
  void start() override { DestroyBottle(); }

 private:
  void DestroyBottle();
};

}  // namespace game
