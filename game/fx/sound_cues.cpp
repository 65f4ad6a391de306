#include "game/fx/sound_cues.h"

#include <cmath>

#include "engine/platform/log.h"

namespace game {

void SoundCues::fields(engine::FieldVisitor& v) {
  v.field("boardMusic", boardMusic);
  v.field("rollMusic", rollMusic);
  v.field("battleMusic", battleMusic);
  v.field("semitonesPerKind", semitonesPerKind);
  v.opWith<std::string>("Play", [](const std::string& name) { Play(name); });
}

void SoundCues::wake() {
  instance = this;
  cues_->clear();
  musicVolume_->clear();
  for (engine::SceneObject* m : {boardMusic.get(), rollMusic.get(), battleMusic.get()})
    if (auto* source = m ? m->getComponent<engine::AudioSource>() : nullptr)
      (*musicVolume_)[m] = source->volume;
  for (engine::SceneObject* child : object()->children())
    if (auto* source = child->getComponent<engine::AudioSource>())
      if (child != boardMusic.get() && child != rollMusic.get() && child != battleMusic.get())
        (*cues_)[child->name()] = source;
}

void SoundCues::start() {
  // The board is the first screen of every level, the start panel over it.
  show(Music::Board);
}

engine::AudioSource* SoundCues::cue(std::string_view name) {
  auto it = cues_->find(name);
  if (it != cues_->end() && it->second) return it->second.get();
  if (missing_->insert(std::string(name)).second)
    engine::log::warning("SoundCues on '" + object()->name() + "': no cue named '" +
                         std::string(name) + "'; it plays nothing");
  return nullptr;
}

void SoundCues::Play(std::string_view name, float pitch, float volume) {
  SoundCues* self = instance.get();
  if (!self) return;
  if (engine::AudioSource* source = self->cue(name))
    source->playOneShot(engine::AudioClip::get(source->clip), volume, pitch);
}

float SoundCues::PitchOfKind(int kind) {
  const float step = instance ? instance->semitonesPerKind : 1.5f;
  return std::pow(2.f, float(kind - 2) * step / 12.f);
}

void SoundCues::PlayMusic(Music m) {
  if (SoundCues* self = instance.get()) self->show(m);
}

void SoundCues::show(Music m) {
  *music_ = m;
  const std::pair<engine::SceneObject*, Music> tracks[] = {{boardMusic.get(), Music::Board},
                                                           {rollMusic.get(), Music::Roll},
                                                           {battleMusic.get(), Music::Battle}};
  // The one that goes off first, so that two loops never overlap for a frame.
  for (const auto& [o, kind] : tracks)
    if (o && kind != m) o->setActive(false);
  for (const auto& [o, kind] : tracks) {
    if (!o || kind != m || o->activeSelf()) continue;
    auto it = musicVolume_->find(o);
    if (auto* source = o->getComponent<engine::AudioSource>(); source && it != musicVolume_->end())
      source->volume = it->second;
    o->setActive(true);
  }
}

}  // namespace game
