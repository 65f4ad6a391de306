/*
 * Turns sound files, rendered songs and raw samples into float stereo clips, mixes the voices that
 * play them and drives that mix from a device. Clips are kept by path in one map, failed paths in
 * a second and half-rendered songs in a third, so a path is loaded, or its error logged, once
 * until clearCache. A voice lives in a mixer until it is stopped or runs off the end of its clip,
 * and that clock advances only inside mix. NullAudioDevice calls mix from update, while
 * SdlAudioDevice calls it from SDL's audio callback, so each of its methods that touches the mixer
 * holds a lock.
 */
#include "engine/platform/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/synth.h"

namespace engine {

namespace {

std::map<std::string, std::shared_ptr<AudioClip>>& clipCache() {
  static std::map<std::string, std::shared_ptr<AudioClip>> cache;
  return cache;
}

// Paths that could not be loaded. AudioClip::get returns null for them without touching the file
// again, which keeps a sound requested every frame from logging every frame.
std::set<std::string>& failedClips() {
  static std::set<std::string> failed;
  return failed;
}

// Songs whose rendering readAhead has begun and not finished.
std::map<std::string, synth::SongRenderer>& pendingSongs() {
  static std::map<std::string, synth::SongRenderer> pending;
  return pending;
}

bool isSong(const std::string& path) {
  return path.ends_with(".song.json");
}

// The rendered loop as a kept clip (stereo at the mix rate); null and logged when it is empty.
std::shared_ptr<AudioClip> keepSong(const std::string& path, std::vector<float> mono) {
  if (mono.empty()) {
    log::error("audio: " + path + ": an empty song");
    failedClips().insert(path);
    return nullptr;
  }
  std::vector<float> stereo(mono.size() * 2);
  // Both channels get the same value: mono sample 3 lands at indexes 6 and 7.
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  auto clip = std::make_shared<AudioClip>(path, std::move(stereo));
  clipCache()[path] = clip;
  return clip;
}

// A song's renderer, started on its file; false (logged) when the file is missing or malformed.
bool startSong(const std::string& path, const std::string& full, synth::SongRenderer& r) {
  auto fail = [&](const std::string& why) {
    log::error("audio: " + path + ": " + why);
    failedClips().insert(path);
    return false;
  };
  SDL_RWops* rw = SDL_RWFromFile(full.c_str(), "rb");
  if (!rw) return fail("cannot open " + full);
  // SDL_RWsize is negative when the size is unknown; clamping to 0 keeps that from becoming a huge
  // allocation.
  std::string text(size_t(std::max<Sint64>(SDL_RWsize(rw), 0)), '\0');
  size_t got = text.empty() ? 0 : SDL_RWread(rw, text.data(), 1, text.size());
  SDL_RWclose(rw);
  // A short read leaves trailing zero bytes, cut here so the song parser sees only what was read.
  text.resize(got);
  std::string why;
  // At the mix rate, so that the loop's length is exact and it joins without a seam.
  if (!r.start(text, AudioMixer::kSampleRate, why))
    return fail(why.empty() ? "an empty song" : why);
  return true;
}

// Infinity and NaN become normal speed; NaN has to be caught first because std::clamp passes it
// through. The lower bound stays above 0 so that a voice keeps advancing and a one-shot eventually
// ends.
float sanePitch(float p) {
  return std::isfinite(p) ? std::clamp(p, 0.01f, 8.f) : 1.f;
}
// A value that is not finite turns into silence, so one bad volume cannot spread NaN through the
// whole mix.
float saneVolume(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
}

// Any SDL sample format to the mixer's float stereo at its rate; empty on failure.
std::vector<float> convert(SDL_AudioFormat format, int channels, int rate, const uint8_t* data,
                           size_t bytes, std::string& error) {
  std::vector<float> out;
  SDL_AudioStream* s =
      SDL_NewAudioStream(format, uint8_t(channels), rate, AUDIO_F32SYS, 2, AudioMixer::kSampleRate);
  if (!s) {
    error = SDL_GetError();
    return out;
  }
  // The resampler holds back the last few hundred input frames even through a flush: silence
  // after the sound pushes them out, and the result is cut to the sound's own length.
  const size_t frameBytes = size_t(SDL_AUDIO_BITSIZE(format) / 8) * size_t(std::max(channels, 1));
  const size_t inFrames = frameBytes > 0 ? bytes / frameBytes : 0;
  // The length the sound should have at the mix rate: 1000 frames at 22050 Hz give 2000. It is
  // computed from the input alone, so the padding below does not count.
  const size_t outFrames =
      rate > 0 ? size_t(std::llround(double(inFrames) * AudioMixer::kSampleRate / rate)) : 0;
  // 2048 frames of padding. Unsigned 8-bit samples rest at 0x80, so zero bytes there would be a
  // loud step instead of silence.
  const std::vector<uint8_t> tail(frameBytes * 2048, format == AUDIO_U8 ? 0x80 : 0);
  // At the mix rate nothing is resampled, so the padding is left out. Empty input skips the stream
  // calls and gives an empty result with no error.
  if (bytes > 0 && (SDL_AudioStreamPut(s, data, int(bytes)) != 0 ||
                    (rate != AudioMixer::kSampleRate &&
                     SDL_AudioStreamPut(s, tail.data(), int(tail.size())) != 0) ||
                    SDL_AudioStreamFlush(s) != 0)) {
    error = SDL_GetError();
    SDL_FreeAudioStream(s);
    return out;
  }
  int avail = SDL_AudioStreamAvailable(s);
  out.resize(size_t(avail) / sizeof(float));
  int got = avail > 0 ? SDL_AudioStreamGet(s, out.data(), avail) : 0;
  // Bytes become floats, then whole stereo frames, capped at outFrames and turned back into a
  // float count. The 1000-frame sound at 22050 Hz comes out at roughly 6000 frames with its
  // padding and is cut to 2000, or 4000 floats.
  out.resize(std::min(size_t(std::max(got, 0)) / sizeof(float) / 2, outFrames) * 2);
  SDL_FreeAudioStream(s);
  return out;
}

std::string resolvePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return contentRoot() + "/" + path;
}

// Number of SdlAudioDevice objects that hold SDL_mixer open. The constructor raises it only on
// success and the destructor lowers it only then, so the two stay paired.
int mixerOpenCount = 0;

}  // namespace

