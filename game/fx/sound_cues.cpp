/*
 * Plays one-shot cues by name and keeps at most one of three music loops on, fading it in. wake
 * records the loops' scene volumes and indexes the other child sources by name; start then shows
 * the board music. Play looks a cue up, thins out crowded repeats and plays the clip, while show
 * switches the music objects and tick raises the volume of the current one. The static calls go
 * through `instance` and do nothing, or use a default, while it is unset.
 */
#include "game/fx/sound_cues.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"

namespace game {

void SoundCues::fields(engine::FieldVisitor& v) {
  v.field("boardMusic", boardMusic);
  v.field("rollMusic", rollMusic);
  v.field("battleMusic", battleMusic);
  v.field("semitonesPerKind", semitonesPerKind);
  v.field("crowdWindow", crowdWindow);
  v.field("crowdFactor", crowdFactor);
  v.field("crowdLimit", crowdLimit);
  v.field("musicFade", musicFade);
  v.opWith<std::string>("Play", [](const std::string& name) { Play(name); });
}

void SoundCues::wake() {
  instance = this;
  cues_->clear();
  const auto music = musicObjects();
  for (size_t i = 0; i < music.size(); ++i) {
    // Must be read before start calls show, which may set the source to 0; that 0 would then
    // become the level the fade aims at.
    auto* source = music[i] ? music[i]->getComponent<engine::AudioSource>() : nullptr;
    (*musicVolume_)[i] = source ? source->volume : 1.f;
  }
  for (engine::SceneObject* child : object()->children()) {
    auto* source = child->getComponent<engine::AudioSource>();
    if (!source || std::find(music.begin(), music.end(), child) != music.end()) continue;
    std::string_view name = child->name();
    // "PickupSound" is stored as "Pickup". A child named just "Sound" keeps its name, as the key
    // would otherwise be empty, and a name without the suffix is stored whole.
    if (name.ends_with(kSuffix) && name.size() > kSuffix.size()) name.remove_suffix(kSuffix.size());
    (*cues_)[std::string(name)] = source;
  }
}

std::array<engine::SceneObject*, 3> SoundCues::musicObjects() const {
  return {boardMusic.get(), rollMusic.get(), battleMusic.get()};
}

void SoundCues::start() {
  // The board is the first screen of every level, the start panel over it.
  show(Music::Board);
}

engine::AudioSource* SoundCues::cue(std::string_view name) {
  auto it = cues_->find(name);
  if (it != cues_->end() && it->second) return it->second.get();
  // insert reports true only for a name not seen before, which limits the warning to one per name.
  if (missing_->insert(std::string(name)).second)
    engine::log::warning("SoundCues on '" + object()->name() + "': no cue named '" +
                         std::string(name) + "'; it plays nothing");
  return nullptr;
}

void SoundCues::Play(std::string_view name, float pitch, float volume) {
  SoundCues* self = instance.get();
  if (!self) return;
  engine::AudioSource* source = self->cue(name);
  if (!source) return;
  const engine::Runtime* rt = engine::Runtime::of(*self);
  const float now = rt ? rt->realTime() : 0;
  auto it = self->recent_->find(name);
  if (it == self->recent_->end())
    it = self->recent_->emplace(std::string(name), std::vector<float>{}).first;
  std::vector<float>& plays = it->second;
  std::erase_if(plays, [&](float t) { return now - t > self->crowdWindow; });
  if (int32_t(plays.size()) >= self->crowdLimit) return;
  // With the defaults, plays within 0.1 s sound at 1, 0.5 and 0.25 of the volume, and a fourth is
  // dropped. Only plays that started are recorded, so dropped calls do not prolong the quiet.
  const float crowd = std::pow(self->crowdFactor, float(plays.size()));
  if (source->playOneShot(engine::AudioClip::get(source->clip), volume * crowd, pitch))
    plays.push_back(now);
}

float SoundCues::PitchOfKind(int kind) {
  const float step = instance ? instance->semitonesPerKind : 1.5f;
  // Kind 4 at 1.5 semitones per kind is 3 semitones up, a factor of about 1.19; kind 1 comes out
  // below 1.
  return std::pow(2.f, float(kind - 2) * step / 12.f);
}

void SoundCues::PlayMusic(Music m) {
  if (SoundCues* self = instance.get()) self->show(m);
}

void SoundCues::show(Music m) {
  *music_ = m;
  const auto music = musicObjects();
  // None is 0, so the unsigned subtraction wraps to a huge index: the loop below switches every
  // object off and the range check then returns.
  const size_t on = size_t(m) - 1;  // past the end for None
  // The one that goes off first, so that two loops never overlap for a frame.
  for (size_t i = 0; i < music.size(); ++i)
    if (music[i] && i != on) music[i]->setActive(false);
  if (on >= music.size() || !music[on] || music[on]->activeSelf()) return;
  // The volume drops before the object is activated, because activation starts the loop and it
  // would be heard at full level first.
  if (auto* source = music[on]->getComponent<engine::AudioSource>())
    source->volume = musicFade > 0 ? 0.f : (*musicVolume_)[on];
  music[on]->setActive(true);
}

void SoundCues::tick() {
  const size_t on = size_t(*music_) - 1;
  const auto music = musicObjects();
  if (on >= music.size() || !music[on]) return;
  auto* source = music[on]->getComponent<engine::AudioSource>();
  const engine::Runtime* rt = engine::Runtime::of(*this);
  if (!source || !rt) return;
  const float full = (*musicVolume_)[on];
  if (source->volume >= full) return;
  // The rise is linear: with full at 0.6 and a fade of 1.2 s, a 0.1 s frame adds 0.05, so 12 such
  // frames reach full.
  const float step = musicFade > 0 ? full * rt->realDeltaTime() / musicFade : full;
  source->volume = std::min(full, source->volume + step);
}

}  // namespace game
