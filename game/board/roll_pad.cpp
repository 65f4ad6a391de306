#include "game/board/roll_pad.h"

#include "engine/runtime/runtime.h"

namespace game {

namespace {
struct HeldMark {
  int64_t frame = -2;  // the last frame a unit was held
};
}  // namespace

void RollPad::MarkHeld(engine::Runtime& rt) {
  rt.slot<HeldMark>().frame = rt.frameCount();
}

void RollPad::fields(engine::FieldVisitor& v) {
  v.field("glow", glow);
}

void RollPad::tick() {
  engine::SceneObject* g = glow.get();
  if (!g) return;
  // The detection may tick before or after the pad within a frame: a mark of this frame or the
  // one before counts.
  engine::Runtime& rt = *engine::Runtime::of(*this);
  const int64_t since = rt.frameCount() - rt.slot<HeldMark>().frame;
  const bool lit = since >= 0 && since <= 1;
  if (g->activeSelf() != lit) g->setActive(lit);
}

}  // namespace game
