/*
 * Plays named effects as device vibrations through one process-wide backend and an on/off switch.
 * A request checks the switch, creates the SDL backend if none is set, and hands the effect over.
 * That backend opens its device on the first request, picks built-in rumble or else a
 * constant-force effect, and plays each effect's strength and length through it. The browser's
 * on/off patterns are a separate table that the SDL path does not use.
 */
#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>

#include <string>

#include "engine/platform/log.h"

namespace engine {

SdlRumbleHaptics::Pulse SdlRumbleHaptics::pulseFor(HapticEffect effect) {
  switch (effect) {
    case HapticEffect::LightImpact:
      return {0.25f, 20};
    case HapticEffect::MediumImpact:
      return {0.5f, 30};
    case HapticEffect::HeavyImpact:
      return {0.9f, 45};
    case HapticEffect::Success:
      return {0.55f, 120};
    case HapticEffect::Warning:
      return {0.7f, 160};
    case HapticEffect::Failure:
      return {0.85f, 220};
    case HapticEffect::Vibrate:
      return {1.0f, 400};
  }
  return {1.0f, 400};
}

// Runs at most once per object, as tried_ is set before anything can fail: a missing device is not
// probed or logged again, and one plugged in later is not picked up.
void SdlRumbleHaptics::openDevice() {
  tried_ = true;
  if (!SDL_WasInit(SDL_INIT_HAPTIC)) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
      log::info(std::string("haptics: unavailable (") + SDL_GetError() + ")");
      return;
    }
    // The destructor shuts down only a subsystem started here; one already running is left alone.
    ownsSubsystem_ = true;
  }
  if (SDL_NumHaptics() <= 0 || !(device_ = SDL_HapticOpen(0))) {
    log::info("haptics: no haptic device; vibrations are skipped");
    return;
  }
  rumble_ = SDL_HapticRumbleSupported(device_) == SDL_TRUE && SDL_HapticRumbleInit(device_) == 0;
  if (!rumble_ && (SDL_HapticQuery(device_) & SDL_HAPTIC_CONSTANT)) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = 100;
    e.constant.level = 0x7FFF;
    // Uploaded once; play() rewrites its length and level before each run. A failed upload gives a
    // negative id, which play() skips.
    constantEffect_ = SDL_HapticNewEffect(device_, &e);
  }
  if (!rumble_ && constantEffect_ < 0) {
    log::info(std::string("haptics: ") + SDL_HapticName(0) +
              " cannot vibrate; vibrations are skipped");
  }
}

void SdlRumbleHaptics::play(HapticEffect effect) {
  if (!tried_) openDevice();
  if (!device_) return;
  const Pulse pulse = pulseFor(effect);
  if (rumble_) {
    SDL_HapticRumblePlay(device_, pulse.strength, pulse.lengthMs);
  } else if (constantEffect_ >= 0) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = pulse.lengthMs;
    // Scales strength to SDL's signed 16-bit level: 0.25 * 32767 = 8191.75, cut to 8191.
    e.constant.level = Sint16(pulse.strength * 0x7FFF);
    if (SDL_HapticUpdateEffect(device_, constantEffect_, &e) == 0)
      SDL_HapticRunEffect(device_, constantEffect_, 1);
  }
}

SdlRumbleHaptics::~SdlRumbleHaptics() {
  // After SDL_Quit the device is already gone; touching it then would be a use after free.
  if (SDL_WasInit(SDL_INIT_HAPTIC) && device_) SDL_HapticClose(device_);
  if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
}

namespace {
struct State {
  bool enabled = true;
  std::unique_ptr<HapticsBackend> backend;
};
// Built on first use, so a call made during another file's static initialisation still finds it
// ready.
State& state() {
  static State s;
  return s;
}
}  // namespace

void Haptics::play(HapticEffect effect) {
  State& s = state();
  if (!s.enabled) return;
  if (!s.backend) s.backend = std::make_unique<SdlRumbleHaptics>();
  s.backend->play(effect);
}

// Gates later plays only: a vibration already running is not stopped, and the backend is kept.
void Haptics::setEnabled(bool enabled) {
  state().enabled = enabled;
}
bool Haptics::isEnabled() {
  return state().enabled;
}

void Haptics::setBackend(std::unique_ptr<HapticsBackend> backend) {
  state().backend = std::move(backend);
}

HapticsBackend* Haptics::backend() {
  return state().backend.get();
}

std::vector<uint32_t> WebVibrationHaptics::patternFor(HapticEffect effect) {
  switch (effect) {
    case HapticEffect::LightImpact:
      return {10};
    case HapticEffect::MediumImpact:
      return {20};
    case HapticEffect::HeavyImpact:
      return {35};
    case HapticEffect::Success:
      return {15, 60, 25};
    case HapticEffect::Failure:
      return {30, 50, 30, 50, 30};
    case HapticEffect::Warning:
      return {25, 80, 25};
    case HapticEffect::Vibrate:
      return {200};
  }
  return {};
}

}  // namespace engine
