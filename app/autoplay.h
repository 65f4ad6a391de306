// The autoplay player: plays level attempts through the same pointer input as a person (buys
// when it can, merges the best pairs, rolls its strongest unit, buys upgrades, presses next or
// restart) and prints one JSON line of totals. Same options and seed, same line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"

namespace app {

// The tally of the attempts made at one level (by its index in the level list, from 0).
struct LevelTally {
  int attempts = 0;
  int wins = 0;
  int rolls = 0;
  int64_t coinsEarned = 0;
  int64_t winCoins = 0;  // earned by this level's wins
  int64_t coinsSpent = 0;
};

struct AutoplayResult {
  int attempts = 0;
  int wins = 0;
  int fails = 0;
  int finishWins = 0;
  int clearingWins = 0;
  int battleWins = 0;  // battle levels, counted apart from wins and fails (the roll levels')
  int battleFails = 0;
  int rolls = 0;
  int64_t coinsEarned = 0;
  int64_t coinsSpent = 0;
  int highestKind = 0;
  int64_t frames = 0;
  double gameSeconds = 0;
  std::vector<LevelTally> levels;  // by level index; levels never played have zero attempts
  bool errorLogged = false;
  // One line, keys in the order above (errorLogged left out); "levels" lists each level
  // played as {"level": its number from 1, then the tally's keys}.
  std::string toJson() const;
  LevelTally& level(int index);  // grows the list as needed
};

// Plays options.autoplay attempts headless with options.seed, in a runtime of its own, using
// options.prefsPath as the store (empty: the user's data folder). Prints toJson() to stdout.
// Returns the process exit code (0 when it ran; 1 when the content could not be loaded).
int runAutoplay(const Options& options);
// The same, without printing; for tests and the bench.
AutoplayResult playAutoplay(const Options& options);

}  // namespace app
