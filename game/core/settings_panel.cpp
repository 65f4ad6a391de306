/*
 * Keeps the player's sound, vibration and quality choices, stores them and passes them to the
 * engine. wake() reads all three before it applies them. Each setter changes its member, writes
 * its key and calls apply(), which sets everything again from the members, whichever one changed.
 * The stored quality number also serves as an index into the label and cycle tables, so their
 * order must match the enum.
 */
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
  v.field("qualityLabel", qualityLabel);
  v.field("soundKey", soundKey);
  v.field("vibrationKey", vibrationKey);
  v.field("qualityKey", qualityKey);
  v.op("Open", [this] { Open(); });
  v.op("Close", [this] { Close(); });
  v.opWith<bool>("SetSound", [this](bool on) { SetSound(on); });
  v.opWith<bool>("SetVibration", [this](bool on) { SetVibration(on); });
  v.opWith<bool>("SetQuality", [this](bool on) { SetQuality(on); });
  v.op("CycleQuality", [this] { CycleQuality(); });
}

bool SettingsPanel::read(const std::string& key) {
  engine::PreferencesStore& store = engine::prefs();
  // A missing key means the player has not chosen yet, and the setting counts as on; nothing is
  // written back here.
  if (!store.hasKey(key)) return true;
  int64_t v = store.getInt(key);
  if (v != 0 && v != 1) {
    engine::log::error("SettingsPanel: the stored \"" + key + "\" is " + std::to_string(v) +
                       ", not 0 or 1; taken as on");
    return true;
  }
  return v == 1;
}

SettingsPanel::Quality SettingsPanel::readQuality() {
  engine::PreferencesStore& store = engine::prefs();
  if (!store.hasKey(qualityKey)) return Quality::Auto;
  int64_t v = store.getInt(qualityKey);
  // The range check also protects the two tables indexed by quality_, which have three entries
  // each.
  if (v < 0 || v > 2) {
    engine::log::error("SettingsPanel: the stored \"" + qualityKey + "\" is " + std::to_string(v) +
                       ", not 0 (low), 1 (high) or 2 (auto); taken as auto");
    return Quality::Auto;
  }
  return Quality(v);
}

void SettingsPanel::wake() {
  sound_ = read(soundKey);
  vibration_ = read(vibrationKey);
  quality_ = readQuality();
  apply();
  // Set without notification, so that showing the stored state is not taken for a change by the
  // player.
  if (soundToggle) soundToggle->setIsOnWithoutNotify(sound_);
  if (vibrationToggle) vibrationToggle->setIsOnWithoutNotify(vibration_);
}

void SettingsPanel::apply() {
  engine::Audio::setMuted(!sound_);
  engine::Haptics::setEnabled(vibration_);
  if (engine::Runtime* rt = engine::Runtime::of(*this)) {
    auto& render = rt->system<engine::RenderSystem>();
    // Starts from the current quality, so that settings other than shadows and samples keep their
    // values.
    engine::RenderQuality q = render.quality();
    bool low = quality_ == Quality::Low;
    q.shadows = !low;
    // High and Auto take the engine's default sample count from a fresh RenderQuality, which
    // brings it back after Low had set it to 0.
    q.samples = low ? 0 : engine::RenderQuality{}.samples;
    render.setQuality(q);
    // Auto starts from its start level; only a change of choice restarts its judging.
    if (render.autoQuality() != (quality_ == Quality::Auto))
      render.setAutoQuality(quality_ == Quality::Auto);
  }
  if (qualityLabel) {
    static const char* const kNames[] = {"LOW", "HIGH", "AUTO"};
    qualityLabel->setText(kNames[int(quality_)]);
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

// A two-way switch can only choose High or Low; Auto is reached through CycleQuality or
// SetQualityMode.
void SettingsPanel::SetQuality(bool high) {
  SetQualityMode(high ? Quality::High : Quality::Low);
}

void SettingsPanel::SetQualityMode(Quality q) {
  quality_ = q;
  engine::prefs().setInt(qualityKey, int(q));
  apply();
}

void SettingsPanel::CycleQuality() {
  // Low (0) leads to Auto, High (1) to Low and Auto (2) to High, so repeated presses go AUTO,
  // HIGH, LOW and back to AUTO.
  static const Quality kNext[] = {Quality::Auto, Quality::Low, Quality::High};  // by stored value
  SetQualityMode(kNext[int(quality_)]);
}

}  // namespace game
