// The settings panel opened from the start screen: sound on or off, vibration on or off, and the
// quality: Auto (the render system lowers the look while frames run slow, see quality.h), High
// (shadows and anti-aliasing) or Low (neither). Each value is kept in the preferences store under
// a key of its own (sound and vibration: 1 on, 0 off, missing means on; quality: 0 Low, 1 High,
// 2 Auto, missing means Auto) and honoured at once: the audio's master mute, the haptics switch
// and the render quality follow every change, and the stored values are applied when the scene
// wakes.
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
  engine::Ref<engine::Text> qualityLabel;  // "AUTO", "HIGH" or "LOW"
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
  // The stored values of "Quality".
  enum class Quality : int { Low = 0, High = 1, Auto = 2 };
  void SetQuality(bool high);  // High or Low
  void SetQualityMode(Quality q);
  // Scene-bound to the quality button: Auto, High, Low, Auto...
  void CycleQuality();

  bool sound() const { return sound_; }
  bool vibration() const { return vibration_; }
  Quality quality() const { return quality_; }

 private:
  bool read(const std::string& key);
  Quality readQuality();
  void apply();
  bool sound_ = true, vibration_ = true;
  Quality quality_ = Quality::Auto;
};

}  // namespace game
