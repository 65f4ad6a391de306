/*
 * Sends clip plays to one process-wide device and keeps the voices of scene sources in step with
 * their fields. The static calls share the device slot and the master mute flag, while a source
 * holds the id of its own voice, 0 meaning none. Sources join the runtime's AudioSystem when
 * enabled and leave it when disabled; at the end of a frame the system syncs the listed sources,
 * then advances the device by the real frame time.
 */
#include "engine/audio/audio.h"

#include <algorithm>

#include "engine/scene/fields.h"
#include "engine/scene/registry.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Audio

namespace {
// A function-local static is built on first use, so start-up code in other units cannot reach it
// too early.
std::unique_ptr<AudioDevice>& deviceSlot() {
  static std::unique_ptr<AudioDevice> device;
  return device;
}
// Kept apart from the device, so that a device installed later starts with the same mute.
bool masterMuted = false;
}  // namespace

AudioDevice& Audio::device() {
  auto& d = deviceSlot();
  if (!d) {
    d = std::make_unique<NullAudioDevice>();
    d->setMuted(masterMuted);
  }
  return *d;
}

NullAudioDevice* Audio::nullDevice() {
  return dynamic_cast<NullAudioDevice*>(&device());
}

void Audio::setDevice(std::unique_ptr<AudioDevice> device) {
  deviceSlot() = std::move(device);
  if (deviceSlot()) deviceSlot()->setMuted(masterMuted);
}

void Audio::setMuted(bool muted) {
  masterMuted = muted;
  device().setMuted(muted);
}

bool Audio::isMuted() {
  return masterMuted;
}

VoiceId Audio::playOneShot(const std::shared_ptr<AudioClip>& clip, float pitch, float volume) {
  // A one-shot started under the mute would be over, unheard, before anyone unmuted.
  if (!clip || masterMuted) return 0;
  // The device's clock moves with the loop's frames (a one-shot of no source: the main loop's).
  if (Runtime* rt = Runtime::currentOrNull()) rt->system<AudioSystem>();
  return device().play(clip, pitch, volume, false);
}

VoiceId Audio::playOneShot(const std::string& clipPath, float pitch, float volume) {
  return playOneShot(AudioClip::get(clipPath), pitch, volume);
}

// ---------------------------------------------------------------------------------------------
// AudioSource

void AudioSource::fields(FieldVisitor& v) {
  v.field("clip", clip);
  v.field("volume", volume);
  v.field("pitch", pitch);
  v.field("loop", loop);
  v.field("playOnAwake", playOnAwake);
  v.field("mute", mute);
  v.op("play", [this] { play(); });
  v.op("stop", [this] { stop(); });
}

void AudioSource::onEnable() {
  if (Runtime* rt = Runtime::of(*this)) rt->system<AudioSystem>().add(this);
  if (playOnAwake) play();
}

void AudioSource::onDisable() {
  stop();
  if (Runtime* rt = Runtime::of(*this))
    if (auto* s = rt->findSystem<AudioSystem>()) s->remove(this);
}

void AudioSource::onDestroy() {
  stop();
}

// A muted source still starts its voice, at volume 0, so that clearing the mute can bring it up
// through sync.
void AudioSource::play() {
  stop();
  auto c = AudioClip::get(clip);
  if (!c) return;
  if (Runtime* rt = Runtime::of(*this)) rt->system<AudioSystem>();
  *voice_ = Audio::device().play(std::move(c), pitch, mute ? 0.f : volume, loop);
}

void AudioSource::stop() {
  if (*voice_) Audio::device().stop(*voice_);
  *voice_ = 0;
}

bool AudioSource::isPlaying() const {
  return *voice_ && Audio::device().isPlaying(*voice_);
}

VoiceId AudioSource::playOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale,
                                 float pitchScale) {
  if (!c || mute || Audio::isMuted()) return 0;
  if (Runtime* rt = Runtime::of(*this)) rt->system<AudioSystem>();
  return Audio::device().play(c, pitch * pitchScale, volume * volumeScale, false);
}

void AudioSource::setVolume(float v) {
  volume = v;
  sync();
}

void AudioSource::setPitch(float p) {
  pitch = p;
  sync();
}

void AudioSource::sync() {
  if (!*voice_) return;
  Audio::device().setVolume(*voice_, mute ? 0.f : volume);
  Audio::device().setPitch(*voice_, pitch);
}

// ---------------------------------------------------------------------------------------------
// AudioSystem

void AudioSystem::add(AudioSource* s) {
  // Enabling a source again must not list it twice, or it would be synced twice a frame.
  for (const auto& r : sources_)
    if (r.get() == s) return;
  sources_.emplace_back(s);
}

void AudioSystem::remove(AudioSource* s) {
  std::erase_if(sources_, [s](const Ref<AudioSource>& r) { return !r || r.get() == s; });
}

void AudioSystem::endFrame() {
  // Dead references go first, because the next loop dereferences each entry without a test.
  std::erase_if(sources_, [](const Ref<AudioSource>& r) { return !r; });
  for (const auto& r : sources_) r->sync();
  Audio::device().update(rt_.realDeltaTime());
}

}  // namespace engine

namespace engine {

void registerAudioComponents() {
  registerComponent<AudioSource>();
}

}  // namespace engine
