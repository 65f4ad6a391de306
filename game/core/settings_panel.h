// The settings panel opened from the start screen: sound on or off, vibration on or off, and a
// quality switch for slow machines (high: shadows and anti-aliasing; low: neither). Each value
// is kept in the preferences store under a key of its own (1 on / high, 0 off / low; missing
// means on) and honoured at once: the audio's master mute, the haptics switch and the render
// quality follow every change, and the stored values are applied when the scene wakes.
#pragma once
#include <string>

#include "engine/scene/fields.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"

namespace game {

class SettingsPanel : public engine::Component {
  ENGINE_COMPONENT(SettingsPanel)
 public:
  engine::Ref<engine::SceneObject> panel;  // shown by Open, hidden by Close
  engine::Ref<engine::Toggle> soundToggle;
  engine::Ref<engine::Toggle> vibrationToggle;
  engine::Ref<engine::Toggle> qualityToggle;
  std::string soundKey = "Sound";
  std::string vibrationKey = "Vibration";
  std::string qualityKey = "Quality";

  void fields(engine::FieldVisitor& v) override;
  void wake() override;

  // Scene-bound: the start screen's settings button and the panel's close button.
  void Open();
  void Close();
  // Scene-bound to the toggles (their new value); each stores and applies at once.
  void SetSound(bool on);
  void SetVibration(bool on);
  void SetQuality(bool high);

  bool sound() const { return sound_; }
  bool vibration() const { return vibration_; }
  bool highQuality() const { return quality_; }

 private:
  bool read(const std::string& key);
  void apply();
  bool sound_ = true, vibration_ = true, quality_ = true;
};

}  // namespace game
