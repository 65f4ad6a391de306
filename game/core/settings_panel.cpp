#include "game/core/settings_panel.h"

#include "engine/audio/audio.h"
#include "engine/platform/haptics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"

namespace game {

void SettingsPanel::fields(engine::FieldVisitor& v) {
  v.field("panel", panel);
  v.field("soundToggle", soundToggle);
  v.field("vibrationToggle", vibrationToggle);
  v.field("qualityToggle", qualityToggle);
  v.field("soundKey", soundKey);
  v.field("vibrationKey", vibrationKey);
  v.field("qualityKey", qualityKey);
  v.op("Open", [this] { Open(); });
  v.op("Close", [this] { Close(); });
  v.opWith<bool>("SetSound", [this](bool on) { SetSound(on); });
  v.opWith<bool>("SetVibration", [this](bool on) { SetVibration(on); });
  v.opWith<bool>("SetQuality", [this](bool on) { SetQuality(on); });
}

bool SettingsPanel::read(const std::string& key) {
  engine::PreferencesStore& store = engine::prefs();
  if (!store.hasKey(key)) return true;
  int64_t v = store.getInt(key);
  if (v != 0 && v != 1) {
    engine::log::error("SettingsPanel: the stored \"" + key + "\" is " + std::to_string(v) +
                       ", not 0 or 1; taken as on");
    return true;
  }
  return v == 1;
}

void SettingsPanel::wake() {
  sound_ = read(soundKey);
  vibration_ = read(vibrationKey);
  quality_ = read(qualityKey);
  apply();
  if (soundToggle) soundToggle->setIsOnWithoutNotify(sound_);
  if (vibrationToggle) vibrationToggle->setIsOnWithoutNotify(vibration_);
  if (qualityToggle) qualityToggle->setIsOnWithoutNotify(quality_);
}

void SettingsPanel::apply() {
  engine::Audio::setMuted(!sound_);
  engine::Haptics::setEnabled(vibration_);
  if (engine::Runtime* rt = engine::Runtime::currentOrNull()) {
    auto& render = rt->system<engine::RenderSystem>();
    engine::RenderQuality q = render.quality();
    q.shadows = quality_;
    q.samples = quality_ ? engine::RenderQuality{}.samples : 0;
    render.setQuality(q);
  }
}

void SettingsPanel::Open() {
  if (panel) panel->setActive(true);
}

void SettingsPanel::Close() {
  if (panel) panel->setActive(false);
}

void SettingsPanel::SetSound(bool on) {
  sound_ = on;
  engine::prefs().setInt(soundKey, on ? 1 : 0);
  apply();
}

void SettingsPanel::SetVibration(bool on) {
  vibration_ = on;
  engine::prefs().setInt(vibrationKey, on ? 1 : 0);
  apply();
}

void SettingsPanel::SetQuality(bool high) {
  quality_ = high;
  engine::prefs().setInt(qualityKey, high ? 1 : 0);
  apply();
}

}  // namespace game
