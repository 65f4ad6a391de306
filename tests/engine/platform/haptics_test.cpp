/*
 * Checks how haptic effects travel from the static Haptics front end to a backend, and what the
 * SDL and browser backends turn each effect into. A recording backend shows which plays get
 * through, while the pulse and pattern tables are read directly, with no device needed. The
 * backend and the on/off switch are shared by the whole process, so a test that changes them
 * affects those after it.
 */
#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/platform/log.h"

using namespace engine;

namespace {

// Written out by hand: an effect missing here is skipped by the loops below.
const HapticEffect kAllEffects[] = {HapticEffect::LightImpact, HapticEffect::MediumImpact,
                                    HapticEffect::HeavyImpact, HapticEffect::Success,
                                    HapticEffect::Failure,     HapticEffect::Warning,
                                    HapticEffect::Vibrate};

TEST(HapticsTest, EffectsReachTheBackendUnlessSwitchedOff) {
  auto rec = std::make_unique<RecordingHaptics>();
  // Taken before the move, because ownership passes to Haptics; use it only while this backend
  // stays installed.
  RecordingHaptics* played = rec.get();
  Haptics::setBackend(std::move(rec));

  Haptics::play(HapticEffect::MediumImpact);
  Haptics::play(HapticEffect::Success);
  Haptics::setEnabled(false);
  EXPECT_FALSE(Haptics::isEnabled());
  // Dropped, not queued: it is absent from the record even after switching back on.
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

TEST(HapticsTest, EveryEffectVibratesABrowserInAShortPatternOfItsOwn) {
  std::vector<std::vector<uint32_t>> seen;
  for (HapticEffect e : kAllEffects) {
    auto p = WebVibrationHaptics::patternFor(e);
    ASSERT_FALSE(p.empty());
    // Entries alternate buzz and pause, starting with a buzz, so an odd count such as 3 means
    // buzz, pause, buzz.
    EXPECT_EQ(p.size() % 2, 1u) << "a pattern ends on a buzz, not a pause";
    uint32_t total = 0;
    for (uint32_t ms : p) {
      EXPECT_GT(ms, 0u);
      total += ms;
    }
    // The total counts pauses as well as buzzes, in milliseconds.
    EXPECT_LE(total, e == HapticEffect::Vibrate ? 400u : 200u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 0) << "two effects feel the same";
    seen.push_back(p);
  }
  // Compares only the first buzz of each pattern.
  auto length = [](HapticEffect e) { return WebVibrationHaptics::patternFor(e)[0]; };
  EXPECT_LT(length(HapticEffect::LightImpact), length(HapticEffect::MediumImpact));
  EXPECT_LT(length(HapticEffect::MediumImpact), length(HapticEffect::HeavyImpact));
}

TEST(HapticsTest, DesktopBackendWithoutADeviceIsHarmlessAndCleansUp) {
  log::clear();
  const bool wasInit = SDL_WasInit(SDL_INIT_HAPTIC) != 0;
  {
    // The inner block destroys the backend before the subsystem state is compared with the one
    // saved above.
    SdlRumbleHaptics desktop;
    for (HapticEffect e : kAllEffects) desktop.play(e);
    desktop.play(HapticEffect::Success);
    EXPECT_EQ(log::count(LogLevel::Error), 0);
    EXPECT_EQ(log::count(LogLevel::Warning), 0);
    // Whether a device exists depends on the machine running the test, so the message is expected
    // only without one.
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
  Haptics::setBackend(nullptr);
}

}  // namespace
