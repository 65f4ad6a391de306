// Haptics: short vibrations routed to a replaceable backend, with a switch to turn them off.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct _SDL_Haptic;

namespace engine {

enum class HapticEffect {
  LightImpact,
  MediumImpact,
  HeavyImpact,
  Success,
  Failure,
  Warning,
  Vibrate
};

// Something that can play an effect.
class HapticsBackend {
 public:
  virtual ~HapticsBackend() = default;
  // Starts `effect` and returns at once.
  virtual void play(HapticEffect effect) = 0;
};

// Keeps the played effects in order, for tests.
class RecordingHaptics : public HapticsBackend {
 public:
  void play(HapticEffect effect) override { played.push_back(effect); }
  std::vector<HapticEffect> played;
};

// The desktop: rumble on the first SDL haptic device. SDL's haptic subsystem is started at the
// first play; with no subsystem or no device every play does nothing.
class SdlRumbleHaptics : public HapticsBackend {
 public:
  // One vibration: strength in (0, 1], length in milliseconds.
  struct Pulse {
    float strength;
    uint32_t lengthMs;
  };
  // The pulse each effect plays as.
  static Pulse pulseFor(HapticEffect effect);

  SdlRumbleHaptics() = default;
  ~SdlRumbleHaptics() override;
  SdlRumbleHaptics(const SdlRumbleHaptics&) = delete;
  SdlRumbleHaptics& operator=(const SdlRumbleHaptics&) = delete;

  // Rumbles the effect's pulse; devices without rumble get a plain constant-force vibration.
  void play(HapticEffect effect) override;
  // True once a device was opened (known after the first play).
  bool hasDevice() const { return device_ != nullptr; }

 private:
  void openDevice();

  bool tried_ = false;
  bool ownsSubsystem_ = false;
  _SDL_Haptic* device_ = nullptr;
  bool rumble_ = false;
  int constantEffect_ = -1;
};

// The browser: navigator.vibrate where the browser has it (Android phones), silently nothing
// where it has not (iOS, desktops). Built into the browser build only.
class WebVibrationHaptics : public HapticsBackend {
 public:
  // Alternating on and off milliseconds, starting with on: short, so that a quick run of drops
  // never queues a buzz behind the next.
  static std::vector<uint32_t> patternFor(HapticEffect effect);
  void play(HapticEffect effect) override;
};

class Haptics {
 public:
  // Plays `effect` on the current backend unless haptics are off; creates an SdlRumbleHaptics when
  // no backend was set.
  static void play(HapticEffect effect);
  // Turns haptics on or off (on by default).
  static void setEnabled(bool enabled);
  static bool isEnabled();
  // Replaces the backend; null goes back to the default SdlRumbleHaptics, made at the next play.
  static void setBackend(std::unique_ptr<HapticsBackend> backend);
  // The current backend, or null.
  static HapticsBackend* backend();
};

}  // namespace engine
