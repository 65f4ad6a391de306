/*
 * Checks that haptic effects pass from the static Haptics switchboard to its backend, and that the
 * SDL rumble backend copes with a machine that has no device. The first test records what gets
 * through, the second checks the pulse table without opening a device, and the third runs the real
 * backend. The backend and the enabled flag are shared by the process, so each test that changes
 * them sets what it needs.
 */
#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/platform/log.h"

using namespace engine;

namespace {

// Kept by hand: an effect added to the enum is not covered by the loops below until it is listed
// here.
const HapticEffect kAllEffects[] = {HapticEffect::LightImpact, HapticEffect::MediumImpact,
                                    HapticEffect::HeavyImpact, HapticEffect::Success,
                                    HapticEffect::Failure,     HapticEffect::Warning,
                                    HapticEffect::Vibrate};

TEST(HapticsTest, EffectsReachTheBackendUnlessSwitchedOff) {
  auto rec = std::make_unique<RecordingHaptics>();
  RecordingHaptics* played = rec.get();
  Haptics::setBackend(std::move(rec));

  Haptics::play(HapticEffect::MediumImpact);
  Haptics::play(HapticEffect::Success);
  Haptics::setEnabled(false);
  EXPECT_FALSE(Haptics::isEnabled());
  // Dropped for good, not held back: switching on again does not bring Failure into the recorded
  // list.
  Haptics::play(HapticEffect::Failure);
  Haptics::setEnabled(true);
  Haptics::play(HapticEffect::Vibrate);

  EXPECT_EQ(played->played,
            (std::vector<HapticEffect>{HapticEffect::MediumImpact, HapticEffect::Success,
                                       HapticEffect::Vibrate}));
}

TEST(HapticsTest, EveryEffectHasAPlayablePulse) {
  for (HapticEffect e : kAllEffects) {
    auto pulse = SdlRumbleHaptics::pulseFor(e);
    EXPECT_GT(pulse.strength, 0.0f);
    EXPECT_LE(pulse.strength, 1.0f);
    EXPECT_GT(pulse.lengthMs, 0u);
  }
  EXPECT_LT(SdlRumbleHaptics::pulseFor(HapticEffect::LightImpact).strength,
            SdlRumbleHaptics::pulseFor(HapticEffect::MediumImpact).strength);
  EXPECT_LT(SdlRumbleHaptics::pulseFor(HapticEffect::MediumImpact).strength,
            SdlRumbleHaptics::pulseFor(HapticEffect::HeavyImpact).strength);
}

TEST(HapticsTest, DesktopBackendWithoutADeviceIsHarmlessAndCleansUp) {
  log::clear();
  // Remembered because other code in the process may have started the subsystem already; the
  // backend must leave it as it was.
  const bool wasInit = SDL_WasInit(SDL_INIT_HAPTIC) != 0;
  {
    SdlRumbleHaptics desktop;
    for (HapticEffect e : kAllEffects) desktop.play(e);
    desktop.play(HapticEffect::Success);
    EXPECT_EQ(log::count(LogLevel::Error), 0);
    EXPECT_EQ(log::count(LogLevel::Warning), 0);
    if (!desktop.hasDevice()) {
      EXPECT_EQ(log::count(LogLevel::Info), 1);  // said once, not per play
    }
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_HAPTIC) != 0, wasInit);  // the subsystem it started is released

  // Without a backend of its own choosing the game gets the desktop one.
  Haptics::setBackend(nullptr);
  Haptics::setEnabled(true);
  Haptics::play(HapticEffect::LightImpact);
  EXPECT_NE(dynamic_cast<SdlRumbleHaptics*>(Haptics::backend()), nullptr);
  // Leaves no SDL backend behind for whatever runs next.
  Haptics::setBackend(nullptr);
}

}  // namespace
