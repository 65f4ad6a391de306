/*
 * Compares the notice with the store's device-full state on each tick and switches it only when
 * the two differ.
 */
#include "game/core/save_notice.h"

#include "engine/platform/prefs.h"

namespace game {

void SaveNotice::fields(engine::FieldVisitor& v) {
  v.field("notice", notice);
}

void SaveNotice::tick() {
  engine::SceneObject* shown = notice.get();
  if (!shown) return;
  const bool full = engine::prefs().deviceFull();
  if (shown->activeSelf() != full) shown->setActive(full);
}

}  // namespace game
