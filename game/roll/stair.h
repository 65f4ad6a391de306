// One step of a roll run's staircase. The bottle's finish payout is the highest id in the scene.
#pragma once
#include <cstdint>

#include "engine/scene/scene.h"

namespace game {

class Stair : public engine::Component {
  ENGINE_COMPONENT(Stair)
 public:
  int32_t id = 0;

  void fields(engine::FieldVisitor& v) override { v.field("id", id); }
};

}  // namespace game
