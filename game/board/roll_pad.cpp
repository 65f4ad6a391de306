#include "game/board/roll_pad.h"

#include "engine/runtime/runtime.h"

namespace game {

int64_t RollPad::heldFrame = -2;
const engine::Runtime* RollPad::heldIn = nullptr;

void RollPad::MarkHeld() {
  heldIn = &engine::Runtime::current();
  heldFrame = heldIn->frameCount();
}

void RollPad::fields(engine::FieldVisitor& v) {
  v.field("glow", glow);
}

void RollPad::tick() {
  engine::SceneObject* g = glow.get();
  if (!g) return;
  // The detection may tick before or after the pad within a frame: a mark of this frame or the
  // one before counts.
  const engine::Runtime& rt = engine::Runtime::current();
  const int64_t since = rt.frameCount() - heldFrame;
  const bool lit = heldIn == &rt && since >= 0 && since <= 1;
  if (g->activeSelf() != lit) g->setActive(lit);
}

}  // namespace game
