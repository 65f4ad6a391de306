/*
 * Maps each named request to one fixed engine haptic effect and keeps no state, so callers such as
 * Drag name the event and leave the choice of effect here.
 */
#include "game/board/haptic_touch.h"

#include "engine/platform/haptics.h"

namespace game {

void HapticTouch::RigidVibration() {
  engine::Haptics::play(engine::HapticEffect::MediumImpact);
}
void HapticTouch::WinVibration() {
  engine::Haptics::play(engine::HapticEffect::Success);
}
void HapticTouch::FailVibration() {
  engine::Haptics::play(engine::HapticEffect::Failure);
}
void HapticTouch::LightVibration() {
  engine::Haptics::play(engine::HapticEffect::LightImpact);
}
void HapticTouch::SimpleVibrate() {
  engine::Haptics::play(engine::HapticEffect::Vibrate);
}

}  // namespace game
