// The person-like player's finger and eye: where a touch lands, how long a look and a reaction
// take, how far off a position is read from the screen, and how it aims a battle shot by eye and
// corrects it from the last one. Every figure comes from one seeded stream: same seed, same play.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/platform/math.h"
#include "engine/platform/random.h"

namespace app {

class PersonModel {
 public:
  explicit PersonModel(uint64_t seed) : rng_(seed ^ 0x5EED0F1A6E7ull) {}

  // A finger: about 9 mm of pad on a phone some 60 mm wide, so a tap lands with a spread of
  // 1.5 % of the screen's width (two in three within it, nearly all within 3 %); the release
  // at the end of a drag is looser, as the finger is moving: 3 %.
  static constexpr float kTapSpread = 0.015f;
  static constexpr float kReleaseSpread = 0.03f;
  // A look and a reaction: a quarter of a second at the least, often more.
  static constexpr float kReactionMin = 0.22f, kReactionMax = 0.5f;
  // A drag across part of the screen takes a third to two thirds of a second.
  static constexpr float kDragMin = 0.3f, kDragMax = 0.65f;
  // How far off a position is judged on the battle field, in world units (a 3D field seen at a
  // slant: a unit or two of its 10 to 20 of reach).
  static constexpr float kSightSpread = 0.6f;

  // Where a tap meant for `aim` (screen pixels) lands.
  engine::Vec2 tap(engine::Vec2 aim) { return jitter(aim, kTapSpread); }
  // Where a drag meant to end at `aim` lets go.
  engine::Vec2 release(engine::Vec2 aim) { return jitter(aim, kReleaseSpread); }
  // Frames of a reaction (at 60 per second).
  int reactionFrames() { return seconds(kReactionMin, kReactionMax); }
  // Frames a drag takes.
  int dragFrames() { return seconds(kDragMin, kDragMax); }
  // Frames of a longer look (before a roll or a shot): between `lo` and `hi` seconds.
  int seconds(float lo, float hi) { return int(rng_.range(lo, hi) * 60.f + 0.5f); }
  // A world coordinate as judged by eye.
  float seen(float value) { return value + normal() * kSightSpread; }
  // Standard normal, from four uniforms (close enough for a hand's spread, and bounded).
  float normal();
  engine::RandomStream& rng() { return rng_; }

 private:
  engine::Vec2 jitter(engine::Vec2 aim, float spread);
  engine::RandomStream rng_;
};

// What a person remembers of his battle shots: where the finger let go (as a share of the
// screen's width) and where the unit came down (along the field, as seen). Kept over attempts,
// as a person keeps what he learned.
struct AimMemory {
  struct Shot {
    float x = 0, landed = 0;
  };
  std::vector<Shot> shots;
  // The release x (share of the width) meant to land at `target`: half way across for the
  // first shot; from one shot, the miss turned into a move by a guessed scale; from two or more,
  // the line through the last two shots that lie apart.
  float aimFor(float target) const;

  // The cannon: how far the shots came down past where the dots said (half of each miss is
  // taken in, as a person half trusts one shot). The drawing level: how far past the spot
  // meant the wall goes, moved by each shot's miss.
  float cannonBias = 0;
  float wallPast = 0.5f;
};

// Plays the battle of the current level as a person: presses the battle control, then for each
// shot picks the weakest enemy shown, looks, drags and lets go at the x its memory gives, and
// watches where the unit lands. Returns the shots fired.
int playBattleAsPerson(const std::function<void()>& step, PersonModel& person, AimMemory& memory,
                       int frameLimit);

// Plays the cannon or drawing level as a person. Cannon: holds the stick one way while the dots'
// end is off the enemy, lets go a reaction late once it looks right, nudges back if it went past,
// taps FIRE. Drawing: draws a stroke just past the enemy (by its memory), taps FIRE, watches the
// shot to learn. Returns the shots fired.
int playShotsAsPerson(const std::function<void()>& step, PersonModel& person, AimMemory& memory,
                      int frameLimit);

}  // namespace app
