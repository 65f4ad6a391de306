// The autoplay's battle turn: on a battle level it presses the battle control, then aims each
// shot by the pointer's position alone (the reach follows the pointer's x, so it puts the pointer
// over the x that lands a unit on an enemy, with a person's spread), releases, and waits for the
// landing, until the battle is decided. Deterministic for a given random stream.
#pragma once
#include <functional>

#include "engine/platform/random.h"
#include "engine/scene/loop.h"

namespace app {

// True when the level in play in `loop` is a battle (its template carries the battle rules).
bool isBattleLevel(engine::Loop& loop);

// Plays the battle of the current level to its outcome (or until `frameLimit` frames ran);
// `step` runs one frame. Returns the number of shots fired.
int playBattle(engine::Loop& loop, const std::function<void()>& step, engine::RandomStream& rng,
               int frameLimit);

// The same on a level with a fixed number of shots: on the cannon level it pitches the cannon
// with the on-screen stick until the predicted path comes down on the spot meant (an enemy, with
// a person's spread) and taps FIRE; on the drawing level it draws a wall just past that spot for
// the shot to drop off, then taps FIRE. `spread`: how far (world units) a shot strays. Returns the
// number of shots fired.
int playShots(engine::Loop& loop, const std::function<void()>& step, engine::RandomStream& rng,
              int frameLimit, float spread = 1.6f);

}  // namespace app
