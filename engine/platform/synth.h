// The engine's own synthesizer: a short looping tune written as text, rendered once into samples,
// so that music costs a few hundred bytes of content rather than a recording. AudioClip::get
// renders any "*.song.json" this way.
//
// A song:
//   {"tempo": 100,            beats per minute
//    "stepsPerBeat": 4,       grid steps in a beat (default 4)
//    "steps": 32,             steps in the loop
//    "peak": 0.5,             loudest sample of the rendered loop (default 0.5)
//    "tracks": [{"voice": "pluck", "volume": 0.8, "length": 2, "notes": "C4 . E4 . G4 . . ."}]}
// A track's notes are one token a step, repeated to fill the loop: a note name ("C4", "F#3",
// "Bb2") starts a note held for `length` steps (default 1), "x" starts one at the voice's own
// pitch (for the drums), "." starts nothing. Voices: sine, triangle, pluck, bass, pad, kick,
// snare, hat. Notes that ring past the loop's end wrap to its start, so the loop has no seam.
// The noise of the drums is seeded: a song renders the same samples every time.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::synth {

// The song in `json` as mono samples at `sampleRate` Hz, exactly one loop long. Empty, with
// `error` saying what and where ("/tracks/1/notes: unknown note 'H4'"), when the song is
// malformed or longer than a minute.
std::vector<float> renderSong(const std::string& json, int sampleRate, std::string& error);

struct Noise;

// A song rendered a few notes at a time, so that a long loop can be made in slices between which
// the caller does other work (a browser's page stays responsive); the samples are those of
// renderSong.
class SongRenderer {
 public:
  SongRenderer();
  ~SongRenderer();
  SongRenderer(SongRenderer&&) noexcept;
  SongRenderer& operator=(SongRenderer&&) noexcept;
  // Checks the song and lays out its notes; false, with `error` as renderSong's, when malformed.
  bool start(const std::string& json, int sampleRate, std::string& error);
  // Renders notes until `enough` returns true (asked after each note; null: all of them); true
  // once every note is rendered.
  bool renderSome(const std::function<bool()>& enough);
  // Renders what is left and returns the loop at its peak level.
  std::vector<float> finish();

 private:
  struct Note;
  std::vector<Note> notes_;
  size_t next_ = 0;
  std::vector<float> out_;
  int rate_ = 0;
  double peak_ = 0.5;
  std::unique_ptr<Noise> noise_;
};

// The frequency in Hz of a note name in scientific pitch ("A4" 440, "C#3", "Bb2"); 0 when the
// text is not a note name.
float noteFrequency(std::string_view note);

}  // namespace engine::synth