// Samples up to 0.8 pass unchanged. Above that the excess is scaled by the remaining 0.2 and bent
// by tanh, whose slope of 1 at zero makes the curve join the straight part without a corner. A
// sample of 1.0 has an excess of 1 and becomes 0.8 + 0.2 * 0.76, about 0.95; -1.0 becomes about
// -0.95.
void softLimit(float* samples, size_t count) {
  constexpr float kKnee = 0.8f;
  for (size_t i = 0; i < count; ++i) {
    const float s = samples[i], a = std::fabs(s);
    if (a <= kKnee) continue;
    // Above the knee the level bends smoothly towards 1 and never passes it.
    const float over = (a - kKnee) / (1 - kKnee);
    samples[i] = std::copysign(kKnee + (1 - kKnee) * std::tanh(over), s);
  }
}

// ---------------------------------------------------------------------------------------------
// AudioClip

float AudioClip::length() const {
  return float(double(frames()) / AudioMixer::kSampleRate);
}

// The cache is asked first, then the failed set, so only a new path reaches the disk. Songs are
// recognised by their suffix, other files by their first four bytes, whatever their extension.
std::shared_ptr<AudioClip> AudioClip::get(const std::string& path) {
  if (path.empty()) return nullptr;
  auto& cache = clipCache();
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  if (failedClips().count(path)) return nullptr;

  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    log::error("audio: " + path + ": " + why);
    failedClips().insert(path);
    return nullptr;
  };
  std::string full = resolvePath(path);
  if (isSong(path)) {
    auto& pending = pendingSongs();
    // readAhead may have rendered part of this song already. Its renderer is moved out before the
    // entry is erased, and finish() does the remaining work in this call.
    if (auto it = pending.find(path); it != pending.end()) {
      synth::SongRenderer r = std::move(it->second);
      pending.erase(it);
      return keepSong(path, r.finish());
    }
    synth::SongRenderer r;
    if (!startSong(path, full, r)) return nullptr;
    return keepSong(path, r.finish());
  }
  SDL_RWops* rw = SDL_RWFromFile(full.c_str(), "rb");
  if (!rw) return fail("cannot open " + full);
  char magic[4] = {};
  size_t n = SDL_RWread(rw, magic, 1, 4);
  // The loaders below parse the header themselves, so the stream goes back to its start after the
  // peek.
  SDL_RWseek(rw, 0, RW_SEEK_SET);

  std::vector<float> samples;
  std::string error;
  if (n == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
    SDL_AudioSpec wav{};
    uint8_t* buf = nullptr;
    uint32_t len = 0;
    // A compressed clip's last block is padded whole; its fact chunk says where the sound ends.
    SDL_SetHint(SDL_HINT_WAVE_FACT_CHUNK, "truncate");
    // The argument 1 hands the stream to the loader, which closes it on failure too. Only the
    // branches that never reach a loader close it by hand.
    if (!SDL_LoadWAV_RW(rw, 1, &wav, &buf, &len))
      return fail(std::string("not a readable WAV file (") + SDL_GetError() + ")");
    samples = convert(wav.format, wav.channels, wav.freq, buf, len, error);
    SDL_FreeWAV(buf);
  } else if (n == 4 && std::memcmp(magic, "OggS", 4) == 0) {
    // SDL_mixer decodes only into the format of an open device.
    if (!SdlAudioDevice::mixerOpen()) {
      SDL_RWclose(rw);
      return fail("OGG clips can be decoded only while the SDL sound device is open");
    }
    Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk) return fail(std::string("not a readable OGG file (") + Mix_GetError() + ")");
    // The chunk is already in the open device's format, not the file's, so the conversion must
    // start from what the device reports.
    int freq = 0, channels = 0;
    uint16_t format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    samples = convert(format, channels, freq, chunk->abuf, chunk->alen, error);
    Mix_FreeChunk(chunk);
  } else {
    SDL_RWclose(rw);
    return fail("not a WAV or OGG file");
  }
  if (!error.empty()) return fail("cannot convert the samples (" + error + ")");
  auto clip = std::make_shared<AudioClip>(path, std::move(samples));
  cache[path] = clip;
  return clip;
}

