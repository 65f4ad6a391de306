// Per-level data: the drag bounds, handed to every Drag 0.5 s (game time) after the level starts.
#pragma once
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

class Drag;

class LevelReferences : public engine::Component {
  ENGINE_COMPONENT(LevelReferences)
 public:
  static inline engine::Ref<LevelReferences> instance;

  // x and z: half-widths of the drag area around the world origin; y is copied along, unused.
  engine::Vec3 positionLimits{0, 0, 0};
  std::vector<engine::Ref<Drag>> allDragAbles;  // the drags found when the bounds went out

  // Finds every Drag on an active object and copies positionLimits into its poistionLimits.
  void SetPositionLimits();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;  // invoke("SetPositionLimits", 0.5)
};

}  // namespace game
