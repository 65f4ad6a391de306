/*
 * Publishes the level's drag bounds: waking sets the shared instance, and the call scheduled at
 * start rebuilds the list of Drag components and writes the bounds into each, so a Drag created
 * after that call is not reached by it.
 */
#include "game/board/level_references.h"

#include "engine/runtime/runtime.h"
#include "game/board/drag.h"

namespace game {

void LevelReferences::fields(engine::FieldVisitor& v) {
  v.field("positionLimits", positionLimits);
  v.field("allDragAbles", allDragAbles);
  v.op("SetPositionLimits", [this] { SetPositionLimits(); });
}

void LevelReferences::wake() {
  instance = this;
}

void LevelReferences::start() {
  invoke("SetPositionLimits", 0.5f);
}

void LevelReferences::SetPositionLimits() {
  allDragAbles.clear();
  for (Drag* drag : engine::findObjectsOfType<Drag>(*engine::Runtime::of(*this))) {
    allDragAbles.emplace_back(drag);
    drag->poistionLimits = positionLimits;
  }
}

}  // namespace game