// Unlike get, this returns a clip even when the conversion fails: an empty one, which a mixer
// drops at its next mix. A clip already kept under the name is replaced, while voices playing the
// old one keep their own reference.
std::shared_ptr<AudioClip> AudioClip::fromSamples(const std::string& name,
                                                  const std::vector<float>& mono, int sampleRate) {
  std::string error;
  std::vector<float> stereo;
  if (sampleRate > 0)
    stereo = convert(AUDIO_F32SYS, 1, sampleRate, reinterpret_cast<const uint8_t*>(mono.data()),
                     mono.size() * sizeof(float), error);
  else
    error = "sample rate " + std::to_string(sampleRate);
  if (!error.empty()) log::error("audio: " + name + ": cannot convert the samples (" + error + ")");
  auto clip = std::make_shared<AudioClip>(name, std::move(stereo));
  clipCache()[name] = clip;
  failedClips().erase(name);
  return clip;
}

// Call it repeatedly until it returns true. A song's renderer stays in pendingSongs between calls,
// and true also covers paths that are empty, already kept or already failed, so a loading loop
// cannot hang on a bad file.
bool AudioClip::readAhead(const std::string& path, const std::function<bool()>& enough) {
  if (path.empty() || clipCache().count(path) || failedClips().count(path)) return true;
  if (!isSong(path)) {
    (void)get(path);
    return true;
  }
  auto& pending = pendingSongs();
  auto it = pending.find(path);
  if (it == pending.end()) {
    synth::SongRenderer r;
    if (!startSong(path, resolvePath(path), r)) return true;
    it = pending.emplace(path, std::move(r)).first;
  }
  // False leaves the renderer in the map, so the next call carries on from the same place.
  if (!it->second.renderSome(enough)) return false;
  synth::SongRenderer r = std::move(it->second);
  pending.erase(it);
  (void)keepSong(path, r.finish());
  return true;
}

// Half-rendered songs are dropped as well and start over. Forgetting the failures lets a missing
// file be tried, and logged, again.
void AudioClip::clearCache() {
  clipCache().clear();
  pendingSongs().clear();
  failedClips().clear();
}

// ---------------------------------------------------------------------------------------------
// AudioMixer

VoiceId AudioMixer::play(std::shared_ptr<AudioClip> clip, float pitch, float volume, bool loop) {
  if (!clip) return 0;
  // Ids count up from 1 and are not reused, so an id kept after its voice ended cannot reach a
  // later voice.
  VoiceId id = nextId_++;
  voices_.push_back({id, std::move(clip), 0.0, sanePitch(pitch), saneVolume(volume), loop});
  return id;
}

void AudioMixer::stop(VoiceId id) {
  std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void AudioMixer::stopAll() {
  voices_.clear();
}

bool AudioMixer::isPlaying(VoiceId id) const {
  return id != 0 &&
         std::any_of(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; });
}

void AudioMixer::setPitch(VoiceId id, float pitch) {
  for (Voice& v : voices_)
    if (v.id == id) v.pitch = sanePitch(pitch);
}

void AudioMixer::setVolume(VoiceId id, float volume) {
  for (Voice& v : voices_)
    if (v.id == id) v.volume = saneVolume(volume);
}

// Positions count clip frames and move by the pitch for each output frame, so pitch 2 uses up a
// clip in half the time. Output is added to what `out` holds, so the caller supplies a cleared
// buffer. A position of -1 marks an ended voice; those are erased after the loop, since erasing
// inside it would upset the iteration.
void AudioMixer::mix(float* out, int frames, float masterGain) {
  for (Voice& v : voices_) {
    const std::vector<float>& s = v.clip->samples();
    const double n = double(s.size() / 2);
    if (n == 0) {
      v.position = -1;  // nothing to play, looping or not
      continue;
    }
    if (!out) {
      v.position += double(frames) * v.pitch;
      // With a 100-frame clip at position 90, 20 frames at pitch 1 reach 110: a loop continues at
      // 10, a one-shot ends.
      if (v.position >= n) v.position = v.loop ? std::fmod(v.position, n) : -1;
      continue;
    }
    const float gain = v.volume * masterGain;
    const size_t last = size_t(n) - 1;
    for (int i = 0; i < frames; ++i) {
      if (v.position >= n) {
        if (!v.loop) {
          v.position = -1;
          break;
        }
        // Taking the remainder rather than resetting to 0 keeps the overshoot, so a loop stays in
        // time at fractional pitches.
        v.position = std::fmod(v.position, n);
      }
      size_t i0 = size_t(v.position);
      // The frame after the last one is the first for a loop, which smooths the join; a one-shot
      // repeats its last frame instead of reading past the end.
      size_t i1 = i0 < last ? i0 + 1 : (v.loop ? 0 : last);
      // Position 10.25 gives t = 0.25: three quarters of frame 10 plus one quarter of frame 11.
      float t = float(v.position - double(i0));
      out[2 * i] += (s[2 * i0] + (s[2 * i1] - s[2 * i0]) * t) * gain;
      out[2 * i + 1] += (s[2 * i0 + 1] + (s[2 * i1 + 1] - s[2 * i0 + 1]) * t) * gain;
      v.position += v.pitch;
    }
    // A one-shot that reached its end on the buffer's last frame ends now, as it does without
    // output, rather than one call later.
    if (!v.loop && v.position >= n) v.position = -1;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.position < 0; });
}

// ---------------------------------------------------------------------------------------------
// NullAudioDevice

VoiceId NullAudioDevice::play(std::shared_ptr<AudioClip> clip, float pitch, float volume,
                              bool loop) {
  if (!clip) return 0;
  // The request is recorded with its pitch and volume as given, before the mixer clamps them.
  if (played.size() < kMaxRecorded)
    played.push_back({clip->name(), pitch, volume, loop, muted_});
  else
    ++unrecorded;
  return mixer_.play(std::move(clip), pitch, volume, loop);
}

void NullAudioDevice::update(float realSeconds) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative times.
  if (!(realSeconds > 0)) return;
  pendingFrames_ += double(realSeconds) * AudioMixer::kSampleRate;
  // Only whole frames are mixed and the fraction is carried over: 0.0001 s is 4.41 frames, so 4
  // are mixed and 0.41 waits for the next update. Without the carry the clock would run slow.
  int frames = int(pendingFrames_);
  pendingFrames_ -= frames;
  if (frames <= 0) return;
  if (!listening_) {
    mixer_.mix(nullptr, frames, 0);
    return;
  }
  scratch_.assign(size_t(frames) * 2, 0.f);
  // Muting sets the gain to 0 but still mixes, so voices advance and end on time while muted.
  mixer_.mix(scratch_.data(), frames, muted_ ? 0.f : 1.f);
  for (float s : scratch_) heardPeak_ = std::max(heardPeak_, std::fabs(s));
}

// ---------------------------------------------------------------------------------------------
// SdlAudioDevice

namespace {
// One mutex shared by all SdlAudioDevice objects, created at first use and kept for the life of
// the process.
SDL_mutex* mixerLock() {
  static SDL_mutex* m = SDL_CreateMutex();
  return m;
}
struct Lock {
  Lock() { SDL_LockMutex(mixerLock()); }
  ~Lock() { SDL_UnlockMutex(mixerLock()); }
};
}  // namespace

SdlAudioDevice::SdlAudioDevice() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      log::warning(std::string("audio: no sound (") + SDL_GetError() + ")");
      return;
    }
    // Remembered so that only the object that started the audio subsystem shuts it down; one
    // started elsewhere is left running.
    ownsSubsystem_ = true;
  }
  Mix_Init(MIX_INIT_OGG);
  // No format changes allowed: SDL converts to the device, the mixer always sees float stereo.
  if (Mix_OpenAudioDevice(AudioMixer::kSampleRate, AUDIO_F32SYS, 2, 1024, nullptr, 0) != 0) {
    log::warning(std::string("audio: no sound device (") + Mix_GetError() + ")");
    Mix_Quit();
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ownsSubsystem_ = false;
    return;
  }
  opened_ = true;
  ++mixerOpenCount;
  // Hooked last, because SDL's audio thread may call fill as soon as this is set.
  Mix_HookMusic(&SdlAudioDevice::fill, this);
}

SdlAudioDevice::~SdlAudioDevice() {
  if (!opened_) return;
  // Unhooked before anything is closed, since fill reads this object's mixer and mute flag.
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  Mix_Quit();
  --mixerOpenCount;
  if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioDevice::mixerOpen() {
  return mixerOpenCount > 0;
}

// Runs on SDL's audio thread. `len` is in bytes and a stereo float frame takes 8, so a buffer of
// 8192 bytes is 1024 frames. The limiter comes after the mix because it must see the sum of all
// voices.
void SdlAudioDevice::fill(void* self, uint8_t* stream, int len) {
  auto* d = static_cast<SdlAudioDevice*>(self);
  Lock lock;
  auto* out = reinterpret_cast<float*>(stream);
  const int frames = len / int(2 * sizeof(float));
  d->mixer_.mix(out, frames, d->muted_ ? 0.f : 1.f);
  softLimit(out, size_t(frames) * 2);
}

VoiceId SdlAudioDevice::play(std::shared_ptr<AudioClip> clip, float pitch, float volume,
                             bool loop) {
  // Keeps the voice list from changing while fill walks it; the methods below lock for the same
  // reason.
  Lock lock;
  return mixer_.play(std::move(clip), pitch, volume, loop);
}
void SdlAudioDevice::stop(VoiceId id) {
  Lock lock;
  mixer_.stop(id);
}
void SdlAudioDevice::stopAll() {
  Lock lock;
  mixer_.stopAll();
}
bool SdlAudioDevice::isPlaying(VoiceId id) const {
  Lock lock;
  return mixer_.isPlaying(id);
}
void SdlAudioDevice::setPitch(VoiceId id, float pitch) {
  Lock lock;
  mixer_.setPitch(id, pitch);
}
void SdlAudioDevice::setVolume(VoiceId id, float volume) {
  Lock lock;
  mixer_.setVolume(id, volume);
}
void SdlAudioDevice::setMuted(bool muted) {
  Lock lock;
  muted_ = muted;
}
void SdlAudioDevice::update(float realSeconds) {
  // With the device open, fill already advances the voices, and moving them here too would end
  // them early.
  if (opened_ || !(realSeconds > 0)) return;
  // Without a device the voices still end on time.
  pendingFrames_ += double(realSeconds) * AudioMixer::kSampleRate;
  int frames = int(pendingFrames_);
  pendingFrames_ -= frames;
  Lock lock;
  if (frames > 0) mixer_.mix(nullptr, frames, 0);
}

}  // namespace engine
